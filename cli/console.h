// What kestrune-cli puts on the terminal in place of the window: the operation log on standard
// error as the lines come, one-line notices for what the window would show in a message box, a
// status line under the log on a terminal (the window's status bar), and Ctrl-C (or a polite
// kill) turned into a flag the commands poll, as "停止" does in the window.
#pragma once

#include <atomic>
#include <filesystem>
#include <stop_token>
#include <thread>
#include <string>
#include <string_view>

#include "base/operation_log.h"

namespace kestrune::cli {

// Exit statuses of every command. PartlyDone: the package was written without some of the items
// (generate), so that a script never takes a package for whole that is not.
enum ExitStatus { Done = 0, NotDone = 1, BadInput = 2, PartlyDone = 3 };

// Prints "kestrune-cli: " + message on standard error and returns `status`.
int fail(int status, std::string_view message);
// Prints "kestrune-cli: " + message on standard error.
void tell(std::string_view message);

// How much of the operation log to show: every line, or (--quiet) only the outcomes: the items
// and files that failed and how the work ended.
enum class LogDetail { Everything, OutcomesOnly };

// Log lines on standard error, each on a line of its own (the CR LF becomes the terminal's
// line end). Lines from several threads never mix.
class StandardErrorLog : public LogSink {
 public:
  explicit StandardErrorLog(LogDetail detail = LogDetail::Everything) : detail_(detail) {}
  void writeLogLine(std::string line) override;
  void writeOutcomeLine(std::string line) override;

 private:
  LogDetail detail_;
};

// The status line: one line at the bottom of the terminal that tells how far the work has come,
// redrawn under each new log line. Only a terminal gets one; on a pipe or file these do nothing,
// so scripts see no control characters.
void startStatusLine();
// Shows `text` (one short line) as the status; redrawn at most a few times a second, the latest
// text winning.
void showStatus(std::string_view text);
// Takes the status line away, before the last words of a command.
void clearStatusLine();

// The bytes that write `lines` (whole lines, each closed by '\n') on a terminal whose bottom
// line shows `shown` (empty when nothing), leaving `status` on the bottom line with the cursor
// after it: a carriage return and erase-to-end-of-line take the old status away first.
std::string statusLineFrame(std::string_view shown, std::string_view lines, std::string_view status);

// Catches Ctrl-C and the termination request from now on; a second one ends the program at once.
void watchForInterrupt();
bool interrupted();

// While it lives, Ctrl-C (watched from its start) asks `stop` to stop: for work that takes a stop
// token and runs on this thread.
class InterruptStops {
 public:
  explicit InterruptStops(std::stop_source& stop);
  ~InterruptStops();
  InterruptStops(const InterruptStops&) = delete;
  InterruptStops& operator=(const InterruptStops&) = delete;

 private:
  std::atomic<bool> finished_ = false;
  std::thread watcher_;
};

}  // namespace kestrune::cli
