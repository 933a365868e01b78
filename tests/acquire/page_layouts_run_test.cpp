// Whole runs over the demo market serving its detail pages in each layout the marketplace has
// served: the same items make the same package, row for row, in either package kind, whichever
// layout their pages come in (and in a mix of the three).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/comparable_package.h"
#include "tools/demo-market/market.h"
#include "tools/demo-market/random_items.h"

namespace kestrune {
namespace {


class PageLayoutsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("kestrune-layouts-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    market_.start();
  }
  void TearDown() override {
    market_.stop();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The package of `ids` with the pages in `layout`, comparable, and each item's outcome.
  std::string run(const std::vector<std::string>& ids, demo::DetailLayout layout, OutputKind kind,
                  const Settings& settings) {
    market_.setDetailLayout(layout);
    const std::string name = std::string(demo::detailLayoutName(layout)) + "-" + std::to_string(++runs_);
    ItemList list;
    for (const std::string& id : ids) list.appendRow("宝贝" + id, "", "https://detail/" + id, id);
    const std::string kept = testing::runToComparablePackage(market_, root_ / name, list, settings, kind);
    EXPECT_FALSE(kept.empty()) << "the run did not end";
    packaged_ += static_cast<int>(std::ranges::count_if(SplitText(kept, "\n"), [](const std::string& line) {
      return line.find(" packaged 1 ") != std::string::npos;
    }));
    return kept;
  }

  // Asserts every layout gives what the classic one gives, line by line for a readable failure.
  void expectSamePackages(const std::vector<std::string>& ids, OutputKind kind, const Settings& settings) {
    packaged_ = 0;
    const std::string classic = run(ids, demo::DetailLayout::Classic, kind, settings);
    EXPECT_GT(packaged_, 0);
    for (const demo::DetailLayout layout :
         {demo::DetailLayout::Component, demo::DetailLayout::Current, demo::DetailLayout::Mixed}) {
      SCOPED_TRACE(demo::detailLayoutName(layout));
      const std::string other = run(ids, layout, kind, settings);
      if (other == classic) continue;
      // The first line that differs, whole.
      const std::vector<std::string> classicLines = SplitText(classic, "\n");
      const std::vector<std::string> otherLines = SplitText(other, "\n");
      std::size_t line = 0;
      while (line < classicLines.size() && line < otherLines.size() && classicLines[line] == otherLines[line]) ++line;
      ADD_FAILURE() << "line " << line << " differs\nclassic: "
                    << (line < classicLines.size() ? classicLines[line] : "(none)")
                    << "\nthis:    " << (line < otherLines.size() ? otherLines[line] : "(none)");
    }
  }

  std::filesystem::path root_;
  demo::DemoMarket market_;
  int runs_ = 0;
  int packaged_ = 0;
};

const std::vector<std::string> FixtureShop{"520000000001", "520000000002", "520000000003", "520000000004",
                                           "520000000005", "520000000006", "520000000007", "520000000008",
                                           "520000000009", "520000000010", "520000000011", "520000000012"};

TEST_F(PageLayoutsRun, TheFixtureShopGivesOnePackageInEveryLayout) {
  Settings settings;
  settings.downloadDescriptionPictures = true;
  for (const OutputKind kind : {OutputKind::TaobaoAssistant, OutputKind::BusinessAssistant}) {
    SCOPED_TRACE(kind == OutputKind::TaobaoAssistant ? "Taobao Assistant" : "Business Assistant");
    expectSamePackages(FixtureShop, kind, settings);
  }
}

TEST_F(PageLayoutsRun, RandomItemsGiveOnePackageInEveryLayout) {
  constexpr std::uint32_t seed = 44044;
  std::cout << "random items from seed " << seed << "\n";
  std::vector<std::string> ids;
  for (std::uint32_t n = 0; n < 40; ++n) ids.push_back(demo::randomItemId(seed + n));
  Settings settings;
  settings.attributeMappingList = Settings{}.attributeMappingList + "XXXL==XL\r\n均码==M\r\n";
  expectSamePackages(ids, OutputKind::TaobaoAssistant, settings);
}

}  // namespace
}  // namespace kestrune
