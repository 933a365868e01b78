// The user's own browser (Edge, Chrome or Chromium), started by the program and driven over its
// debugging protocol, for the sign-in and for listing pages that only a browser fills. The
// protocol runs over two pipes that only this process holds (never a network port, which any
// local program could use to read the cookies); every call has a deadline, and the browser
// never outlives the program. The front ends choose the words for the faults reported here.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/platform_process.h"

namespace kestrune {

struct Endpoints;
class SharedCookieStore;

enum class BrowserFaultKind {
  NotFound,       // no browser that serves is on the machine, or the configured one is not there
  StartFailed,    // the system would not start it
  EndedAtOnce,    // it ended before it answered
  NoAnswer,       // it did not answer a call in time
  Ended,          // it ended (crashed, or was closed) while it was being used
  Refused,        // it answered a call with an error
  PageNotLoaded,  // a page did not finish loading in its time
};

struct BrowserFault {
  BrowserFaultKind kind = BrowserFaultKind::NotFound;
  // What happened, in English, with the system's word or the browser's error where there is one.
  std::string detail;
};

// The browser's program file: `configuredPath` ([browser] path) when it names one, which must
// then be there; otherwise Edge, then Chrome, then Chromium (on Windows from the register of
// application paths and the standard install folders, elsewhere from PATH).
std::expected<std::filesystem::path, BrowserFault> findBrowser(const std::string& configuredPath);

struct BrowserLimits {
  std::chrono::milliseconds start{20000};  // until it answers its first call
  std::chrono::milliseconds call{10000};   // each call after that
  std::chrono::milliseconds close{5000};   // to end by itself once asked to close
};

enum class BrowserWindow { Visible, Headless };

// What the program needs to start the browser for one home.
struct BrowserSetup {
  std::filesystem::path program;
  // The home's "browser-profile" folder: the sign-in profile and the one of the page reader live
  // in it, the user's everyday browser profile is never touched.
  std::filesystem::path profiles;
  // The domains whose cookies are the marketplace's sign-in (see marketplaceDomains).
  std::vector<std::string> cookieDomains;
  BrowserLimits limits;
  // The home trusts an authority of its own ([tls] ca: the demo market's test authority), which
  // the browser's store does not hold: the page reader lets its certificates by. Never set for a
  // home that trusts only the system's authorities.
  bool trustsOwnAuthority = false;

  std::filesystem::path signInProfile() const { return profiles / "sign-in"; }
  std::filesystem::path pagesProfile() const { return profiles / "pages"; }
};

// The setup for `home` with its endpoints; NotFound when no browser is there.
std::expected<BrowserSetup, BrowserFault> browserSetupFor(const std::filesystem::path& home,
                                                          const Endpoints& endpoints);

// The marketplaces' domains: the registrable part (the last two labels; an address as it stands)
// of the sign-in page's host and of every marketplace host the requests go to.
std::vector<std::string> marketplaceDomains(const Endpoints& endpoints);
// True when a cookie of `domain` (a leading dot allowed) belongs to one of `domains`.
bool cookieDomainMatches(std::string_view domain, const std::vector<std::string>& domains);

// One browser and the protocol connection to it. Not for use from two threads at once.
class BrowserConnection {
 public:
  using Json = nlohmann::json;

  // Starts the browser with `profile` as its user-data folder (made, private, when missing) on
  // `startUrl` and waits for its first answer.
  static std::expected<std::unique_ptr<BrowserConnection>, BrowserFault> start(
      const std::filesystem::path& program, const std::filesystem::path& profile,
      BrowserWindow window, const std::string& startUrl, const BrowserLimits& limits);
  // close().
  ~BrowserConnection();

  // One call; its answer's "result". `session` empty: the browser itself.
  std::expected<Json, BrowserFault> call(std::string_view method, Json params = Json::object(),
                                         const std::string& session = {});
  std::expected<Json, BrowserFault> call(std::string_view method, Json params,
                                         const std::string& session, std::chrono::milliseconds limit);
  // Sends a call without waiting for its answer, which takeAnswer() then finds; its number.
  std::expected<int, BrowserFault> send(std::string_view method, Json params, const std::string& session);
  // The whole answer (with "result" or "error") of a call made with send(), once it has come.
  std::optional<Json> takeAnswer(int id);
  // The next event the browser told, waiting up to `wait`; nullopt when none came in that time.
  std::expected<std::optional<Json>, BrowserFault> nextEvent(std::chrono::milliseconds wait);

  // Asks the browser to close, waits its time, then ends it and everything it started.
  void close();
  bool ended();
  std::int64_t processId() const { return program_->processId(); }
  const BrowserLimits& limits() const { return limits_; }

 private:
  BrowserConnection(std::unique_ptr<PipedProgram> program, BrowserLimits limits);
  // Reads until one whole message has come or the deadline passes.
  std::expected<std::optional<Json>, BrowserFault> readMessage(std::chrono::steady_clock::time_point deadline);
  // An answer to a call (a message with an id) is kept for its caller and true returned; an event
  // gives false.
  bool fileAnswer(Json& message);
  BrowserFault endedFault(std::string_view during);

  std::unique_ptr<PipedProgram> program_;
  BrowserLimits limits_;
  std::string pending_;
  std::deque<Json> events_;
  std::map<int, Json> answers_;
  std::vector<int> awaited_;
  int nextId_ = 1;
  bool closed_ = false;
};

// What a cookie exchange with the browser did.
struct CookieTransfer {
  int cookies = 0;            // cookies of the marketplace's domains taken
  bool signInCookie = false;  // one of them says the user is signed in
};

// Reads every cookie the browser holds for `domains` (session and HTTP-only ones included) into
// `store`.
std::expected<CookieTransfer, BrowserFault> takeBrowserCookies(BrowserConnection& browser,
                                                               SharedCookieStore& store,
                                                               const std::vector<std::string>& domains);
// The same for the cookies of an answer to Storage.getCookies read earlier.
CookieTransfer keepBrowserCookies(const nlohmann::json& cookies, SharedCookieStore& store,
                                  const std::vector<std::string>& domains);
// Hands the browser every cookie of `domains` that `store` holds.
std::expected<void, BrowserFault> giveBrowserCookies(BrowserConnection& browser,
                                                     const SharedCookieStore& store,
                                                     const std::vector<std::string>& domains);

}  // namespace kestrune
