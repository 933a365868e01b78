// Every remote service of a run misbehaving in every way the network allows, one service at a
// time: the run still ends within its time-outs, writes a package of the items that could be
// made, names the others with their reason (an item whose row could not be imported is one of
// them, never a success), leaves no empty picture file, and a stop during the fault ends the run
// at once.
#include <gtest/gtest.h>

#include <algorithm>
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

// Which items a fault of the service costs.
enum class Lost {
  Some,  // the detail page: an item fails or not as the fault leaves its page
  None,  // another source stands in, or the row does without what the service gives
  All,   // the target category, or every main picture: no row of these items could be imported
  Mirrored,  // the item whose catalogue only the mirror has (…09)
};

struct Service {
  const char* name;
  const char* prefix;
  OutputKind kind;
  Lost lost;
  const char* reason;  // what the reason of each item lost says
};

const Service kServices[] = {
    {"detail page", "/offer/52", OutputKind::TaobaoAssistant, Lost::Some, ""},
    {"category search", "/auction/json/get_category.htm", OutputKind::TaobaoAssistant, Lost::All, "类目查询"},
    {"property listing", "/apitools/ajax_props.do", OutputKind::TaobaoAssistant, Lost::None, ""},
    {"vendor archive", "/qvlt_api/down.php", OutputKind::TaobaoAssistant, Lost::None, ""},
    {"catalogue mirror", "/cat2.aspx", OutputKind::TaobaoAssistant, Lost::Mirrored, "的属性没有读到"},
    {"vendor notice", "/qvlt_api/mem.php", OutputKind::TaobaoAssistant, Lost::None, ""},
    {"description", "/desc/", OutputKind::TaobaoAssistant, Lost::None, ""},
    {"pictures", "/img/", OutputKind::TaobaoAssistant, Lost::All, "主图一张也没有存下"},
    {"offer-post form", "/offer/post/fill_product_info.htm", OutputKind::BusinessAssistant, Lost::None, ""},
    {"level info", "/spu/ajax/getLevelInfoByPath.htm", OutputKind::BusinessAssistant, Lost::None, ""},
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
      std::vector<std::string> lost;
      for (const ItemOutcome& outcome : outcomes) {
        if (outcome.packaged) continue;
        lost.push_back(outcome.offerId);
        EXPECT_NE(outcome.failureReason.find(service.reason), std::string::npos)
            << outcome.offerId << ": " << outcome.failureReason;
      }
      std::ranges::sort(lost);
      const int packaged = static_cast<int>(kItems.size() - lost.size());
      EXPECT_EQ(frontEnd.summary()->counts.successCount, packaged);
      switch (service.lost) {
        case Lost::Some: break;
        case Lost::None: EXPECT_TRUE(lost.empty()); break;
        case Lost::All: EXPECT_EQ(lost, kItems); break;
        case Lost::Mirrored: EXPECT_EQ(lost, std::vector<std::string>{"520000000009"}); break;
      }
      // The completion names exactly those, and they stay in the list, to be run again.
      std::vector<std::string> named;
      for (const FailedItem& item : frontEnd.summary()->failedItems) named.push_back(item.offerId);
      std::ranges::sort(named);
      EXPECT_EQ(named, lost);
      EXPECT_EQ(run->list.rowCount(), static_cast<int>(lost.size()));
      // A file in the picture folder is a whole picture or absent.
      std::error_code ignored;
      for (auto entry = std::filesystem::recursive_directory_iterator(run->package.parent_path() / "package", ignored);
           entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        if (entry->is_regular_file()) {
          EXPECT_GT(entry->file_size(), 0u) << entry->path();
        }
      }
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
