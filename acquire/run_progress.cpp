#include "acquire/run_progress.h"

#include <cmath>

namespace kestrune {

std::optional<std::int64_t> secondsLeft(const RunProgress& progress) {
  const int left = progress.totalItems - progress.itemsDone;
  if (progress.itemsDone <= 0 || left <= 0) return std::nullopt;
  const double seconds = std::chrono::duration<double>(progress.running).count();
  return std::llround(seconds * left / progress.itemsDone);
}

void RunningTime::pause(Clock::time_point at) {
  std::lock_guard lock(mutex_);
  if (!pausedAt_) pausedAt_ = at;
}

void RunningTime::resume(Clock::time_point at) {
  std::lock_guard lock(mutex_);
  if (!pausedAt_) return;
  pausedFor_ += at - *pausedAt_;
  pausedAt_.reset();
}

RunningTime::Clock::duration RunningTime::elapsed(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  const Clock::time_point end = pausedAt_ ? *pausedAt_ : now;
  const Clock::duration running = end - start_ - pausedFor_;
  return running < Clock::duration::zero() ? Clock::duration::zero() : running;
}

}  // namespace kestrune
