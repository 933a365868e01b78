/*
 * Renders listing pages in a headless browser and falls back to a plain fetch when there is none.
 * ensureBrowser starts the browser once, attaches to a page target, and records the session.
 * readPage pushes the shared cookies in, navigates, and waits in cycles while draining events
 * until the main frame has committed and loaded. renderedHtml retries once after the user passes
 * the security check, then copies the cookies back. startFailed_ and checkDeclined_ hold until
 * release.
 */
#include "items/browser_page_renderer.h"

#include <thread>

#include "base/encoding.h"
#include "base/operation_log.h"
#include "web/fetch.h"
#include "web/shared_cookie_store.h"

namespace kestrune {

namespace {

using Json = nlohmann::json;

// With the default 200 ms step, one cycle is one second, so a page waits between 3 and 16 seconds.
constexpr int kStepsPerCycle = 5;
constexpr int kMinimumCycles = 3;
constexpr int kMaximumCycles = 16;

// This is the fallback path: the body as the server sends it, with no browser involved.
std::string directBody(const std::string& url) {
  FetchOptions options;
  options.url = url;
  return FetchDirect(options).body;
}

// The text of an evaluated expression's value; empty when it has none.
std::string evaluatedText(const Json& answer) {
  // A missing result or value, or a value that is not a string, gives an empty text.
  const Json result = answer.value("result", Json::object());
  const Json value = result.value("value", Json());
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

void BrowserPageEvents::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// A null events pointer is replaced by quietEvents_, whose base hooks do nothing except the sleep
// in pause.
BrowserPageRenderer::BrowserPageRenderer(std::expected<BrowserSetup, BrowserFault> setup,
                                         std::string securityHost, LogSink* log,
                                         BrowserPageEvents* events)
    : setup_(std::move(setup)), securityHost_(std::move(securityHost)), log_(log),
      events_(events ? events : &quietEvents_) {}

BrowserPageRenderer::~BrowserPageRenderer() { release(); }

// Clearing both flags lets the next page try to start a browser again and ask about the security
// check again; unavailableTold_ is kept, so a setup fault already told is not told twice.
void BrowserPageRenderer::release() {
  dropBrowser();
  startFailed_ = false;
  checkDeclined_ = false;
}

void BrowserPageRenderer::dropBrowser() {
  browser_.reset();
  session_.clear();
}

bool BrowserPageRenderer::ensureBrowser() {
  // The running browser is reused only while it is alive and a session is attached; otherwise its
  // remains are dropped before a fresh start.
  if (browser_ && !browser_->ended() && !session_.empty()) return true;
  dropBrowser();
  if (startFailed_) return false;
  if (!setup_) {
    startFailed_ = true;
    if (!unavailableTold_) events_->browserUnavailable(setup_.error());
    unavailableTold_ = true;
    return false;
  }
  auto started = BrowserConnection::start(setup_->program, setup_->pagesProfile(), BrowserWindow::Headless,
                                          "about:blank", setup_->limits);
  if (!started) {
    // One start a reading: a browser that fails to start would cost every page its deadline.
    startFailed_ = true;
    events_->browserUnavailable(started.error());
    return false;
  }
  browser_ = std::move(*started);
  auto fail = [this](const BrowserFault& fault) {
    events_->browserUnavailable(fault);
    startFailed_ = true;
    dropBrowser();
    return false;
  };
  // The browser's existing page target is used first, and one is created only if none exists;
  // flatten makes the session's commands and events carry its sessionId.
  auto targets = browser_->call("Target.getTargets");
  if (!targets) return fail(targets.error());
  std::string page;
  for (const Json& target : targets->value("targetInfos", Json::array())) {
    if (target.value("type", "") == "page") {
      page = target.value("targetId", "");
      break;
    }
  }
  if (page.empty()) {
    auto created = browser_->call("Target.createTarget", Json{{"url", "about:blank"}});
    if (!created) return fail(created.error());
    page = created->value("targetId", "");
  }
  auto attached = browser_->call("Target.attachToTarget", Json{{"targetId", page}, {"flatten", true}});
  if (!attached) return fail(attached.error());
  session_ = attached->value("sessionId", "");
  if (auto enabled = browser_->call("Page.enable", Json::object(), session_); !enabled) {
    return fail(enabled.error());
  }
  // Certificate errors are ignored only when the setup trusts its own authority.
  if (setup_->trustsOwnAuthority) {
    if (auto trusted = browser_->call("Security.setIgnoreCertificateErrors", Json{{"ignore", true}}); !trusted) {
      return fail(trusted.error());
    }
  }
  // This is reset so that a later loss of the browser is reported again.
  unavailableTold_ = false;
  return true;
}

// This polls with a zero wait until no event is left. Only a navigation of the top frame, which
// has no parentId, counts as a commit, and it cancels any earlier load; a load event counts only
// after a commit.
void BrowserPageRenderer::drainEvents(bool& committed, bool& loaded) {
  for (;;) {
    auto event = browser_->nextEvent(std::chrono::milliseconds(0));
    if (!event || !*event) return;
    const Json& message = **event;
    if (message.value("sessionId", "") != session_) continue;
    const std::string method = message.value("method", "");
    const Json params = message.value("params", Json::object());
    if (method == "Page.frameNavigated") {
      const Json frame = params.value("frame", Json::object());
      if (!frame.contains("parentId")) {
        committed = true;
        loaded = false;
      }
    } else if (method == "Page.loadEventFired" && committed) {
      loaded = true;
    }
  }
}

std::string BrowserPageRenderer::readPage(const std::string& url, bool& securityCheck) {
  const std::vector<std::string>& domains = setup_->cookieDomains;
  (void)giveBrowserCookies(*browser_, *sharedCookieStore(), domains);
  bool committed = false;
  bool loaded = false;
  bool failed = false;
  // Events of the page before belong to it.
  drainEvents(committed, loaded);
  // Events from the previous page are drained and then discarded, so they cannot mark this page
  // committed or loaded.
  committed = loaded = false;
  // Sent without waiting: a server that never answers must not hold the cycles up.
  auto navigation = browser_->send("Page.navigate", Json{{"url", url}}, session_);
  if (!navigation) {
    events_->pageFault(url, navigation.error());
    dropBrowser();
    return {};
  }
  std::optional<BrowserFault> fault;
  int cycles = 0;
  for (;;) {
    for (int step = 0; step < kStepsPerCycle; ++step) {
      events_->pause(step_);
      drainEvents(committed, loaded);
      if (auto answer = browser_->takeAnswer(*navigation)) {
        const Json result = answer->value("result", Json::object());
        // An error answer to the navigation, or an errorText in its result, marks the page failed,
        // which ends the wait once the minimum number of cycles is reached.
        if (answer->contains("error") || !result.value("errorText", "").empty()) failed = true;
      }
    }
    ++cycles;
    if (browser_->ended()) {
      fault = BrowserFault{BrowserFaultKind::Ended, "the browser ended while the page loaded"};
      break;
    }
    // At the last cycle the loop stops before the security check, so that cycle's check is
    // skipped.
    if (cycles == kMaximumCycles) break;
    // The check runs every cycle after the commit, so one page can log the lock line several
    // times.
    if (committed && !securityHost_.empty()) {
      auto location = browser_->call("Runtime.evaluate",
                                     Json{{"expression", "(document.title || '') + ' ' + location.href"},
                                          {"returnByValue", true}},
                                     session_);
      if (!location) {
        fault = location.error();
        break;
      }
      // The check has a host of its own, or stands at the page's address in its place.
      const std::string shown = evaluatedText(*location);
      if (shown.find(securityHost_) != std::string::npos || shown.find("/_____tmd_____/punish") != std::string::npos ||
          shown.find("验证码拦截") != std::string::npos) {
        appendLogLine(log_, "  线程：1  阿里锁定，请换账号登录或换IP或稍后再试！\r\n");
        securityCheck = true;
      }
    }
    // For example, a page that loads during cycle 1 is still waited on until cycle 3.
    if ((loaded || failed) && cycles >= kMinimumCycles) break;
  }
  lastCycles_ = cycles;

  std::string html;
  // HTML is still read when the page committed but never fired its load event; it is returned
  // alongside a PageNotLoaded fault.
  if (!fault && committed && !failed) {
    auto document = browser_->call(
        "Runtime.evaluate",
        Json{{"expression", "document.documentElement ? document.documentElement.outerHTML : ''"},
             {"returnByValue", true}},
        session_);
    if (document) {
      html = evaluatedText(*document);
    } else {
      fault = document.error();
    }
  }
  if (!fault && !failed && !loaded) {
    fault = BrowserFault{BrowserFaultKind::PageNotLoaded,
                         "the page did not finish loading within " + std::to_string(cycles) + " cycles"};
  }
  if (fault) {
    events_->pageFault(url, *fault);
    // A browser that stopped answering is not asked again: the next page starts a fresh one.
    if (fault->kind == BrowserFaultKind::Ended || fault->kind == BrowserFaultKind::NoAnswer) {
      dropBrowser();
    }
  }
  return html;
}

std::string BrowserPageRenderer::fetchRendered(const std::string& url) {
  if (!ensureBrowser()) return directBody(url);
  const std::string html = renderedHtml(url);
  if (html.empty()) return directBody(url);
  // The browser's UTF-8 is converted to GBK to match what the plain fetch returns.
  return Utf8ToGbk(html);
}

std::string BrowserPageRenderer::fetchRenderedHtml(const std::string& url) {
  if (!ensureBrowser()) return {};
  return renderedHtml(url);
}

std::string BrowserPageRenderer::renderedHtml(const std::string& url) {
  bool securityCheck = false;
  std::string html = readPage(url, securityCheck);
  // Only one retry is made, and its own check result is ignored. A refusal, or a browser that
  // cannot restart, stops any further asking until release.
  if (securityCheck && !checkDeclined_) {
    if (events_->securityCheckMet(url) && ensureBrowser()) {
      bool again = false;
      html = readPage(url, again);
    } else {
      // Asked once a reading: a listing of 35 pages must not ask 35 times.
      checkDeclined_ = true;
    }
  }
  // The cookies are copied back after every reading while the browser still runs, so the store
  // follows whatever the page changed.
  if (browser_ && !browser_->ended()) {
    (void)takeBrowserCookies(*browser_, *sharedCookieStore(), setup_->cookieDomains);
  }
  return html;
}

}  // namespace kestrune
