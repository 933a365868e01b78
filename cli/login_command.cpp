/*
 * Signs the user in through a browser window and keeps the marketplace's cookies for the home.
 * Endpoints and the browser setup come from the home, then a BrowserSignIn is opened on the source
 * login page. The wait ends on the first of three signals: a line on standard input, an interrupt,
 * or the window no longer being open. Only after that wait does finish move the cookies into the
 * shared cookie store, so every outcome is reported as an exit status with a line from fail or
 * tell.
 */
#include "cli/login_command.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "cli/console.h"
#include "web/browser_sign_in.h"
#include "web/endpoints.h"
#include "web/shared_cookie_store.h"

namespace kestrune::cli {

namespace {

// Each listed BrowserFaultKind gets its own message around the fault's detail; any other kind
// falls to the general "failed" text.
std::string faultText(const BrowserFault& fault) {
  switch (fault.kind) {
    case BrowserFaultKind::NotFound:
      return "no browser was found (" + fault.detail +
             "): signing in needs Microsoft Edge (part of Windows 10 and 11, or from "
             "microsoft.com/edge), Google Chrome (google.com/chrome) or Chromium (your system's "
             "packages); the commands go on without a sign-in";
    case BrowserFaultKind::StartFailed:
      return "the browser could not be started: " + fault.detail;
    case BrowserFaultKind::EndedAtOnce:
      return "the browser ended at once: " + fault.detail;
    case BrowserFaultKind::NoAnswer:
      return "the browser did not answer: " + fault.detail;
    default:
      return "the browser failed: " + fault.detail;
  }
}

}  // namespace

// The arguments are not used; a missing setup or a window that cannot open both end with NotDone
// before the user is asked anything.
int runLogin(const Arguments&, const std::filesystem::path& home) {
  const Endpoints endpoints = loadEndpoints(home);
  auto setup = browserSetupFor(home, endpoints);
  if (!setup) return fail(NotDone, faultText(setup.error()));
  auto signIn = BrowserSignIn::open(*setup, endpoints.sourceLoginUrl);
  if (!signIn) return fail(NotDone, faultText(signIn.error()));
  tell("sign in in the browser window that opened, then close that window or press Enter here");

  // A line on standard input is the "done"; an input that ends (a script's /dev/null) is not,
  // the window's closing is then the only one. The reader is left behind when it still waits.
  auto entered = std::make_shared<std::atomic<bool>>(false);
  // The thread holds its own copy of the shared flag, so the flag stays valid even if runLogin
  // returns while the detached reader is still blocked in getline.
  std::thread([entered] {
    std::string line;
    if (std::getline(std::cin, line)) *entered = true;
  }).detach();
  watchForInterrupt();
  // The body is empty because each pass hands stillOpen a 200 ms span, and the three conditions
  // are checked again between those spans.
  while (!*entered && !interrupted() && (*signIn)->stillOpen(std::chrono::milliseconds(200))) {
  }

  // Reached however the wait ended, including an interrupt, so the cookies the browser holds are
  // always offered to the store.
  auto taken = (*signIn)->finish(*sharedCookieStore());
  if (!taken) return fail(NotDone, "the cookies could not be read from the browser: " + taken.error().detail);
  // Cookies can be read and kept with no sign-in among them; the count is still shown so the user
  // sees what came back.
  if (!taken->signInCookie) {
    return fail(NotDone, "the browser brought no sign-in back (" + std::to_string(taken->cookies) +
                             " cookies of the marketplace kept): not signed in?");
  }
  tell("signed in: " + std::to_string(taken->cookies) + " cookies of the marketplace kept");
  return Done;
}

}  // namespace kestrune::cli
