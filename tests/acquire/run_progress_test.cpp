#include "acquire/run_progress.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

TEST(RunProgressTest, TimeLeftFollowsTheRateSoFar) {
  struct Case {
    int total;
    int done;
    std::chrono::steady_clock::duration running;
    std::optional<std::int64_t> left;
    int resumed = 0;  // of `done`, taken from an earlier run's journal
  };
  const Case cases[] = {
      {1000, 0, 60s, std::nullopt},  // nothing done yet: no rate to go by
      {1000, 312, 78s, 172},         // 0.25 s an item, 688 items left
      {3, 1, 10s, 20},
      {3, 2, 1s, 1},                 // half a second rounds up
      {100, 99, 1s, 1},              // a hundredth of a second too
      {1000, 999, 999s, 1},
      {1000, 10, 3600s, 356400},     // hours
      {5, 5, 10s, std::nullopt},     // none left
      {0, 0, 0s, std::nullopt},
      {10, 1, 0s, 0},
      // A continued run: 8 of 40 came from the journal in no time; the 2 done since took 10 s,
      // so the 30 left take 150 s, not the 30 s that counting all 10 would say.
      {40, 10, 10s, 150, 8},
      {40, 8, 10s, std::nullopt, 8},  // nothing done by this run yet
  };
  for (const Case& c : cases) {
    RunProgress progress;
    progress.totalItems = c.total;
    progress.itemsDone = c.done;
    progress.running = c.running;
    progress.itemsResumed = c.resumed;
    EXPECT_EQ(secondsLeft(progress), c.left) << c.done << "/" << c.total;
  }
}

TEST(RunProgressTest, RunningTimeLeavesPausesOut) {
  const auto start = RunningTime::Clock::time_point{} + 1000s;
  RunningTime time(start);
  EXPECT_EQ(time.elapsed(start + 10s), 10s);

  time.pause(start + 10s);
  time.pause(start + 20s);  // a second pause changes nothing
  EXPECT_EQ(time.elapsed(start + 100s), 10s);
  time.resume(start + 100s);
  EXPECT_EQ(time.elapsed(start + 105s), 15s);
  time.resume(start + 110s);  // not paused: nothing to take off
  EXPECT_EQ(time.elapsed(start + 110s), 20s);

  time.pause(start + 110s);
  time.resume(start + 130s);
  EXPECT_EQ(time.elapsed(start + 140s), 30s);
}

}  // namespace
}  // namespace kestrune
