/*
 * Finds a Chromium-family browser, gathers what starting it needs, launches it on a private
 * profile and exchanges JSON messages with it over pipes, each message ended by a zero byte.
 * start() must succeed and have its first call answered before the connection is used. call()
 * sends a message with a fresh id and reads until that id's answer comes. While it waits, answers
 * to other awaited ids go to answers_ for takeAnswer(), events go to events_ for nextEvent(), and
 * pending_ keeps the bytes of an unfinished message. After close(), send and any read past
 * buffered messages report Ended. The cookie functions move marketplace cookies between the
 * browser and a SharedCookieStore, filtered by the domains from marketplaceDomains().
 */
#include "web/browser_driver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/atomic_file.h"
#include "base/platform_environment.h"
#include "base/platform_files.h"
#include "base/utf8_path.h"
#include "web/browser_search.h"
#include "web/endpoints.h"
#include "web/shared_cookie_store.h"

namespace kestrune {

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// A message larger than this is no protocol message the program asked for; it would only cost
// memory (the HTML of the largest listing page is a few megabytes).
constexpr std::size_t kMessageLimit = 256u << 20;
// Events nobody waits for are kept up to this many, the oldest dropped first.
constexpr std::size_t kEventLimit = 10000;

// Rounds up to whole seconds for fault texts: 1500 ms gives (1500 + 999) / 1000 = 2, so "2 s"; 1
// ms gives "1 s"; 0 ms gives "0 s".
std::string seconds(std::chrono::milliseconds limit) {
  return std::to_string((limit.count() + 999) / 1000) + " s";
}

// An empty path is turned down before the file system is asked.
bool runnable(const std::filesystem::path& path) { return !path.empty() && isRunnableFile(path); }


std::string hostOf(std::string_view address) {
  if (const auto scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
  }
  address = address.substr(0, address.find_first_of("/?#"));
  // An IPv6 address keeps its colons; a port goes.
  if (!address.empty() && address.front() == '[') return std::string(address.substr(0, address.find(']') + 1));
  return std::string(address.substr(0, address.find(':')));
}

std::string registrablePart(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool address = std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isdigit(c) || c == '.' || c == ':' || c == '[' || c == ']';
  });
  if (address) return host;
  const auto last = host.rfind('.');
  if (last == std::string::npos || last == 0) return host;
  const auto before = host.rfind('.', last - 1);
  return before == std::string::npos ? host : host.substr(before + 1);
}

// Turns one cookie of a Storage.getCookies answer into the store's form. A domain with a leading
// dot is a domain cookie and loses the dot; any other domain, an empty one included, is host-only.
// The domain is lowercased, and a missing or empty path becomes "/".
StoredCookie storedFrom(const Json& cookie) {
  StoredCookie stored;
  stored.name = cookie.value("name", "");
  stored.value = cookie.value("value", "");
  std::string domain = cookie.value("domain", "");
  stored.hostOnly = domain.empty() || domain.front() != '.';
  if (!stored.hostOnly) domain.erase(0, 1);
  std::transform(domain.begin(), domain.end(), domain.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  stored.domain = domain;
  stored.path = cookie.value("path", "/");
  if (stored.path.empty()) stored.path = "/";
  const bool session = cookie.value("session", false);
  const double expires = cookie.value("expires", -1.0);
  // 0 is reserved for a session cookie, meaning the session flag is set or the expiry is negative
  // (-1 when absent). Any other expiry is cut to whole seconds and held at 1 or more, so 0.5 gives
  // 1 rather than 0, and 1700000000.9 gives 1700000000.
  stored.expires = session || expires < 0 ? 0 : std::max<std::int64_t>(1, static_cast<std::int64_t>(expires));
  stored.secure = cookie.value("secure", false);
  stored.httpOnly = cookie.value("httpOnly", false);
  return stored;
}

// The marketplace's own words for a signed-in browser; an empty or "false" value is a signed-out
// one.
bool isSignInCookie(const StoredCookie& cookie) {
  return (cookie.name == "cookie2" || cookie.name == "__cn_logon__") && !cookie.value.empty() &&
         cookie.value != "false";
}

// std::call_once prints the notice at most once per process, however many browsers are started and
// from whichever threads.
void sayOnceRunningAsRoot() {
  static std::once_flag said;
  std::call_once(said, [] {
    std::fputs("kestrune: running as root, so the browser runs without its sandbox\n", stderr);
  });
}

}  // namespace

