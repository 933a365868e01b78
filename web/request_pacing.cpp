#include "web/request_pacing.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "base/text.h"

namespace kestrune::pacing {

namespace {

using Clock = std::chrono::steady_clock;

// Without a Retry-After the pause is this long; a server cannot make it longer than the cap.
constexpr std::chrono::seconds DefaultPause{5};
constexpr std::chrono::seconds LongestPause{120};
// Normal answers after the pause that bring the run back to full speed.
constexpr int NormalAnswersToRecover = 5;

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, int, std::less<>> limits;
  std::map<std::string, int, std::less<>> underWay;
  std::string blockHost;
  bool slowed = false;
  Clock::time_point pauseUntil{};
  int normalAnswers = 0;
  std::function<void(const PacingEvent&)> listener;
};

State& state() {
  static State shared;
  return shared;
}

int limitOf(const State& s, std::string_view host) {
  if (s.slowed) return 1;
  const auto found = s.limits.find(host);
  return found == s.limits.end() ? OtherHostAtOnce : found->second;
}

// Under the lock: begins or lengthens a slowdown; returns the event to report, if a new one.
std::function<void()> slowDown(State& s, std::string cause, std::chrono::seconds pause) {
  pause = std::clamp(pause, std::chrono::seconds(1), LongestPause);
  s.pauseUntil = std::max(s.pauseUntil, Clock::now() + pause);
  s.normalAnswers = 0;
  if (s.slowed) return {};
  s.slowed = true;
  auto listener = s.listener;
  if (!listener) return {};
  return [listener, event = PacingEvent{PacingEvent::Kind::Slowed, std::move(cause), pause}] {
    listener(event);
  };
}

}  // namespace

void startRun(const std::vector<std::string>& pageHosts, int pageHostAtOnce, std::string blockHost,
              std::function<void(const PacingEvent&)> listener) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.limits.clear();
  for (const std::string& host : pageHosts) {
    if (!host.empty()) s.limits[LowerAscii(host)] = std::max(1, pageHostAtOnce);
  }
  s.blockHost = LowerAscii(blockHost);
  s.slowed = false;
  s.pauseUntil = {};
  s.normalAnswers = 0;
  s.listener = std::move(listener);
  s.changed.notify_all();
}

bool enter(std::string_view host, const std::stop_token& cancel) {
  State& s = state();
  std::function<void()> report;
  {
    std::unique_lock lock(s.mutex);
    const std::string key = LowerAscii(host);
    // A request to the block page is the marketplace's own way of saying "too many".
    if (!s.blockHost.empty() && key == s.blockHost) report = slowDown(s, s.blockHost, DefaultPause);
    for (;;) {
      if (cancel.stop_requested()) return false;
      if (Clock::now() < s.pauseUntil) {
        s.changed.wait_until(lock, std::min(s.pauseUntil, Clock::now() + StopCheckInterval));
        continue;
      }
      int& count = s.underWay[key];
      if (count < limitOf(s, key)) {
        ++count;
        break;
      }
      s.changed.wait_for(lock, StopCheckInterval);
    }
  }
  if (report) report();
  return true;
}

void leave(std::string_view host, int status, std::string_view retryAfter) {
  State& s = state();
  std::function<void()> report;
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.underWay.find(LowerAscii(host)); it != s.underWay.end() && it->second > 0) {
      --it->second;
    }
    if (status == 429 || status == 503) {
      const int seconds = retryAfterSeconds(retryAfter);
      report = slowDown(s, "HTTP " + std::to_string(status),
                        seconds >= 0 ? std::chrono::seconds(seconds) : DefaultPause);
    } else if (status > 0 && status < 500 && s.slowed && Clock::now() >= s.pauseUntil &&
               ++s.normalAnswers >= NormalAnswersToRecover) {
      s.slowed = false;
      if (auto listener = s.listener) {
        report = [listener] { listener(PacingEvent{PacingEvent::Kind::Recovered, {}, {}}); };
      }
    }
  }
  s.changed.notify_all();
  if (report) report();
}

int retryAfterSeconds(std::string_view value) {
  const std::string text = Trim(std::string(value));
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  return std::stoi(text);
}

}  // namespace kestrune::pacing
