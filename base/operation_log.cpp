/*
 * Formats the stamp that begins each log line from a local time and hands stamped lines to a
 * LogSink, through its outcome entry point for Outcome lines; the memory sink guards its list with
 * a mutex.
 */
#include "base/operation_log.h"

#include <chrono>

#include "base/platform_environment.h"

namespace kestrune {

std::string LogStamp(const std::tm& localTime) {
  std::string stamp = std::to_string(localTime.tm_year + 1900) + "年" +
                      std::to_string(localTime.tm_mon + 1) + "月" + std::to_string(localTime.tm_mday) + "日";
  const int hour = localTime.tm_hour, minute = localTime.tm_min, second = localTime.tm_sec;
  // Parts are dropped from the right only: 7:00:05 still shows 7时0分5秒, while 14:00:00 gives just
  // 14时.
  if (second != 0) {
    stamp += std::to_string(hour) + "时" + std::to_string(minute) + "分" + std::to_string(second) + "秒";
  } else if (minute != 0) {
    stamp += std::to_string(hour) + "时" + std::to_string(minute) + "分";
  } else if (hour != 0) {
    stamp += std::to_string(hour) + "时";
  }
  return stamp;
}

void appendLogLine(LogSink* sink, std::string_view message, LogLineKind kind) {
  if (sink == nullptr) return;
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::string line = LogStamp(localTimeOf(now)) + std::string(message);
  if (kind == LogLineKind::Outcome) {
    sink->writeOutcomeLine(std::move(line));
  } else {
    sink->writeLogLine(std::move(line));
  }
}

void MemoryLogSink::writeLogLine(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> MemoryLogSink::lines() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can read it while other threads keep
  // writing.
  return lines_;
}

}  // namespace kestrune
