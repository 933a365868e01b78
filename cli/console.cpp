#include "cli/console.h"

#include <csignal>
#include <iostream>
#include <mutex>


namespace kestrune::cli {

namespace {

volatile std::sig_atomic_t interruptSeen = 0;

// Log lines come from the workers, notices from the main thread: one lock keeps every line whole.
std::mutex& standardErrorLock() {
  static std::mutex lock;
  return lock;
}

// Page text reaches the log (titles, names): control characters in it would drive the terminal
// (retitle the window, clear the screen), so every one of them but the line end is shown as "?".
// C1 controls (U+0080 to U+009F) count too; some terminals take them as escapes.
std::string terminalSafe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' || (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      safe.push_back(text[i]);
    } else if (byte < 0x20 || byte == 0x7F) {
      safe.push_back('?');
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      safe.push_back('?');
      ++i;
    } else {
      safe.push_back(text[i]);
    }
  }
  return safe;
}

void writeLine(std::string_view text) {
  std::string line = terminalSafe(text);
  line.push_back('\n');
  std::lock_guard lock(standardErrorLock());
  std::cerr << line << std::flush;
}

extern "C" void onInterrupt(int signalNumber) {
  interruptSeen = 1;
  // The run stops within moments; a second Ctrl-C is for when it does not.
  std::signal(signalNumber, SIG_DFL);
}

}  // namespace

int fail(int status, std::string_view message) {
  tell(message);
  return status;
}

void tell(std::string_view message) { writeLine("kestrune-cli: " + std::string(message)); }

void StandardErrorLog::writeLogLine(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  writeLine(std::move(line));
}

void watchForInterrupt() {
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
}

bool interrupted() { return interruptSeen != 0; }

}  // namespace kestrune::cli
