/*
 * Checks that LogStamp writes a date and time in Chinese units while dropping only trailing zero
 * parts, and that appendLogLine keeps lines from concurrent threads whole and in each thread's
 * order. The log test writes into a MemoryLogSink and reads its lines back after every thread has
 * joined.
 */
#include "base/operation_log.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestrune {
namespace {

TEST(LogStamp, LeavesOutTrailingZeroParts) {
  struct Case {
    int hour, minute, second;
    const char* stamp;
  };
  // Inner zeros stay, as in 0时0分5秒, and only zeros after the last non-zero part go. With all three
  // parts zero, only the date is left.
  const Case cases[] = {
      {7, 10, 44, "2016年9月22日7时10分44秒"}, {0, 0, 5, "2016年9月22日0时0分5秒"},
      {0, 0, 7, "2016年9月22日0时0分7秒"},     {7, 5, 0, "2016年9月22日7时5分"},
      {14, 0, 0, "2016年9月22日14时"},         {0, 0, 0, "2016年9月22日"},
      {0, 30, 0, "2016年9月22日0时30分"},      {23, 0, 9, "2016年9月22日23时0分9秒"},
  };
  for (const auto& c : cases) {
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, so 116 and 8 give the year and month
    // printed in the stamps.
    time.tm_year = 116;
    time.tm_mon = 8;
    time.tm_mday = 22;
    time.tm_hour = c.hour;
    time.tm_min = c.minute;
    time.tm_sec = c.second;
    EXPECT_EQ(LogStamp(time), c.stamp);
  }
}

TEST(OperationLog, LinesFromFiveThreadsStayWholeAndOrderedPerThread) {
  MemoryLogSink sink;
  std::vector<std::thread> threads;
  for (int worker = 1; worker <= 5; ++worker) {
    threads.emplace_back([&sink, worker] {
      for (int i = 0; i < 2000; ++i) {
        appendLogLine(&sink, "线程：" + std::to_string(worker) + " #" + std::to_string(i) + "\r\n");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto lines = sink.lines();
  // Five threads writing 2000 lines each give 10000 lines, so this also shows that no line was
  // lost or merged.
  ASSERT_EQ(lines.size(), 10000u);
  // Indexed by worker number 1 to 5, so slot 0 is unused.
  int next[6] = {};
  for (const auto& line : lines) {
    auto at = line.find("线程：");
    ASSERT_NE(at, std::string::npos);
    // Reading a single digit works only because worker numbers stay below 10.
    int worker = line[at + std::string("线程：").size()] - '0';
    // Each worker's counters must appear as 0, 1, 2… in turn, which proves per-thread order is
    // kept across the interleaving.
    EXPECT_EQ(line.substr(line.find('#')), "#" + std::to_string(next[worker]++) + "\r\n");
  }
}

}  // namespace
}  // namespace kestrune
