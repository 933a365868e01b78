// The demo: the local demo market (tools/demo-market) started as a program of its own for a home
// made for the demo, so that a new user sees the tool work without an account and without
// touching the user's own home. Both front ends start it here; what they do with its shop is
// theirs. The market ends with this object, and by itself when the program that started it dies.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/platform_process.h"

namespace kestrune {

class RunningDemoMarket {
 public:
  // Starts the market program for `home`, which it points at itself (options/endpoints.ini), and
  // waits until it serves. The error names what failed.
  static std::expected<std::unique_ptr<RunningDemoMarket>, std::string> start(
      const std::filesystem::path& home);
  // The same for a new home in the system's temporary folder, which goes with the market.
  static std::expected<std::unique_ptr<RunningDemoMarket>, std::string> startInNewHome();
  RunningDemoMarket(const RunningDemoMarket&) = delete;
  RunningDemoMarket& operator=(const RunningDemoMarket&) = delete;
  // Ends the market (it sees its input close) and waits for it.
  ~RunningDemoMarket();

  const std::filesystem::path& home() const { return home_; }
  // The demo shop's home page and one of its item pages.
  const std::string& shopAddress() const { return shopAddress_; }
  const std::string& itemAddress() const { return itemAddress_; }
  const std::string& listAddress() const { return listAddress_; }
  std::int64_t processId() const { return market_->processId(); }

 private:
  RunningDemoMarket() = default;

  std::unique_ptr<ChildProgram> market_;
  std::filesystem::path home_;
  bool ownsHome_ = false;
  std::string shopAddress_;
  std::string itemAddress_;
  std::string listAddress_;
};

// Why `home` may not be the demo's home, or empty when it may: the market points a home at
// itself (options/endpoints.ini), which a home in real use must never suffer. A folder that does
// not exist yet, holds neither settings nor endpoints, or was a demo's home before may be used.
std::string whyNotADemoHome(const std::filesystem::path& home);

// The demo market program: KESTRUNE_DEMO_MARKET when set, else the one beside this program, else
// the one the build made.
std::filesystem::path demoMarketProgram();

// A new, empty folder in the system's temporary folder, named `stem` and a part nobody can guess.
std::expected<std::filesystem::path, std::string> newTemporaryFolder(std::string_view stem);

}  // namespace kestrune