// A configured path is used only if it is a runnable file. When it is not, no search follows, and
// NotFound names the configured path. Without one, installedBrowser() decides, and its empty
// result means NotFound.
std::expected<std::filesystem::path, BrowserFault> findBrowser(const std::string& configuredPath) {
  if (!configuredPath.empty()) {
    const std::filesystem::path configured = pathFromUtf8(configuredPath);
    if (runnable(configured)) return configured;
    return std::unexpected(BrowserFault{
        BrowserFaultKind::NotFound,
        "the browser named in endpoints.ini ([browser] path) is not there: " + configuredPath});
  }
  std::filesystem::path found = installedBrowser();
  if (!found.empty()) return found;
  return std::unexpected(BrowserFault{BrowserFaultKind::NotFound,
                                      "no Microsoft Edge, Google Chrome or Chromium was found"});
}

std::vector<std::string> marketplaceDomains(const Endpoints& endpoints) {
  std::vector<std::string> domains;
  for (const std::string& address :
       {endpoints.sourceLoginUrl, endpoints.sourceDetailHost, endpoints.mallDetailHost,
        endpoints.sourceSecurityHost, endpoints.offerPostFormUrl, endpoints.spuLevelInfoUrl,
        endpoints.targetCategorySearchUrl, endpoints.targetPropsUrl}) {
    const std::string host = hostOf(address);
    if (host.empty()) continue;
    std::string domain = registrablePart(host);
    if (std::find(domains.begin(), domains.end(), domain) == domains.end()) {
      domains.push_back(std::move(domain));
    }
  }
  return domains;
}

