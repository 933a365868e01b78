// How hard the program presses the servers it copies from: how many requests go to one host at
// once, and the slowdown of every request when a server says it is overwhelmed (429, 503) or
// sends the browser to its block page. The transport asks before each request and reports each
// answer; the run decides what the user reads about a slowdown.
#pragma once

#include <chrono>
#include <functional>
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

// Starts afresh for a run: `pageHosts` ("name[:port]") get at most `pageHostAtOnce` requests at
// once, a request to `blockHost` counts as a block page, the run is at full speed, and `listener`
// hears of each slowdown and recovery (from the thread of the request that caused it).
void startRun(const std::vector<std::string>& pageHosts, int pageHostAtOnce, std::string blockHost,
              std::function<void(const PacingEvent&)> listener);
// Waits until a request to `host` may go (no pause under way and a place free under the host's
// limit); false when `cancel` was stopped first. Every true is followed by one leave().
bool enter(std::string_view host, const std::stop_token& cancel);
// The request to `host` ended with `status` (0: no answer) and the answer's Retry-After value.
void leave(std::string_view host, int status, std::string_view retryAfter);

// Seconds named by a Retry-After value (a number of seconds; a date or nonsense gives -1).
int retryAfterSeconds(std::string_view value);

}  // namespace kestrune::pacing
