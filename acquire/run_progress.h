// How far a generation run has come while it goes on: items done of the total, successes and
// failures, whether it is paused, and the time left at the rate so far. Front ends poll it from
// the controller a few times a second (the workers never wait for them) and choose the words.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kestrune {

struct RunProgress {
  int totalItems = 0;
  int itemsDone = 0;  // packaged or failed
  int successCount = 0;
  int failureCount = 0;
  // Items taken as done from an earlier run's journal (counted in itemsDone): they took no time,
  // so the rate leaves them out.
  int itemsResumed = 0;
  // Items so far with a finding of the import checks, and packaged items that left SKUs out
  // (FindingCounts).
  int itemsWithFindings = 0;
  int itemsWithSkusLeftOut = 0;
  bool paused = false;
  // Time the run has spent running so far, its pauses left out.
  std::chrono::steady_clock::duration running{};
};

// Seconds left at the rate so far (items this run has done per second running), rounded up to
// whole seconds; nullopt until this run has done an item, and once none is left.
std::optional<std::int64_t> secondsLeft(const RunProgress& progress);

// The time a run spends running: a stopwatch that stops while the run is paused, so that a long
// pause does not make the estimate of the time left grow. Any thread.
class RunningTime {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RunningTime(Clock::time_point start) : start_(start) {}
  void pause(Clock::time_point at);
  void resume(Clock::time_point at);
  Clock::duration elapsed(Clock::time_point now) const;

 private:
  mutable std::mutex mutex_;
  Clock::time_point start_;
  Clock::duration pausedFor_{};
  std::optional<Clock::time_point> pausedAt_;
};

}  // namespace kestrune
