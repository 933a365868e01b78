#include "cli/console.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>

#include "base/platform_console.h"

namespace kestrune::cli {

namespace {

volatile std::sig_atomic_t interruptSeen = 0;

// Log lines come from the workers, notices from the main thread: one lock keeps every line whole.
std::mutex& standardErrorLock() {
  static std::mutex lock;
  return lock;
}

// A terminal shows a few redraws a second as smooth; more would only cost the run's time.
constexpr auto StatusRedrawGap = std::chrono::milliseconds(250);

// Guarded by standardErrorLock.
struct StatusLine {
  bool enabled = false;
  std::string wanted;  // the latest text asked for
  std::string shown;   // what the terminal's bottom line shows now
  std::chrono::steady_clock::time_point drawnAt;
};

StatusLine& statusLine() {
  static StatusLine line;
  return line;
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

// Writes under the lock; `lines` go above the status line, which shows the wanted text afterwards.
void writeFrame(StatusLine& status, std::string_view lines) {
  if (!status.enabled) {
    std::cerr << lines << std::flush;
    return;
  }
  std::cerr << statusLineFrame(status.shown, lines, status.wanted) << std::flush;
  status.shown = status.wanted;
  status.drawnAt = std::chrono::steady_clock::now();
}

void writeLine(std::string_view text) {
  std::string line = terminalSafe(text);
  line.push_back('\n');
  std::lock_guard lock(standardErrorLock());
  writeFrame(statusLine(), line);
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
  if (detail_ == LogDetail::OutcomesOnly) return;
  writeOutcomeLine(std::move(line));
}

void StandardErrorLog::writeOutcomeLine(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  writeLine(std::move(line));
}

std::string statusLineFrame(std::string_view shown, std::string_view lines, std::string_view status) {
  if (lines.empty() && status == shown) return {};
  std::string frame = shown.empty() ? std::string() : std::string("\r\x1b[K");
  frame += lines;
  frame += status;
  return frame;
}

void startStatusLine() {
  const bool terminal = standardErrorIsTerminal();
  std::lock_guard lock(standardErrorLock());
  statusLine().enabled = terminal;
}

void showStatus(std::string_view text) {
  std::string safe = terminalSafe(text);
  std::replace(safe.begin(), safe.end(), '\n', ' ');
  std::replace(safe.begin(), safe.end(), '\r', ' ');
  std::lock_guard lock(standardErrorLock());
  StatusLine& status = statusLine();
  if (!status.enabled) return;
  status.wanted = std::move(safe);
  // A text held back now is drawn by the next call or under the next log line.
  if (std::chrono::steady_clock::now() - status.drawnAt < StatusRedrawGap) return;
  writeFrame(status, {});
}

void clearStatusLine() {
  std::lock_guard lock(standardErrorLock());
  StatusLine& status = statusLine();
  if (!status.enabled) return;
  status.wanted.clear();
  writeFrame(status, {});
}

void watchForInterrupt() {
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
}

bool interrupted() { return interruptSeen != 0; }

InterruptStops::InterruptStops(std::stop_source& stop) {
  watchForInterrupt();
  watcher_ = std::thread([this, stop]() mutable {
    while (!finished_) {
      if (interrupted()) {
        stop.request_stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

InterruptStops::~InterruptStops() {
  finished_ = true;
  watcher_.join();
}

}  // namespace kestrune::cli
