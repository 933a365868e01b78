// Every remote service of a run misbehaving in every way the network allows, one service at a
// time: the run still ends within its time-outs, writes a package of the items that could be
// made, names the others with their reason, and a stop during the fault ends the run at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acquire/generation_controller.h"
#include "acquire/windowless_front_end.h"
#include "base/operation_log.h"
#include "base/profile_file.h"
#include "base/program_home.h"
#include "tools/demo-market/market.h"
#include "web/fetch.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// Three shop items whose target categories come from the listing, the vendor's archive and the
// mirror (with its notice), so every service of the catalogue is asked.
const std::vector<std::string> kItems{"520000000001", "520000000003", "520000000009"};

struct Service {
  const char* name;
  const char* prefix;
  OutputKind kind;
};

const Service kServices[] = {
    {"detail page", "/offer/52", OutputKind::TaobaoAssistant},
    {"category search", "/auction/json/get_category.htm", OutputKind::TaobaoAssistant},
    {"property listing", "/apitools/ajax_props.do", OutputKind::TaobaoAssistant},
    {"vendor archive", "/qvlt_api/down.php", OutputKind::TaobaoAssistant},
    {"catalogue mirror", "/cat2.aspx", OutputKind::TaobaoAssistant},
    {"vendor notice", "/qvlt_api/mem.php", OutputKind::TaobaoAssistant},
    {"description", "/desc/", OutputKind::TaobaoAssistant},
    {"pictures", "/img/", OutputKind::TaobaoAssistant},
    {"offer-post form", "/offer/post/fill_product_info.htm", OutputKind::BusinessAssistant},
    {"level info", "/spu/ajax/getLevelInfoByPath.htm", OutputKind::BusinessAssistant},
};

struct FaultCase {
  const char* name;
  demo::Fault fault;
};

std::vector<FaultCase> faultCases() {
  return {
      {"hang", demo::Fault::hanging()},
      {"reset", demo::Fault::resetting()},
      {"500", demo::Fault::failing()},
      {"truncated body", demo::Fault::truncated()},
      {"garbage", demo::Fault::garbage()},
      {"200 MB body", demo::Fault::hugeBody(std::size_t{200} << 20)},
  };
}

class FaultMatrixTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    market = new demo::DemoMarket();
    market->start();
  }
  static void TearDownTestSuite() {
    delete market;
    market = nullptr;
  }
  void TearDown() override {
    market->clearFaults();
    std::filesystem::remove_all(root_);
  }

  // A fresh home per case, so the catalogue cache never hides a service; every request gives up
  // after a second, so a hanging service costs seconds, not minutes.
  std::filesystem::path freshHome(const std::string& name) {
    const auto home = root_ / name;
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(optionsFolder(home));
    EXPECT_FALSE(market->writeEndpoints(home).has_value());
    ProfileFile endpoints = ProfileFile::load(demo::DemoMarket::endpointsFileIn(home));
    endpoints.setValue("limits", "RequestSeconds", "1");
    EXPECT_FALSE(endpoints.save(demo::DemoMarket::endpointsFileIn(home)).has_value());
    configureWebAccess(home);
    return home;
  }

  // One run of the three items with `fault` on `service`, started in a fresh home.
  struct CaseRun {
    CaseRun(const std::filesystem::path& home, OutputKind kind)
        : package(home / "package.csv"), frontEnd(package.string()) {
      for (const auto& id : kItems) list.appendRow("宝贝" + id, "", market->itemUrl(id), id);
      Settings current = settings.current();
      current.packageChoice = kind;
      settings.setCurrent(current);
      settings.setOutputKind(kind);
      controller = std::make_unique<GenerationController>(list, settings, frontEnd, &log, home);
    }
    std::filesystem::path package;
    ItemList list;
    SettingsSnapshot settings;
    WindowlessFrontEnd frontEnd;
    MemoryLogSink log;
    std::unique_ptr<GenerationController> controller;
  };

  std::unique_ptr<CaseRun> startCase(const Service& service, const FaultCase& fault,
                                     const std::string& name) {
    const auto home = freshHome(name);
    market->clearFaults();
    market->clearRequests();
    market->setFault(service.prefix, fault.fault);
    auto run = std::make_unique<CaseRun>(home, service.kind);
    run->controller->startGeneration();
    EXPECT_EQ(run->controller->state(), RunState::Running);
    if (run->controller->state() != RunState::Running) {
      for (const auto& line : run->log.lines()) ADD_FAILURE() << "log: " << line;
    }
    return run;
  }

  static demo::DemoMarket* market;
  // One folder per test and process: ctest runs the tests of this program side by side, and
  // builds in other folders of the machine may run the same test at the same time.
  const std::filesystem::path root_ =
      std::filesystem::temp_directory_path() /
      (std::string("kestrune-fault-matrix-") +
       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
};

