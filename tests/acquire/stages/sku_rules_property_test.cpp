// The SKU rules as a property of the stages over items RapidCheck draws: the page of a random
// dress goes through prices, attributes and property matching under drawn settings, and its
// package row keeps every rule. A failing item shrinks to a small one; RapidCheck prints the
// seed that replays it (RC_PARAMS="replay=...").
#include <gtest/gtest.h>

#include <regex>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <regex>

#include "acquire/stages/detail_page.h"
#include "acquire/stages/food_safety.h"
#include "acquire/stages/prices.h"
#include "acquire/stages/property_matching.h"
#include "package/record_lists.h"
#include "base/operation_log.h"
#include "base/text.h"
#include "package/taobao_package.h"
#include "support/sku_rules.h"
#include "support/taobao_csv_reader.h"
#include "tools/demo-market/catalog.h"
#include "tools/demo-market/catalogue_services.h"
#include "tools/demo-market/random_items.h"
#include "support/page_offer.h"

namespace kestrune {
namespace {

constexpr std::string_view DressCategory = "50010850";
// Sells by colour alone: a dress sold by colour and size takes both as one value there.
constexpr std::string_view BagCategory = "50012010";

// Distinct values of a list, any number of them up to `most`, in a drawn order.
rc::Gen<std::vector<std::string>> someOf(const std::vector<std::string>& list, int most) {
  return rc::gen::mapcat(rc::gen::inRange(0, most + 1), [list](int count) {
    return rc::gen::map(rc::gen::unique<std::vector<int>>(
                            static_cast<std::size_t>(count),
                            rc::gen::inRange(0, static_cast<int>(list.size()))),
                        [list](const std::vector<int>& picked) {
                          std::vector<std::string> values;
                          for (int at : picked) values.push_back(list[static_cast<std::size_t>(at)]);
                          return values;
                        });
  });
}

demo::RandomItemChoices drawChoices() {
  demo::RandomItemChoices choices;
  choices.seed = *rc::gen::inRange<std::uint32_t>(0, 1000);
  choices.refCents = *rc::gen::inRange(100, 100000);
  choices.colours = *someOf(demo::randomColours(), 4);
  // A word a seller typed with the package's own separators in it, often: drawn from the whole
  // list, a small size would rarely reach one.
  const std::string separated = *rc::gen::element<std::string>("", "白色;送腰带", "A款:红色");
  if (!separated.empty() && std::ranges::find(choices.colours, separated) == choices.colours.end()) {
    choices.colours.push_back(separated);
  }
  choices.sizes = *someOf(demo::randomSizes(), 4);
  if (choices.colours.empty() && choices.sizes.empty()) {
    choices.colours.push_back(demo::randomColours()[0]);
  }
  choices.sizeFirst = *rc::gen::arbitrary<bool>();
  choices.unsoldCombination = *rc::gen::inRange(-1, 16);
  const std::size_t skus = std::max({choices.colours.size() * choices.sizes.size(),
                                     choices.colours.size(), choices.sizes.size()});
  choices.skuQuantities = *rc::gen::container<std::vector<int>>(skus, rc::gen::inRange(0, 1000));
  choices.discountCents = *rc::gen::container<std::vector<int>>(
      skus, rc::gen::oneOf(rc::gen::just(0), rc::gen::inRange(100, 100000)));
  choices.colourUnderCategoryName = *rc::gen::arbitrary<bool>();
  choices.unsoldColourListed = *rc::gen::arbitrary<bool>();
  choices.material = *rc::gen::inRange(0, 4);
  choices.attributeRotation = *rc::gen::inRange(0, 5);
  std::vector<std::string> sold = choices.colours;
  sold.insert(sold.end(), choices.sizes.begin(), choices.sizes.end());
  choices.unlistedValues = *someOf(sold, 2);
  return choices;
}

// The rules broken by the item's row under the settings; empty when all hold.
std::vector<std::string> brokenRules(const demo::RandomItem& item, const Settings& settings,
                                     std::string_view category, demo::CatalogueEnvelope envelope,
                                     demo::DetailLayout layout, std::string& skuProps) {
  static const demo::Catalog catalog(DEMO_MARKET_FIXTURES);
  const std::string catalogue = demo::catalogueJson(category, envelope);
  SettingsSnapshot snapshot;
  snapshot.setCurrent(settings);
  MemoryLogSink log;
  StageContext context;
  context.workerNumber = 1;
  context.totalItems = 1;
  context.settings = &snapshot;
  context.logSink = &log;

  ItemRecord record;
  record.itemNumber = 1;
  record.offerId = demo::randomItemId(item.seed);
  testing::setPage(record, catalog.itemPage(record.offerId, demo::randomItemFields(item),
                                            {"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3"}, layout));
  record.title = record.offer.title;
  readQuantity(record);
  readSourceCategoryId(record);
  readTaobaoPrices(record);
  readAttributeText(record);
  extractFoodParams(record);
  record.targetCategoryId = category;
  record.propertyCatalogue = catalogue;
  matchProperties(record, context);
  skuProps = skuPropsText(record);

  const auto rows = testing::ReadCsv(buildTaobaoRow(record));
  if (!rows || rows->size() != 1) return {"the row does not read back"};
  testing::SkuRowFacts facts;
  facts.row = &rows->front();
  facts.catalogue = catalogue;
  facts.mappingList = settings.attributeMappingList;
  facts.skusLeftOut = record.skusLeftOut;
  facts.failureReason = record.failureReason;
  facts.partialSkus = settings.partialSkus;
  for (const std::string& line : log.lines()) {
    if (line.find(" 个宝贝 销售属性组合") != std::string::npos) facts.leftOutLines.push_back(line);
  }
  return testing::skuRuleViolations(item, facts);
}

// Each drawn item under every combination of the mapping list, 自定义值转标准值 and copying only
// the SKUs that match, against a catalogue in a drawn envelope of a category that sells by colour
// and size or by colour alone, its page in a drawn layout: the rules hold, and the SKU column is
// the one the classic page gives.
RC_GTEST_PROP(SkuRulesProperty, HoldForEveryDrawnItemUnderEachSetting, ()) {
  const demo::RandomItem item = demo::randomItemOf(drawChoices());
  const std::string_view category = *rc::gen::element(DressCategory, BagCategory);
  const demo::DetailLayout layout =
      *rc::gen::element(demo::DetailLayout::Classic, demo::DetailLayout::Component, demo::DetailLayout::Current);
  const demo::CatalogueEnvelope envelope = *rc::gen::element(
      demo::CatalogueEnvelope::Flat, demo::CatalogueEnvelope::Nested, demo::CatalogueEnvelope::Wrapped);
  const std::string shipped = Settings{}.attributeMappingList;
  for (const std::string& mapping :
       {std::string(), shipped, shipped + "XXXL==XL\r\n均码==M\r\n4XL==\r\n酒红==红色\r\n"}) {
    for (bool toStandard : {false, true}) {
      for (bool partial : {false, true}) {
        Settings settings;
        settings.attributeMappingList = mapping;
        settings.customSalePropsToStandard = toStandard;
        settings.partialSkus = partial;
        std::string skuProps;
        std::vector<std::string> broken = brokenRules(item, settings, category, envelope, layout, skuProps);
        if (layout != demo::DetailLayout::Classic) {
          std::string classicSkuProps;
          brokenRules(item, settings, category, envelope, demo::DetailLayout::Classic, classicSkuProps);
          // Custom value ids are drawn anew for each item.
          const std::regex custom("\\b999[0-9]{5}\\b");
          if (std::regex_replace(skuProps, custom, "<custom>") != std::regex_replace(classicSkuProps, custom, "<custom>")) {
            broken.push_back("the SKU column differs from the classic page's: " + classicSkuProps);
          }
        }
        if (broken.empty()) continue;
        RC_LOG() << "layout " << demo::detailLayoutName(layout) << ", category " << category << ", envelope " << static_cast<int>(envelope) << ", mapping "
                 << ReplaceAll(mapping, "\r\n", " ") << (toStandard ? ", standard values" : "")
                 << (partial ? ", partial SKUs" : "") << "\nattributes " << item.attributes
                 << "\nskuProps " << skuProps << "\n";
        for (const std::string& rule : broken) RC_LOG() << rule << "\n";
        RC_FAIL("a SKU rule is broken");
      }
    }
  }
}

}  // namespace
}  // namespace kestrune
