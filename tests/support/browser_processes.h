// The process table as the browser tests look at it: which live processes (zombies left out) name
// a folder, such as a browser profile, on their command line. Read from Linux's /proc; a system
// without it has none to show.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::testing {

inline std::vector<int> processesNaming(const std::string& text) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string statLine((std::istreambuf_iterator<char>(stat)), {});
    const auto close = statLine.rfind(')');
    if (close == std::string::npos || close + 2 >= statLine.size() || statLine[close + 2] == 'Z') continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string words((std::istreambuf_iterator<char>(cmdline)), {});
    if (words.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Waits up to `limit` for every process naming `text` to go; true when none is left.
inline bool noProcessNaming(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!processesNaming(text).empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace kestrune::testing
