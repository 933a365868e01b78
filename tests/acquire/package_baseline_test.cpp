// Packages of both kinds from seeded random items of the demo market, under each combination of
// the settings that steer SKUs, and from the fixture shop, written in a form two runs can compare:
// rows sorted (workers finish items in any order), the run's folder, clock-made picture names,
// description picture names (made from the market's address), the market's port and drawn custom
// ids masked. A change to how items become rows runs this before and after and
// compares the two sets byte for byte.
// KESTRUNE_PACKAGES_OUT names the folder the packages go to; KESTRUNE_PACKAGES_BASELINE, when
// set, a folder of earlier packages each must equal. Without KESTRUNE_PACKAGES_OUT the test is
// skipped: it runs thousands of items and guards a restructuring, not a behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "acquire/generation_controller.h"
#include "acquire/windowless_front_end.h"
#include "base/encoding.h"
#include "base/operation_log.h"
#include "base/text.h"
#include "support/business_package_reader.h"
#include "support/comparable_package.h"
#include "tools/demo-market/market.h"
#include "tools/demo-market/random_items.h"
#include "web/fetch.h"

namespace kestrune {
namespace {


std::string environmentText(const char* name) {
  const char* text = std::getenv(name);
  return text ? text : "";
}

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PackageBaseline : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = environmentText("KESTRUNE_PACKAGES_OUT");
    baseline_ = environmentText("KESTRUNE_PACKAGES_BASELINE");
    if (out_.empty()) GTEST_SKIP() << "KESTRUNE_PACKAGES_OUT is not set";
    std::filesystem::create_directories(out_);
    root_ = std::filesystem::temp_directory_path() / "kestrune-package-baseline";
    std::filesystem::remove_all(root_);
    market_.start();
  }
  void TearDown() override {
    market_.stop();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Runs `list` into a package named `name` and keeps its comparable text (and the items'
  // outcomes) in the out folder, compared with the baseline's when there is one.
  void runAndKeep(const std::string& name, ItemList& list, const Settings& settings, OutputKind kind) {
    SCOPED_TRACE(name);
    const std::string kept = testing::runToComparablePackage(market_, root_ / name, list, settings, kind);
    ASSERT_FALSE(kept.empty()) << "the run did not end";

    const std::filesystem::path file = std::filesystem::path(out_) / (name + ".txt");
    std::ofstream(file, std::ios::binary) << kept;
    if (baseline_.empty()) return;
    const std::string earlier = readBytes(std::filesystem::path(baseline_) / (name + ".txt"));
    if (earlier == kept) return;
    std::size_t differ = 0;
    while (differ < earlier.size() && differ < kept.size() && earlier[differ] == kept[differ]) ++differ;
    const std::size_t from = differ < 200 ? 0 : differ - 200;
    ADD_FAILURE() << name << " differs from the baseline at byte " << differ << "\nbaseline: "
                  << earlier.substr(from, 400) << "\nnow:      " << kept.substr(from, 400);
  }

  std::string out_;
  std::string baseline_;
  std::filesystem::path root_;
  demo::DemoMarket market_;
};

TEST_F(PackageBaseline, RandomItemsUnderEachSkuSetting) {
  const char* countText = std::getenv("KESTRUNE_PACKAGES_ITEMS");
  const std::uint32_t count = countText ? static_cast<std::uint32_t>(std::strtoul(countText, nullptr, 10)) : 200;
  constexpr std::uint32_t seed = 34034;
  const std::string shipped = Settings{}.attributeMappingList;
  const std::string withValues = shipped + "XXXL==XL\r\n均码==M\r\n4XL==\r\n酒红==红色\r\n";
  const struct {
    const char* name;
    std::string mappingList;
  } mappings[] = {{"empty", ""}, {"shipped", shipped}, {"values", withValues}};

  for (const OutputKind kind : {OutputKind::TaobaoAssistant, OutputKind::BusinessAssistant}) {
    for (const auto& mapping : mappings) {
      for (const bool toStandard : {false, true}) {
        ItemList list;
        for (std::uint32_t n = 0; n < count; ++n) {
          const std::string id = demo::randomItemId(seed + n);
          list.appendRow("随机" + id, "", "https://detail/" + id, id);
        }
        Settings settings;
        settings.attributeMappingList = mapping.mappingList;
        settings.customSalePropsToStandard = toStandard;
        runAndKeep(std::string(kind == OutputKind::TaobaoAssistant ? "taobao-" : "business-") +
                       mapping.name + (toStandard ? "-standard" : "-custom"),
                   list, settings, kind);
      }
    }
  }
}

TEST_F(PackageBaseline, FixtureShop) {
  const std::vector<std::string> ids{"520000000001", "520000000002", "520000000003", "520000000004",
                                     "520000000007", "520000000010", "520000000011", "599999999999"};
  const struct {
    const char* name;
    LinkMode mode;
  } modes[] = {{"remove", LinkMode::RemoveLinks}, {"keep", LinkMode::KeepLinks},
               {"replace", LinkMode::ReplaceLinks}};
  for (const OutputKind kind : {OutputKind::TaobaoAssistant, OutputKind::BusinessAssistant}) {
    for (const auto& mode : modes) {
      ItemList list;
      for (const std::string& id : ids) {
        list.appendRow("宝贝" + id, "", "https://detail/" + id, id);
      }
      Settings settings;
      settings.downloadDescriptionPictures = true;
      settings.linkMode = mode.mode;
      settings.replacementLink = "https://shop.example/";
      runAndKeep(std::string(kind == OutputKind::TaobaoAssistant ? "fixture-taobao-" : "fixture-business-") +
                     mode.name,
                 list, settings, kind);
    }
  }
}

}  // namespace
}  // namespace kestrune
