/*
 * Estimates the seconds left from a progress snapshot, and keeps a pausable stopwatch whose
 * finished pauses, recorded under a lock, are subtracted from the elapsed time.
 */
#include "acquire/run_progress.h"

namespace kestrune {

std::optional<std::int64_t> secondsLeft(const RunProgress& progress) {
  const int left = progress.totalItems - progress.itemsDone;
  // Resumed items took no time here, so they leave the rate: 10 total, 4 done, 1 resumed and 6000
  // ms running give 6000*6/3 = 12000 ms, so 12 seconds.
  const int doneHere = progress.itemsDone - progress.itemsResumed;
  if (doneHere <= 0 || left <= 0) return std::nullopt;
  const std::int64_t milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(progress.running).count();
  // Rounded up: while an item is left, some time is.
  return (milliseconds * left / doneHere + 999) / 1000;
}

void RunningTime::pause(Clock::time_point at) {
  std::lock_guard lock(mutex_);
  // A second pause keeps the first pause's time.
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