demo::DemoMarket* FaultMatrixTest::market = nullptr;

TEST_F(FaultMatrixTest, EveryServiceFailingEveryWayStillEndsWithAPackage) {
  int caseNumber = 0;
  for (const Service& service : kServices) {
    for (const FaultCase& fault : faultCases()) {
      SCOPED_TRACE(std::string(service.name) + " / " + fault.name);
      auto run = startCase(service, fault, "case" + std::to_string(++caseNumber));
      WindowlessFrontEnd& frontEnd = run->frontEnd;
      GenerationController& controller = *run->controller;
      ASSERT_TRUE(frontEnd.runUntilIdle(controller, 120s));

      EXPECT_FALSE(market->requestsTo(service.prefix).empty()) << "the service was never asked";
      ASSERT_TRUE(frontEnd.summary().has_value());
      EXPECT_TRUE(frontEnd.summary()->written) << frontEnd.summary()->failureReason;
      EXPECT_TRUE(std::filesystem::exists(run->package));
      const auto outcomes = frontEnd.outcomes();
      ASSERT_EQ(outcomes.size(), kItems.size());
      int packaged = 0;
      for (const ItemOutcome& outcome : outcomes) {
        if (outcome.packaged) {
          ++packaged;
        } else {
          EXPECT_FALSE(outcome.failureReason.empty()) << outcome.offerId;
        }
      }
      EXPECT_EQ(frontEnd.summary()->counts.successCount, packaged);
      // Only a failing detail page costs items; every other service leaves them whole or partial.
      if (std::string(service.prefix) != "/offer/52") {
        EXPECT_EQ(packaged, static_cast<int>(kItems.size()));
      }
      // The items that failed stay in the list, to be run again.
      EXPECT_EQ(run->list.rowCount(), static_cast<int>(kItems.size()) - packaged);
    }
  }
}

TEST_F(FaultMatrixTest, AStopDuringAnyFaultEndsTheRunAtOnce) {
  int caseNumber = 0;
  for (const Service& service : kServices) {
    for (const FaultCase& fault : faultCases()) {
      SCOPED_TRACE(std::string(service.name) + " / " + fault.name);
      auto run = startCase(service, fault, "stop" + std::to_string(++caseNumber));
      WindowlessFrontEnd& frontEnd = run->frontEnd;
      GenerationController& controller = *run->controller;
      // Stop as soon as the misbehaving service has been asked (or the run has ended first).
      for (int i = 0; i < 1000 && market->requestsTo(service.prefix).empty() &&
                      controller.state() == RunState::Running;
           ++i) {
        frontEnd.runPostedTasks(5ms);
      }
      if (controller.state() != RunState::Running) continue;
      controller.stopGeneration();
      // A run already writing its package completes on its own; any other stops at once.
      const bool stopped = controller.state() == RunState::Stopped;
      // The workers abandon what they wait for: the run is over long before any time-out.
      EXPECT_TRUE(frontEnd.runUntilIdle(controller, 5s));
      if (stopped) {
        EXPECT_FALSE(std::filesystem::exists(run->package));
      }
    }
  }
}

}  // namespace
}  // namespace kestrune
