// Many random items of the demo market through whole runs, under each combination of the two
// settings that steer SKUs (the mapping list and 自定义值转标准值): every row keeps the SKU rules.
// The base seed is printed; KESTRUNE_SKU_SEED and KESTRUNE_SKU_ITEMS replay a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>

#include "acquire/generation_controller.h"
#include "acquire/windowless_front_end.h"
#include "base/encoding.h"
#include "base/operation_log.h"
#include "support/sku_rules.h"
#include "support/taobao_csv_reader.h"
#include "tools/demo-market/catalogue_services.h"
#include "tools/demo-market/market.h"
#include "tools/demo-market/random_items.h"
#include "web/endpoints.h"
#include "web/fetch.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

struct Combination {
  const char* name;
  std::string mappingList;
  bool toStandard;
  // Without the colour line, a colour named 颜色 is no sale property: about half the items lose
  // their colour SKUs (named in the log). The bound keeps the rules from holding by emptiness.
  int mostLeftOutPercent;
  // "销售属性对应不上时：只复制对应上的规格": an item copies with the SKUs that matched.
  bool partialSkus = false;
};

std::ostream& operator<<(std::ostream& out, const Combination& combination) {
  return out << combination.name << (combination.toStandard ? " with" : " without")
             << " standard values" << (combination.partialSkus ? ", copying the SKUs that matched" : "");
}

std::uint32_t environmentNumber(const char* name, std::uint32_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10))
                                          : fallback;
}

class SkuRules : public ::testing::TestWithParam<Combination> {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("kestrune-sku-rules-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "home" / "options");
    market_.start();
    ASSERT_FALSE(market_.writeEndpoints(root_ / "home").has_value());
    configureWebAccess(root_ / "home");
  }
  void TearDown() override {
    market_.stop();
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path root_;
  demo::DemoMarket market_;
};

TEST_P(SkuRules, HoldOnEveryRowOfRandomItems) {
  const Combination& combination = GetParam();
  const std::uint32_t seed =
      environmentNumber("KESTRUNE_SKU_SEED", std::random_device{}() % demo::RandomSeedLimit);
  const std::uint32_t count = environmentNumber("KESTRUNE_SKU_ITEMS", 300);
  std::cout << "SKU rules, " << combination << ": " << count << " items from seed " << seed
            << " (KESTRUNE_SKU_SEED=" << seed << " KESTRUNE_SKU_ITEMS=" << count << " replays them)\n";

  ItemList list;
  std::map<std::string, std::uint32_t> seeds;  // by offer id
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t itemSeed = (seed + n) % demo::RandomSeedLimit;
    const std::string id = demo::randomItemId(itemSeed);
    if (!seeds.emplace(id, itemSeed).second) continue;
    list.appendRow("随机" + id, "", "https://detail/" + id, id);
  }
  SettingsSnapshot settings;
  settings.update([&](Settings& s) {
    s.attributeMappingList = combination.mappingList;
    s.customSalePropsToStandard = combination.toStandard;
    s.partialSkus = combination.partialSkus;
  });
  const std::filesystem::path package = root_ / "random.csv";
  WindowlessFrontEnd frontEnd(package.string());
  MemoryLogSink log;
  {
    GenerationController controller(list, settings, frontEnd, &log, root_ / "home");
    controller.startGeneration();
    ASSERT_TRUE(frontEnd.runUntilIdle(controller, 240s));
  }

