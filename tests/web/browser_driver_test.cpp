// The browser driver with a real browser (Debian's chromium) over the real protocol against the
// demo market: the sign-in reaches the requests with its HTTP-only cookie and stays in the
// profile, and every fault ends in time with its reason and no browser process left. Where no
// browser is installed (Windows under Wine), only the "none found" answer is checked.
#include "web/browser_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/utf8_path.h"
#include "support/browser_processes.h"
#include "tools/demo-market/market.h"
#include "web/browser_sign_in.h"
#include "web/endpoints.h"
#include "web/guarded_fetch.h"
#include "web/shared_cookie_store.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
namespace fs = std::filesystem;

fs::path newFolder(const std::string& stem) {
  const fs::path folder = fs::temp_directory_path() /
                          (stem + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(folder);
  return folder;
}

BrowserWindow testWindow() {
  // A visible window where there is a display (xvfb-run), the same browser headless elsewhere.
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0' ? BrowserWindow::Visible : BrowserWindow::Headless;
}

[[maybe_unused]] double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class BrowserDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    home = newFolder("kestrune-browser-");
    market.start();
    ASSERT_FALSE(market.writeEndpoints(home));
    endpoints = loadEndpoints(home);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  // The setup of the home, or a skip where this machine has no browser.
  std::optional<BrowserSetup> setupOrSkip() {
    auto setup = browserSetupFor(home, endpoints);
    if (!setup) {
#ifdef _WIN32
      return std::nullopt;
#else
      ADD_FAILURE() << "no browser: " << setup.error().detail << " (scripts/install-deps.sh installs chromium)";
      return std::nullopt;
#endif
    }
    return *setup;
  }

  // Attaches to the sign-in browser's first page and waits until `expression` is true there.
  static std::string attach(BrowserSignIn& signIn) {
    auto attached = signIn.connection().call("Target.attachToTarget",
                                             Json{{"targetId", signIn.firstPage()}, {"flatten", true}});
    EXPECT_TRUE(attached) << attached.error().detail;
    return attached ? attached->value("sessionId", "") : std::string();
  }
  static bool waitFor(BrowserSignIn& signIn, const std::string& session, const std::string& expression) {
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
      auto answer = signIn.connection().call(
          "Runtime.evaluate", Json{{"expression", expression}, {"returnByValue", true}}, session);
      if (answer && answer->value("result", Json::object()).value("value", Json()) == Json(true)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // Closes the page as the user closes the window, and waits until the sign-in notices.
  static bool closeWindow(BrowserSignIn& signIn) {
    auto closed = signIn.connection().call("Target.closeTarget", Json{{"targetId", signIn.firstPage()}});
    EXPECT_TRUE(closed) << closed.error().detail;
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      if (!signIn.stillOpen(200ms)) return true;
    }
    return false;
  }

  fs::path home;
  demo::DemoMarket market;
  Endpoints endpoints;
};

TEST_F(BrowserDriver, TheSignInReachesTheRequestsWithItsHttpOnlyCookieAndStaysInTheProfile) {
  auto setup = setupOrSkip();
  if (!setup) GTEST_SKIP() << "no browser on this machine";
  const std::string profile = pathText(setup->signInProfile());

  auto signIn = BrowserSignIn::open(*setup, endpoints.sourceLoginUrl, testWindow());
  ASSERT_TRUE(signIn) << signIn.error().detail;
  const std::string session = attach(**signIn);
  ASSERT_TRUE(waitFor(**signIn, session, "document.readyState == 'complete' && !!document.forms[0]"));
  // The form filled and sent as the user would.
  auto sent = (*signIn)->connection().call(
      "Runtime.evaluate",
      Json{{"expression", "document.forms[0].loginId.value = 'shop-keeper'; document.forms[0].submit(); true"}},
      session);
  ASSERT_TRUE(sent) << sent.error().detail;
  ASSERT_TRUE(waitFor(**signIn, session, "document.title == '登录成功'"));
  // Scripts of the page cannot read the HTTP-only cookie; the protocol can.
  ASSERT_TRUE(waitFor(**signIn, session, "document.cookie.indexOf('cookie2') < 0"));
  // The front end looks at the browser a few times a second while its window is open.
  EXPECT_TRUE((*signIn)->stillOpen(300ms));
  ASSERT_TRUE(closeWindow(**signIn));

  auto store = std::make_shared<SharedCookieStore>();
  auto taken = (*signIn)->finish(*store);
  ASSERT_TRUE(taken) << taken.error().detail;
  EXPECT_TRUE(taken->signInCookie);
  EXPECT_EQ(taken->cookies, 3);
  bool httpOnly = false;
  for (const StoredCookie& cookie : store->all()) {
    if (cookie.name == "cookie2") httpOnly = cookie.httpOnly;
  }
  EXPECT_TRUE(httpOnly);
  EXPECT_TRUE(testing::noProcessNaming(profile)) << "a browser process is left";

  // The program's next catalogue request goes as the signed-in user.
  setSharedCookieStore(store);
  FetchOptions options;
  options.url = "http://" + endpoints.targetPropsUrl + "/apitools/ajax_props.do?act=props&cid=50000671";
  FetchGuarded(options);
  setSharedCookieStore(nullptr);
  const auto requests = market.requestsTo("/apitools/ajax_props.do");
  ASSERT_FALSE(requests.empty());
  const std::string cookies = requests.back().header("Cookie");
  EXPECT_NE(cookies.find("cookie2="), std::string::npos) << cookies;
  EXPECT_NE(cookies.find("__cn_logon__=true"), std::string::npos) << cookies;

  // A second start finds the lasting cookie of the sign-in in the profile, with nothing in the
  // program's store.
  auto again = BrowserSignIn::open(*setup, "about:blank", BrowserWindow::Headless);
  ASSERT_TRUE(again) << again.error().detail;
  SharedCookieStore fresh;
  auto kept = (*again)->finish(fresh);
  ASSERT_TRUE(kept) << kept.error().detail;
  bool nickname = false;
  for (const StoredCookie& cookie : fresh.all()) {
    if (cookie.name == "_nk_") nickname = cookie.value == "shop-keeper";
  }
  EXPECT_TRUE(nickname);
  EXPECT_TRUE(testing::noProcessNaming(profile));
}

TEST_F(BrowserDriver, AWindowClosedBeforeTheSignInBringsNoSignInCookie) {
  auto setup = setupOrSkip();
  if (!setup) GTEST_SKIP() << "no browser on this machine";
  auto signIn = BrowserSignIn::open(*setup, endpoints.sourceLoginUrl, testWindow());
  ASSERT_TRUE(signIn) << signIn.error().detail;
  ASSERT_TRUE(closeWindow(**signIn));
  SharedCookieStore store;
  auto taken = (*signIn)->finish(store);
  ASSERT_TRUE(taken) << taken.error().detail;
  EXPECT_FALSE(taken->signInCookie);
  EXPECT_TRUE(testing::noProcessNaming(pathText(setup->signInProfile())));
}

// Each fault ends within its deadline, says why, and leaves no process of the browser.
TEST_F(BrowserDriver, FaultsEndInTimeWithTheirReason) {
  // None found: a configured path that is not there, and a machine without any of the three.
  auto configured = findBrowser(pathText(home / "no-such-browser"));
  ASSERT_FALSE(configured);
  EXPECT_EQ(configured.error().kind, BrowserFaultKind::NotFound);
  EXPECT_NE(configured.error().detail.find("no-such-browser"), std::string::npos);
#ifdef _WIN32
  auto none = findBrowser("");
  if (none) GTEST_SKIP() << "this Windows has a browser: " << pathText(*none);
  EXPECT_EQ(none.error().kind, BrowserFaultKind::NotFound);
  EXPECT_NE(none.error().detail.find("Edge"), std::string::npos);
#else
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", pathText(home).c_str(), 1);
  auto none = findBrowser("");
  setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, BrowserFaultKind::NotFound);
  EXPECT_NE(none.error().detail.find("Chromium"), std::string::npos);

  // A browser that ends at once, and one that never answers (its child too is ended).
  struct Case {
    const char* name;
    const char* script;
    BrowserFaultKind kind;
    const char* said;
  };
  const Case cases[] = {
      {"ends-at-once", "#!/bin/sh\nexit 3\n", BrowserFaultKind::EndedAtOnce, "exit status 3"},
      {"never-answers", "#!/bin/sh\nsleep 600 &\nwait\n", BrowserFaultKind::NoAnswer, "did not answer within 2 s"},
  };
  for (const Case& fault : cases) {
    const fs::path program = home / fault.name;
    std::ofstream(program) << fault.script;
    fs::permissions(program, fs::perms::owner_all);
    BrowserLimits limits;
    limits.start = 2s;
    const auto started = Clock::now();
    auto browser = BrowserConnection::start(program, home / "profile", BrowserWindow::Headless, "about:blank", limits);
    ASSERT_FALSE(browser) << fault.name;
    EXPECT_EQ(browser.error().kind, fault.kind) << fault.name << ": " << browser.error().detail;
    EXPECT_NE(browser.error().detail.find(fault.said), std::string::npos) << browser.error().detail;
    EXPECT_LT(secondsSince(started), 8) << fault.name;
    EXPECT_TRUE(testing::noProcessNaming(pathText(program), 1s)) << fault.name;
    EXPECT_TRUE(testing::noProcessNaming("sleep 600", 1s)) << fault.name;
  }

  // A browser that ends while it is used.
  auto setup = setupOrSkip();
  ASSERT_TRUE(setup);
  auto signIn = BrowserSignIn::open(*setup, "about:blank", BrowserWindow::Headless);
  ASSERT_TRUE(signIn) << signIn.error().detail;
  ::kill(static_cast<pid_t>((*signIn)->connection().processId()), SIGKILL);
  const auto started = Clock::now();
  auto answer = (*signIn)->connection().call("Browser.getVersion");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, BrowserFaultKind::Ended) << answer.error().detail;
  EXPECT_LT(secondsSince(started), 5);
  EXPECT_FALSE((*signIn)->stillOpen(0ms));
  (*signIn)->finish(*std::make_shared<SharedCookieStore>());
  EXPECT_TRUE(testing::noProcessNaming(pathText(setup->signInProfile())));
#endif
}

TEST(MarketplaceDomains, AreTheRegistrablePartsOfTheMarketplaceHosts) {
  Endpoints endpoints;
  const std::vector<std::string> domains = marketplaceDomains(endpoints);
  for (const char* domain : {"1688.com", "tmall.com", "taobao.com"}) {
    EXPECT_NE(std::find(domains.begin(), domains.end(), domain), domains.end()) << domain;
  }
  struct Case {
    const char* cookieDomain;
    bool belongs;
  };
  for (const Case& sample : {Case{".1688.com", true}, Case{"login.1688.com", true}, Case{"1688.com", true},
                             Case{"x1688.com", false}, Case{"example.com", false}, Case{".taobao.com", true}}) {
    EXPECT_EQ(cookieDomainMatches(sample.cookieDomain, domains), sample.belongs) << sample.cookieDomain;
  }
  endpoints.sourceLoginUrl = "http://127.0.0.1:8080/member/signin.htm";
  const std::vector<std::string> local = marketplaceDomains(endpoints);
  EXPECT_NE(std::find(local.begin(), local.end(), "127.0.0.1"), local.end());
}

}  // namespace
}  // namespace kestrune