// A cookie domain matches a listed domain when it equals it, or ends with it just after a dot.
// "m.example.com" matches "example.com", but "myexample.com" does not, since the character before
// the suffix is "y". Only the cookie side is lowercased here, so the listed domains must already
// be lowercase, as marketplaceDomains() makes them.
bool cookieDomainMatches(std::string_view domain, const std::vector<std::string>& domains) {
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  std::string lower(domain);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string& wanted : domains) {
    if (lower == wanted) return true;
    if (lower.size() > wanted.size() && lower.ends_with(wanted) &&
        lower[lower.size() - wanted.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// Fails only when no browser is found. The limits keep BrowserLimits' defaults, and
// trustsOwnAuthority is set whenever tlsCaFile is non-empty.
std::expected<BrowserSetup, BrowserFault> browserSetupFor(const std::filesystem::path& home,
                                                          const Endpoints& endpoints) {
  auto program = findBrowser(endpoints.browserPath);
  if (!program) return std::unexpected(program.error());
  BrowserSetup setup;
  setup.program = *program;
  setup.profiles = home / "browser-profile";
  setup.cookieDomains = marketplaceDomains(endpoints);
  setup.trustsOwnAuthority = !endpoints.tlsCaFile.empty();
  return setup;
}

// ---- The connection ----

BrowserConnection::BrowserConnection(std::unique_ptr<PipedProgram> program, BrowserLimits limits)
    : program_(std::move(program)), limits_(limits) {}

// close() returns at once on a closed connection, so destroying one that was already closed does
// nothing more.
BrowserConnection::~BrowserConnection() { close(); }

std::expected<std::unique_ptr<BrowserConnection>, BrowserFault> BrowserConnection::start(
    const std::filesystem::path& program, const std::filesystem::path& profile, BrowserWindow window,
    const std::string& startUrl, const BrowserLimits& limits) {
  // A profile folder that cannot be made stops the start with StartFailed and the reason given.
  if (auto made = makePrivateFolder(profile); !made) {
    return std::unexpected(BrowserFault{BrowserFaultKind::StartFailed,
                                        "its profile folder " + pathText(profile) +
                                            " could not be made: " + made.error()});
  }
  // A new profile starts with the browser's offer to keep passwords switched off: a password
  // typed into the sign-in page has no business in a file of the program's folder.
  const std::filesystem::path preferences = profile / "Default" / "Preferences";
  // The error_code overloads keep exists() and create_directories() from throwing. A failure
  // there, or of the write, is ignored and the browser still starts. A Preferences file that
  // already exists is never rewritten.
  std::error_code missing;
  if (!std::filesystem::exists(preferences, missing)) {
    std::filesystem::create_directories(preferences.parent_path(), missing);
    (void)writeFileAtomically(
        preferences, R"({"credentials_enable_service":false,"profile":{"password_manager_enabled":false}})",
        FileAccess::OwnerOnly);
  }
  // "--remote-debugging-pipe" puts the protocol on the pipes startPipedProgram gives the browser,
  // and "--user-data-dir" keeps the browser on this profile.
  std::vector<std::string> arguments = {
      "--remote-debugging-pipe",
      "--user-data-dir=" + pathText(profile),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-default-apps",
      "--disable-sync",
      // Nothing the program does needs the browser's own background traffic.
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-domain-reliability",
      // No keyring prompt on Linux for a profile that keeps no passwords.
      "--password-store=basic",
  };
  // The browser stays when its last window closes, so the cookies can still be read then.
  arguments.push_back("--keep-alive-for-test");
  if (window == BrowserWindow::Headless) {
    arguments.insert(arguments.end(), {"--headless=new", "--mute-audio", "--hide-scrollbars"});
  } else {
    arguments.push_back("--new-window");
  }
  if (runningAsRoot()) {
    // Chromium refuses to start its sandbox for root.
    arguments.push_back("--no-sandbox");
    sayOnceRunningAsRoot();
  }
  // The start address goes last, after the switches; an empty one opens a blank page.
  arguments.push_back(startUrl.empty() ? std::string("about:blank") : startUrl);

  // The browser's error output is kept only when KESTRUNE_BROWSER_LOG is set to a non-empty path.
  const bool keepErrors = !environmentPath("KESTRUNE_BROWSER_LOG").empty();
  auto started = startPipedProgram(program, arguments, keepErrors);
  if (!started) {
    return std::unexpected(BrowserFault{BrowserFaultKind::StartFailed,
                                        pathText(program) + " could not be started: " + started.error()});
  }
  // The constructor is private, so std::make_unique cannot reach it and new is used.
  std::unique_ptr<BrowserConnection> connection(new BrowserConnection(std::move(*started), limits));
  // This first call gets limits.start (20 s by default) instead of the per-call limit.
  // Browser.getVersion only proves that the pipe works; its answer is not used.
  auto version = connection->call("Browser.getVersion", Json::object(), {}, limits.start);
  if (!version) {
    BrowserFault fault = version.error();
    // An early end becomes EndedAtOnce with the exit status, and silence is reworded with the
    // start limit. Other faults, such as Refused, keep their own text. The connection is closed
    // before the fault is returned.
    if (fault.kind == BrowserFaultKind::Ended) {
      fault.kind = BrowserFaultKind::EndedAtOnce;
      fault.detail = pathText(program) + " ended at once (exit status " +
                     std::to_string(connection->program_->exitStatus()) + ")";
    } else if (fault.kind == BrowserFaultKind::NoAnswer) {
      fault.detail = pathText(program) + " did not answer within " + seconds(limits.start);
    }
    connection->close();
    return std::unexpected(fault);
  }
  return connection;
}

// Polls hasEnded() up to 50 times at 10 ms, 500 ms at most, so the exit status can be named. If
// the process still has not ended, the text has no status. `during` adds the method that was under
// way.
BrowserFault BrowserConnection::endedFault(std::string_view during) {
  // Give the system a moment to report the exit that closed the pipe.
  for (int i = 0; i < 50 && !program_->hasEnded(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string detail = "the browser ended";
  if (program_->hasEnded()) detail += " (exit status " + std::to_string(program_->exitStatus()) + ")";
  if (!during.empty()) detail += " during " + std::string(during);
  return {BrowserFaultKind::Ended, detail};
}

std::expected<std::optional<Json>, BrowserFault> BrowserConnection::readMessage(Clock::time_point deadline) {
  for (;;) {
    // pending_ may hold several messages plus the start of the next. Each pass takes the first
    // message ended by a zero byte and keeps the rest for later.
    if (const auto end = pending_.find('\0'); end != std::string::npos) {
      Json message = Json::parse(std::string_view(pending_).substr(0, end), nullptr, false);
      pending_.erase(0, end + 1);
      // Text that does not parse (parse with exceptions off gives a discarded value), or is not an
      // object, is dropped and the next message tried.
      if (message.is_discarded() || !message.is_object()) continue;
      return message;
    }
    // Checked only once no whole message is left in the buffer, so messages already received are
    // still handed out after close().
    if (closed_) return std::unexpected(BrowserFault{BrowserFaultKind::Ended, "the browser was closed"});
    PipeRead got = program_->read(deadline);
    if (got.ended) return std::unexpected(endedFault({}));
    // A read that brings no bytes ends the wait with an empty optional, which callers take as the
    // deadline having passed.
    if (got.bytes.empty()) return std::optional<Json>();
    pending_ += got.bytes;
    // The limit covers the whole buffer after each append: past 256 MiB (256 << 20 bytes) the read
    // fails with Refused.
    if (pending_.size() > kMessageLimit) {
      return std::unexpected(BrowserFault{BrowserFaultKind::Refused, "the browser sent a message too large"});
    }
  }
}

std::expected<int, BrowserFault> BrowserConnection::send(std::string_view method, Json params,
                                                         const std::string& session) {
  if (closed_) return std::unexpected(BrowserFault{BrowserFaultKind::Ended, "the browser was closed"});
  // Ids start at 1 and each send takes the next one, even when the write then fails.
  const int id = nextId_++;
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  // Compact text; error_handler_t::replace swaps invalid UTF-8 for the replacement character, so
  // dump() does not throw on a bad string in the parameters.
  std::string bytes = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  bytes.push_back('\0');
  // A failed write is reported as Ended, naming the method, when the process has ended. Otherwise
  // it is NoAnswer within the call limit, with the writer's reason.
  if (auto written = program_->write(bytes, Clock::now() + limits_.call); !written) {
    if (program_->hasEnded()) return std::unexpected(endedFault(method));
    return std::unexpected(BrowserFault{BrowserFaultKind::NoAnswer,
                                        "the browser took no call within " + seconds(limits_.call) +
                                            " (" + written.error() + ")"});
  }
  // Only a sent call's id is awaited, and fileAnswer() keeps answers only for awaited ids.
  awaited_.push_back(id);
  return id;
}

// The answer is moved out and removed, so a second take of the same id gives nullopt.
std::optional<Json> BrowserConnection::takeAnswer(int id) {
  auto found = answers_.find(id);
  if (found == answers_.end()) return std::nullopt;
  Json answer = std::move(found->second);
  answers_.erase(found);
  return answer;
}

std::expected<Json, BrowserFault> BrowserConnection::call(std::string_view method, Json params,
                                                          const std::string& session) {
  return call(method, std::move(params), session, limits_.call);
}

std::expected<Json, BrowserFault> BrowserConnection::call(std::string_view method, Json params,
                                                          const std::string& session,
                                                          std::chrono::milliseconds limit) {
  // The deadline starts after send(), so a call can take its write time plus `limit`.
  auto id = send(method, std::move(params), session);
  if (!id) return std::unexpected(id.error());
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    // The answer is looked for before each read, since an earlier nextEvent() or read may already
    // have filed it.
    if (auto answer = takeAnswer(*id)) {
      // An "error" member gives Refused with its "message", or "no reason given" when that is
      // missing; an error that is not an object is shown as its JSON text. An answer with neither
      // error nor result gives an empty object.
      if (answer->contains("error")) {
        const Json& error = (*answer)["error"];
        return std::unexpected(BrowserFault{
            BrowserFaultKind::Refused,
            std::string(method) + " was refused: " +
                (error.is_object() ? error.value("message", std::string("no reason given")) : error.dump())});
      }
      return answer->contains("result") ? (*answer)["result"] : Json::object();
    }
    auto message = readMessage(deadline);
    if (!message) {
      BrowserFault fault = message.error();
      // An end of the browser is reworded here to name this method.
      if (fault.kind == BrowserFaultKind::Ended) fault = endedFault(method);
      return std::unexpected(fault);
    }
    if (!*message) {
      // On timeout the id stops being awaited, so an answer that comes later is dropped by
      // fileAnswer() instead of piling up in answers_.
      std::erase(awaited_, *id);
      return std::unexpected(BrowserFault{BrowserFaultKind::NoAnswer, std::string(method) +
                                                                          " had no answer within " +
                                                                          seconds(limit)});
    }
    Json& got = **message;
    if (!fileAnswer(got)) {
      // Events read while a call waits are queued for nextEvent(); once 10000 are held, the oldest
      // is dropped first.
      if (events_.size() >= kEventLimit) events_.pop_front();
      events_.push_back(std::move(got));
    }
  }
}

bool BrowserConnection::fileAnswer(Json& message) {
  // Any message with an integer id counts as an answer and is never queued as an event; a message
  // with no id, or an id of another type, is an event.
  if (!message.contains("id") || !message["id"].is_number_integer()) return false;
  const int answered = message["id"].get<int>();
  // Answers of calls that gave up waiting are dropped.
  if (std::find(awaited_.begin(), awaited_.end(), answered) != awaited_.end()) {
    // A second answer to the same id is dropped too, since the first one ended its wait.
    std::erase(awaited_, answered);
    answers_[answered] = std::move(message);
  }
  return true;
}

std::expected<std::optional<Json>, BrowserFault> BrowserConnection::nextEvent(std::chrono::milliseconds wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    // Events queued during calls come first, in arrival order, before the pipe is read.
    if (!events_.empty()) {
      Json event = std::move(events_.front());
      events_.pop_front();
      return event;
    }
    auto message = readMessage(deadline);
    // Faults pass on as readMessage() gives them; an end is not reworded with a method here.
    if (!message) return std::unexpected(message.error());
    if (!*message) return std::optional<Json>();
    Json& got = **message;
    // Answers met here are filed for takeAnswer(), and the wait goes on toward the same deadline.
    if (fileAnswer(got)) continue;
    return std::optional<Json>(std::move(got));
  }
}

// True after close(), and also once the process has exited on its own.
bool BrowserConnection::ended() { return closed_ || program_->hasEnded(); }

void BrowserConnection::close() {
  if (closed_) return;
  if (!program_->hasEnded()) {
    // Asked first, so the browser writes its profile (the lasting cookies) before it goes.
    const int id = nextId_++;
    std::string bytes = Json{{"id", id}, {"method", "Browser.close"}, {"params", Json::object()}}.dump();
    bytes.push_back('\0');
    (void)program_->write(bytes, Clock::now() + std::chrono::milliseconds(500));
  }
  // Set before finish() so that every later send(), and any read past buffered messages, reports
  // Ended. The write's result is ignored; finish() gets limits_.close.
  closed_ = true;
  program_->finish(limits_.close);
}

// ---- Cookies ----

CookieTransfer keepBrowserCookies(const Json& cookies, SharedCookieStore& store,
                                  const std::vector<std::string>& domains) {
  CookieTransfer transfer;
  // Anything but an array gives an empty transfer.
  if (!cookies.is_array()) return transfer;
  for (const Json& cookie : cookies) {
    if (!cookie.is_object()) continue;
    StoredCookie stored = storedFrom(cookie);
    // Cookies outside the marketplace domains, and those the store does not take, are not counted.
    if (!cookieDomainMatches(stored.domain, domains)) continue;
    if (!store.set(stored)) continue;
    ++transfer.cookies;
    // One qualifying cookie among those kept is enough.
    if (isSignInCookie(stored)) transfer.signInCookie = true;
  }
  return transfer;
}

std::expected<CookieTransfer, BrowserFault> takeBrowserCookies(BrowserConnection& browser,
                                                               SharedCookieStore& store,
                                                               const std::vector<std::string>& domains) {
  // Called with no parameters, Storage.getCookies answers with every cookie the browser holds, and
  // the domain filter comes after. An answer without "cookies" gives an empty transfer.
  auto answer = browser.call("Storage.getCookies");
  if (!answer) return std::unexpected(answer.error());
  return keepBrowserCookies(answer->value("cookies", Json::array()), store, domains);
}

std::expected<void, BrowserFault> giveBrowserCookies(BrowserConnection& browser,
                                                     const SharedCookieStore& store,
                                                     const std::vector<std::string>& domains) {
  Json cookies = Json::array();
  for (const StoredCookie& cookie : store.all()) {
    if (!cookieDomainMatches(cookie.domain, domains)) continue;
    Json given = {{"name", cookie.name},       {"value", cookie.value},  {"path", cookie.path},
                  {"secure", cookie.secure},   {"httpOnly", cookie.httpOnly}};
    if (cookie.hostOnly) {
      // Without a domain the browser takes the cookie as the address's host's alone.
      given["url"] = std::string(cookie.secure ? "https://" : "http://") + cookie.domain + cookie.path;
    } else {
      // A domain cookie gets back the leading dot that storedFrom() took off.
      given["domain"] = "." + cookie.domain;
    }
    // 0 means a session cookie, so no expiry is given and the browser keeps it as one.
    if (cookie.expires != 0) given["expires"] = static_cast<double>(cookie.expires);
    cookies.push_back(std::move(given));
  }
  // With nothing to give, no call is made and the result is success.
  if (cookies.empty()) return {};
  // All cookies go to the browser in a single call.
  auto answer = browser.call("Storage.setCookies", Json{{"cookies", std::move(cookies)}});
  if (!answer) return std::unexpected(answer.error());
  return {};
}

}  // namespace kestrune
