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

void writeLine(std::string line) {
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
