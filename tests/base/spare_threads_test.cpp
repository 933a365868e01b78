#include "base/spare_threads.h"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <vector>

namespace kestrune {
namespace {

// A job never waits for another to end: jobs that each wait for all the others would otherwise
// never finish. Threads kept from a first round serve the second, and results and exceptions
// reach the futures.
TEST(SpareThreads, EveryJobStartsAtOnceAndGivesItsResult) {
  for (int round = 0; round < 2; ++round) {
    constexpr int Jobs = 12;
    std::latch allStarted(Jobs);
    std::vector<std::future<int>> results;
    for (int i = 0; i < Jobs; ++i) {
      results.push_back(startOnSpareThread([&allStarted, i] {
        allStarted.arrive_and_wait();
        return i * i;
      }));
    }
    for (int i = 0; i < Jobs; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * i);
  }
  std::future<void> failing = startOnSpareThread([] { throw std::runtime_error("no picture"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
}

}  // namespace
}  // namespace kestrune
