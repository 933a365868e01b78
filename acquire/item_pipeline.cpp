#include "acquire/item_pipeline.h"

#include <optional>
#include <string>

#include "acquire/stages/business_offer.h"
#include "acquire/stages/category_mapping.h"
#include "acquire/stages/detail_page.h"
#include "acquire/stages/food_safety.h"
#include "acquire/generation_run.h"
#include "acquire/package_kinds.h"
#include "acquire/stages/prices.h"
#include "acquire/stages/description.h"
#include "acquire/stages/pictures.h"
#include "acquire/stages/property_matching.h"
#include "acquire/stages/shop_title.h"

namespace kestrune {

namespace {

// The price rule as the settings hold it when the item's prices are read.
PriceRule currentPriceRule(const StageContext& context) {
  return context.settings ? context.settings->current().priceRule : PriceRule{};
}

}  // namespace

// The Taobao Assistant stages: quantity before the category search, SKUs before their pictures,
// pictures before matching (which rewrites their values), attribute pairs before the food fields
// are cut out of them, and the catalogue before matching. An item that has failed for want of its
// category goes no further: nothing after could make its row importable.
bool runTaobaoStages(ItemRecord& record, const StageContext& context) {
  readQuantity(record);
  readSourceCategoryId(record);
  if (!context.proceed()) return false;
  findTargetCategory(record, context);
  if (!record.title.empty() && !record.importable()) return context.proceed();
  logPricesLeftAsIs(record, context, readTaobaoPrices(record, currentPriceRule(context)));
  if (!context.proceed()) return false;
  downloadSalePropertyPictures(record, context);
  readAttributeText(record);
  extractFoodParams(record);
  if (!context.proceed()) return false;
  loadPropertyCatalogue(record, context);
  if (!context.proceed()) return false;
  if (!record.title.empty() && !record.importable()) return true;
  matchProperties(record, context);
  readLocation(record);
  return true;
}

// The Business Assistant stages: the attribute passes give the attributes their feature ids, which
// the SKU map looks its sale values up in.
bool runBusinessStages(ItemRecord& record, const StageContext& context) {
  readBusinessAttributes(record, context);
  // The package files the item under the page's own category: without one it cannot be imported.
  if (!record.title.empty() && record.sourceCategoryId.empty()) {
    record.fail("宝贝页面上没有类目编号");
    context.logItem(record.itemNumber, "宝贝页面上没有类目编号");
    return context.proceed();
  }
  if (!context.proceed()) return false;
  logPricesLeftAsIs(record, context, readBusinessPrices(record, currentPriceRule(context)));
  return true;
}

bool runItemStages(ItemRecord& record, const StageContext& workerContext) {
  if (!workerContext.proceed()) return false;
  readDetailPage(record, workerContext);
  if (!workerContext.proceed()) return false;

  // The pictures go out while the stages below make the item's other requests; each picture
  // stage takes its bodies in its turn, so the item comes out as from one request at a time.
  std::optional<EarlyPictures> early;
  if (!record.pageText.empty()) early.emplace(record, workerContext);
  StageContext context = workerContext;
  context.earlyPictures = early ? &*early : nullptr;

  if (!packageKind(context.outputKind).runStages(record, context)) return false;
  // An item that has failed already needs neither its description nor its main pictures.
  if (!record.title.empty() && !record.importable()) return context.proceed();

  // An item without a title makes no row; its failure line at the end says so instead.
  if (!record.title.empty()) {
    context.log("线程：" + std::to_string(context.workerNumber) + "  获取成功 第：" +
                std::to_string(record.itemNumber) + "/" + std::to_string(context.totalItems) +
                " 个宝贝   基本信息！\r\n");
  }
  if (!context.proceed()) return false;
  fetchDescription(record, context);
  if (!context.proceed()) return false;
  downloadMainPictures(record, context);
  // Last: every picture name and folder above is made from the page's title.
  applyShopTitle(record, context);
  return context.proceed();
}

}  // namespace kestrune
