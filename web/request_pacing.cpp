#include "web/request_pacing.h"

#include <algorithm>

#include "base/text.h"

namespace kestrune::pacing {

namespace {

// Without a Retry-After the pause is this long; a server cannot make it longer than the cap.
constexpr std::chrono::seconds DefaultPause{5};
constexpr std::chrono::seconds LongestPause{120};
// Normal answers after the pause that bring the run back to full speed.
constexpr int NormalAnswersToRecover = 5;

}  // namespace

RequestPacer::RequestPacer(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

int RequestPacer::limitOf(std::string_view host) const {
  if (slowed_) return 1;
  const auto found = limits_.find(host);
  return found == limits_.end() ? OtherHostAtOnce : found->second;
}

bool RequestPacer::mayEnterLocked(const std::string& key) const {
  if (now_() < pauseUntil_) return false;
  const auto found = underWay_.find(key);
  return (found == underWay_.end() ? 0 : found->second) < limitOf(key);
}

// Under the lock: begins or lengthens a slowdown; returns the event to report, if a new one.
std::function<void()> RequestPacer::slowDown(std::string cause, std::chrono::seconds pause) {
  pause = std::clamp(pause, std::chrono::seconds(1), LongestPause);
  pauseUntil_ = std::max(pauseUntil_, now_() + pause);
  normalAnswers_ = 0;
  if (slowed_) return {};
  slowed_ = true;
  auto listener = listener_;
  if (!listener) return {};
  return [listener, event = PacingEvent{PacingEvent::Kind::Slowed, std::move(cause), pause}] {
    listener(event);
  };
}

void RequestPacer::startRun(const std::vector<std::string>& pageHosts, int pageHostAtOnce, std::string blockHost,
                            std::function<void(const PacingEvent&)> listener) {
  std::lock_guard lock(mutex_);
  limits_.clear();
  for (const std::string& host : pageHosts) {
    if (!host.empty()) limits_[LowerAscii(host)] = std::max(1, pageHostAtOnce);
  }
  blockHost_ = LowerAscii(blockHost);
  slowed_ = false;
  pauseUntil_ = {};
  normalAnswers_ = 0;
  listener_ = std::move(listener);
  changed_.notify_all();
}

bool RequestPacer::mayEnter(std::string_view host) const {
  std::lock_guard lock(mutex_);
  return mayEnterLocked(LowerAscii(host));
}

bool RequestPacer::enter(std::string_view host, const std::stop_token& cancel) {
  std::unique_lock lock(mutex_);
  const std::string key = LowerAscii(host);
  // A request to the block page is the marketplace's own way of saying "too many". The slowdown
  // is told as it begins, not once this request has waited out its pause.
  if (!blockHost_.empty() && key == blockHost_) {
    if (std::function<void()> report = slowDown(blockHost_, DefaultPause)) {
      lock.unlock();
      report();
      lock.lock();
    }
  }
  for (;;) {
    if (cancel.stop_requested()) return false;
    if (mayEnterLocked(key)) {
      ++underWay_[key];
      return true;
    }
    // Measured by the pacer's clock, and never longer than the look at `cancel` allows.
    const auto left = pauseUntil_ - now_();
    changed_.wait_for(lock, left > Clock::duration::zero() ? std::min<Clock::duration>(left, StopCheckInterval)
                                                           : Clock::duration(StopCheckInterval));
  }
}

void RequestPacer::leave(std::string_view host, int status, std::string_view retryAfter) {
  std::function<void()> report;
  {
    std::lock_guard lock(mutex_);
    if (auto it = underWay_.find(LowerAscii(host)); it != underWay_.end() && it->second > 0) {
      --it->second;
    }
    if (status == 429 || status == 503) {
      const int seconds = retryAfterSeconds(retryAfter);
      report = slowDown("HTTP " + std::to_string(status),
                        seconds >= 0 ? std::chrono::seconds(seconds) : DefaultPause);
    } else if (status > 0 && status < 500 && slowed_ && now_() >= pauseUntil_ &&
               ++normalAnswers_ >= NormalAnswersToRecover) {
      slowed_ = false;
      if (auto listener = listener_) {
        report = [listener] { listener(PacingEvent{PacingEvent::Kind::Recovered, {}, {}}); };
      }
    }
  }
  changed_.notify_all();
  if (report) report();
}

void RequestPacer::blockPageMet(std::string host) {
  std::function<void()> report;
  {
    std::lock_guard lock(mutex_);
    report = slowDown(std::move(host), DefaultPause);
  }
  changed_.notify_all();
  if (report) report();
}

RequestPacer& sharedPacer() {
  static RequestPacer shared;
  return shared;
}

void startRun(const std::vector<std::string>& pageHosts, int pageHostAtOnce, std::string blockHost,
              std::function<void(const PacingEvent&)> listener) {
  sharedPacer().startRun(pageHosts, pageHostAtOnce, std::move(blockHost), std::move(listener));
}

bool enter(std::string_view host, const std::stop_token& cancel) { return sharedPacer().enter(host, cancel); }

void leave(std::string_view host, int status, std::string_view retryAfter) {
  sharedPacer().leave(host, status, retryAfter);
}

void blockPageMet(std::string host) { sharedPacer().blockPageMet(std::move(host)); }

int retryAfterSeconds(std::string_view value) {
  const std::string text = Trim(std::string(value));
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  return std::stoi(text);
}

}  // namespace kestrune::pacing
