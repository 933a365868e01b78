#include "web/browser_sign_in.h"

#include <algorithm>
#include <optional>

#include "web/shared_cookie_store.h"

namespace kestrune {

namespace {

using Json = nlohmann::json;

// How often the cookies are looked at while the window is open, besides each time a page changes:
// the browser forgets its session cookies, the sign-in among them, when its last window closes.
constexpr std::chrono::seconds kCookieLook{1};

}  // namespace

BrowserSignIn::BrowserSignIn(std::unique_ptr<BrowserConnection> browser, std::vector<std::string> domains)
    : browser_(std::move(browser)), domains_(std::move(domains)) {}

std::expected<std::unique_ptr<BrowserSignIn>, BrowserFault> BrowserSignIn::open(
    const BrowserSetup& setup, const std::string& url, BrowserWindow window) {
  auto browser = BrowserConnection::start(setup.program, setup.signInProfile(), window, url, setup.limits);
  if (!browser) return std::unexpected(browser.error());
  std::unique_ptr<BrowserSignIn> signIn(new BrowserSignIn(std::move(*browser), setup.cookieDomains));
  // The pages as they come and go tell when the user has closed the window.
  auto discovered = signIn->browser_->call("Target.setDiscoverTargets", Json{{"discover", true}});
  if (!discovered) return std::unexpected(discovered.error());
  auto targets = signIn->browser_->call("Target.getTargets");
  if (!targets) return std::unexpected(targets.error());
  for (const Json& target : targets->value("targetInfos", Json::array())) {
    if (target.value("type", "") != "page") continue;
    const std::string id = target.value("targetId", "");
    if (std::find(signIn->pages_.begin(), signIn->pages_.end(), id) == signIn->pages_.end()) {
      signIn->pages_.push_back(id);
    }
  }
  if (!signIn->pages_.empty()) {
    signIn->firstPage_ = signIn->pages_.front();
    signIn->sawPage_ = true;
  }
  return signIn;
}

void BrowserSignIn::handle(const Json& event) {
  const std::string method = event.value("method", "");
  const Json params = event.value("params", Json::object());
  if (method == "Target.targetCreated") {
    const Json info = params.value("targetInfo", Json::object());
    if (info.value("type", "") != "page") return;
    const std::string id = info.value("targetId", "");
    if (std::find(pages_.begin(), pages_.end(), id) == pages_.end()) pages_.push_back(id);
    if (firstPage_.empty()) firstPage_ = id;
    sawPage_ = true;
  } else if (method == "Target.targetInfoChanged") {
    if (params.value("targetInfo", Json::object()).value("type", "") == "page") lookNow_ = true;
  } else if (method == "Target.targetDestroyed") {
    std::erase(pages_, params.value("targetId", ""));
    if (sawPage_ && pages_.empty()) open_ = false;
  }
}

void BrowserSignIn::keepCookies() {
  auto answer = browser_->call("Storage.getCookies");
  // A look is kept only when a page was still open after it: once the last one has closed, the
  // browser has dropped its session cookies.
  auto targets = browser_->call("Target.getTargets");
  const Json infos = targets ? targets->value("targetInfos", Json::array()) : Json::array();
  const bool pageOpen = std::any_of(infos.begin(), infos.end(), [](const Json& target) {
    return target.is_object() && target.value("type", "") == "page";
  });
  if (answer && pageOpen) lastCookies_ = answer->value("cookies", Json::array());
  lastLook_ = std::chrono::steady_clock::now();
  lookNow_ = false;
}

bool BrowserSignIn::stillOpen(std::chrono::milliseconds wait) {
  if (!open_) return false;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto event = browser_->nextEvent(std::max(left, std::chrono::milliseconds(0)));
    if (!event) {
      open_ = false;
      return false;
    }
    if (!*event) break;
    handle(**event);
    if (!open_) return false;
    if (lookNow_) keepCookies();
  }
  if (lookNow_ || std::chrono::steady_clock::now() - lastLook_ >= kCookieLook) keepCookies();
  return open_;
}

std::expected<CookieTransfer, BrowserFault> BrowserSignIn::finish(SharedCookieStore& store) {
  // What the browser holds now, when it is still there; otherwise the lasting cookies of the
  // last look.
  Json cookies = Json::array();
  std::optional<BrowserFault> fault;
  if (!browser_->ended()) {
    auto answer = browser_->call("Storage.getCookies");
    if (answer) {
      cookies = answer->value("cookies", Json::array());
    } else {
      fault = answer.error();
    }
  }
  if (browser_->ended() || fault) {
    for (const Json& cookie : lastCookies_) {
      if (cookie.is_object() && !cookie.value("session", false)) cookies.push_back(cookie);
    }
  }
  // The session cookies of the last look besides: once its window has closed, the browser no
  // longer has them, the sign-in among them.
  auto sameCookie = [](const Json& a, const Json& b) {
    return a.value("name", "") == b.value("name", "") && a.value("domain", "") == b.value("domain", "") &&
           a.value("path", "") == b.value("path", "");
  };
  const Json live = cookies;
  for (const Json& cookie : lastCookies_) {
    if (!cookie.is_object() || !cookie.value("session", false)) continue;
    if (std::none_of(live.begin(), live.end(), [&](const Json& held) { return sameCookie(held, cookie); })) {
      cookies.push_back(cookie);
    }
  }
  browser_->close();
  open_ = false;
  if (fault && fault->kind != BrowserFaultKind::Ended && cookies.empty()) return std::unexpected(*fault);
  return keepBrowserCookies(cookies, store, domains_);
}

}  // namespace kestrune
