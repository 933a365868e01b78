// What kestrune-cli puts on the terminal in place of the window: the operation log on standard
// error as the lines come, one-line notices for what the window would show in a message box, and
// Ctrl-C (or a polite kill) turned into a flag the commands poll, as "停止" does in the window.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/operation_log.h"

namespace kestrune::cli {

// Exit statuses of every command.
enum ExitStatus { Done = 0, NotDone = 1, BadInput = 2 };

// Prints "kestrune-cli: " + message on standard error and returns `status`.
int fail(int status, std::string_view message);
// Prints "kestrune-cli: " + message on standard error.
void tell(std::string_view message);

// Log lines on standard error, each on a line of its own (the CR LF becomes the terminal's
// line end). Lines from several threads never mix.
class StandardErrorLog : public LogSink {
 public:
  void writeLogLine(std::string line) override;
};

// Catches Ctrl-C and the termination request from now on; a second one ends the program at once.
void watchForInterrupt();
bool interrupted();

}  // namespace kestrune::cli
