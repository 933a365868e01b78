// How hard the program presses the servers it copies from: how many requests go to one host at
// once, and the slowdown of every request when a server says it is overwhelmed (429, 503) or
// sends the browser to its block page. The transport asks before each request and reports each
// answer; the run decides what the user reads about a slowdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::pacing {

// How often a waiting request looks whether it was stopped. Waits look rather than have the stop
// wake them: the C++ library of the Windows build (MinGW's GCC 12) can lose the wake-up that ends
// a stop callback's removal, which left a stopped worker waiting for ever.
inline constexpr std::chrono::milliseconds StopCheckInterval{100};

// Requests under way at once to a host that has no limit of its own (a picture server).
inline constexpr int OtherHostAtOnce = 30;

struct PacingEvent {
  enum class Kind { Slowed, Recovered };
  Kind kind = Kind::Slowed;
  // What caused a slowdown: "HTTP 429", "HTTP 503" or the block page's host.
  std::string cause;
  // The pause before requests start again, one host at a time.
  std::chrono::seconds pause{0};
};

using Clock = std::chrono::steady_clock;

// The pacing of one program: every request asks it before it goes and tells it how it ended.
class RequestPacer {
 public:
  // `now` tells the time the pauses are measured by (tests hand in a clock of their own).
  explicit RequestPacer(std::function<Clock::time_point()> now = Clock::now);

  // Starts afresh for a run: `pageHosts` ("name[:port]") get at most `pageHostAtOnce` requests
  // at once, a request to `blockHost` counts as a block page, the run is at full speed, and
  // `listener` hears of each slowdown and recovery (from the thread of the request that caused it).
  void startRun(const std::vector<std::string>& pageHosts, int pageHostAtOnce, std::string blockHost,
                std::function<void(const PacingEvent&)> listener);
  // Whether a request to `host` would go now: no pause under way and a place free under the
  // host's limit (one a host while the run is slowed).
  bool mayEnter(std::string_view host) const;
  // Waits until a request to `host` may go; false when `cancel` was stopped first. Every true is
  // followed by one leave().
  bool enter(std::string_view host, const std::stop_token& cancel);
  // The request to `host` ended with `status` (0: no answer) and the answer's Retry-After value.
  // A 429 or 503 pauses every request (Retry-After seconds, 5 without one, 120 at most) and then
  // lets them go one a host at a time, until five normal answers have come after the pause.
  void leave(std::string_view host, int status, std::string_view retryAfter);
  // A page of `host` was the marketplace's block page served as an ordinary answer (its security
  // check): as a 429 without Retry-After.
  void blockPageMet(std::string host);

 private:
  int limitOf(std::string_view host) const;
  bool mayEnterLocked(const std::string& key) const;
  std::function<void()> slowDown(std::string cause, std::chrono::seconds pause);

  std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int, std::less<>> limits_;
  std::map<std::string, int, std::less<>> underWay_;
  std::string blockHost_;
  bool slowed_ = false;
  Clock::time_point pauseUntil_{};
  int normalAnswers_ = 0;
  std::function<void(const PacingEvent&)> listener_;
};

// The program's own pacer, which every transfer asks; the functions below speak to it.
RequestPacer& sharedPacer();

void startRun(const std::vector<std::string>& pageHosts, int pageHostAtOnce, std::string blockHost,
              std::function<void(const PacingEvent&)> listener);
bool enter(std::string_view host, const std::stop_token& cancel);
void leave(std::string_view host, int status, std::string_view retryAfter);
void blockPageMet(std::string host);

// Seconds named by a Retry-After value (a number of seconds; a date or nonsense gives -1).
int retryAfterSeconds(std::string_view value);

}  // namespace kestrune::pacing
