// The stage tests that talk to the demo market share this: a program home of the test's own
// whose endpoints point at a market started for the test, and a stage context of worker 1 over
// that home, with the run's catalogue lock and an operation log to look into.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "acquire/stage_context.h"
#include "base/operation_log.h"
#include "base/program_home.h"
#include "tools/demo-market/market.h"
#include "web/endpoints.h"
#include "web/fetch.h"

namespace kestrune::testing {

class MarketStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    home_ = std::filesystem::temp_directory_path() /
            (std::string("kestrune-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(optionsFolder(home_));
    market_.start();
    ASSERT_FALSE(market_.writeEndpoints(home_).has_value());
    configureWebAccess(home_);
    endpoints_ = loadEndpoints(home_);
    context_.workerNumber = 1;
    context_.totalItems = 1;
    context_.endpoints = &endpoints_;
    context_.home = home_;
    context_.cacheLock = &cacheLock_;
    context_.logSink = &log_;
  }
  void TearDown() override {
    market_.stop();
    std::filesystem::remove_all(home_);
  }

  bool logHas(std::string_view text) const {
    for (const auto& line : log_.lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::filesystem::path home_;
  demo::DemoMarket market_;
  Endpoints endpoints_;
  std::mutex cacheLock_;
  MemoryLogSink log_;
  StageContext context_;
};

}  // namespace kestrune::testing