  std::ifstream in(package, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto rows = testing::ReadCsv(GbkToUtf8(bytes));
  ASSERT_TRUE(rows.has_value());
  // An item that would lose a SKU at a price no written SKU has fails, naming how many (unless
  // the user copies what matched); every other has a row, which the rules below check: its price
  // within its SKUs' prices, never below a SKU the page sells.
  std::size_t packaged = 0;
  for (const ItemOutcome& outcome : frontEnd.outcomes()) {
    if (outcome.packaged) {
      ++packaged;
      continue;
    }
    EXPECT_FALSE(combination.partialSkus) << outcome.offerId << ": " << outcome.failureReason;
    EXPECT_NE(outcome.failureReason.find(std::to_string(outcome.skusLeftOut) + " 个销售属性组合写不进数据包"),
              std::string::npos)
        << outcome.failureReason;
    EXPECT_GT(outcome.skusLeftOut, 0) << outcome.offerId;
  }
  ASSERT_EQ(frontEnd.outcomes().size(), seeds.size());
  ASSERT_EQ(rows->size(), 3 + packaged);

  std::map<std::string, ItemOutcome> outcomes;
  for (const ItemOutcome& outcome : frontEnd.outcomes()) outcomes[outcome.offerId] = outcome;
  std::map<std::string, std::string> catalogues;  // by category id
  int failing = 0;
  std::size_t skus = 0;
  std::size_t leftOut = 0;
  for (std::size_t r = 3; r < rows->size(); ++r) {
    const testing::CsvRecord& row = (*rows)[r];
    ASSERT_EQ(row.size(), 49u);
    const std::string& id = row[36];
    ASSERT_TRUE(seeds.contains(id)) << id;
    const demo::RandomItem item = demo::randomItem(seeds.at(id));
    const ItemOutcome& outcome = outcomes.at(id);
    testing::SkuRowFacts facts;
    facts.row = &row;
    if (!catalogues.contains(row[1])) catalogues[row[1]] = demo::catalogueJson(row[1]);
    facts.catalogue = catalogues.at(row[1]);
    facts.mappingList = combination.mappingList;
    facts.skusLeftOut = outcome.skusLeftOut;
    facts.partialSkus = combination.partialSkus;
    const std::string marker = " 第：" + std::to_string(outcome.itemNumber) + "/" +
                               std::to_string(seeds.size()) + " 个宝贝 销售属性组合";
    for (const std::string& line : log.lines()) {
      if (line.find(marker) != std::string::npos) facts.leftOutLines.push_back(line);
    }
    skus += item.skus.size();
    leftOut += static_cast<std::size_t>(outcome.skusLeftOut);
    const std::vector<std::string> broken = testing::skuRuleViolations(item, facts);
    if (broken.empty()) continue;
    if (++failing > 10) continue;  // the first ten say enough
    std::string said;
    for (const std::string& rule : broken) said += "\n  " + rule;
    ADD_FAILURE() << "item seed " << item.seed << " (KESTRUNE_SKU_SEED=" << item.seed
                  << " KESTRUNE_SKU_ITEMS=1), " << combination << "\n  attributes " << item.attributes
                  << "\n  skuProps " << row[30] << "\n  cateProps " << row[21] << said;
  }
  EXPECT_EQ(failing, 0) << "items breaking a rule, of " << seeds.size();
  std::cout << "  " << skus << " SKUs, " << leftOut << " left out and named\n";
  // The rules hold trivially for an item whose SKUs all leave: most must stay.
  EXPECT_LT(leftOut * 100, skus * combination.mostLeftOutPercent) << "too many SKUs left out";
}

const std::string Shipped = Settings{}.attributeMappingList;
const std::string WithValues = Shipped + "XXXL==XL\r\n均码==M\r\n4XL==\r\n酒红==红色\r\n";

INSTANTIATE_TEST_SUITE_P(
    EachSetting, SkuRules,
    ::testing::Values(Combination{"an empty mapping list", "", false, 75},
                      Combination{"an empty mapping list", "", true, 75},
                      Combination{"the shipped mapping list", Shipped, false, 5},
                      Combination{"the shipped mapping list", Shipped, true, 5},
                      Combination{"value mappings", WithValues, false, 30},
                      Combination{"value mappings", WithValues, true, 30},
                      Combination{"an empty mapping list", "", false, 75, true},
                      Combination{"value mappings", WithValues, true, 30, true}),
    [](const ::testing::TestParamInfo<Combination>& info) {
      return std::string(info.param.toStandard ? "Standard" : "Custom") +
             (info.param.partialSkus ? "Partial" : "") + std::to_string(info.index / 2);
    });

}  // namespace
}  // namespace kestrune
