#include "acquire/stages/prices.h"

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace kestrune {

std::string ruledPrice(const PriceRule& rule, std::string_view text, std::vector<PriceLeftAsIs>& left) {
  if (rule.changesNothing() || text.empty()) return std::string(text);
  const std::expected<std::string, PriceNotChanged> changed = applyPriceRule(rule, text);
  if (changed) return *changed;
  const bool named = std::any_of(left.begin(), left.end(),
                                 [&](const PriceLeftAsIs& known) { return known.text == text; });
  if (!named) left.push_back({std::string(text), changed.error()});
  return std::string(text);
}

void logPricesLeftAsIs(const ItemRecord& record, const StageContext& context,
                       const std::vector<PriceLeftAsIs>& left) {
  for (const PriceLeftAsIs& price : left) {
    const std::string why = price.why == PriceNotChanged::notANumber ? "不是数字" : "按价格规则不到一分钱";
    context.logItem(record.itemNumber, "价格“" + price.text + "”" + why + "，保持原样");
  }
}

void readQuantity(ItemRecord& record) { record.quantity = record.offer.stock; }

std::vector<PriceLeftAsIs> readTaobaoPrices(ItemRecord& record, const PriceRule& rule) {
  const Offer& offer = record.offer;
  std::vector<Sku> skuList;
  std::string price;
  std::vector<PriceLeftAsIs> left;
  const auto ruled = [&](std::string_view text) { return ruledPrice(rule, text, left); };

  // Every SKU, one sale value or two, each at its own discount price where the page gives one,
  // at its own price where the layout states one, and at the page's reference price otherwise:
  // a SKU map that mixes them, or prices its one-value SKUs, sells each SKU at its own price.
  for (const OfferSku& offered : offer.skus) {
    const std::string discount = ruled(offered.discountPrice);
    if (!discount.empty()) price = discount;
    Sku sku;
    sku.key = offered.key;
    for (const std::string& value : offered.values) sku.values.push_back(SaleValue{value, {}, {}, {}});
    sku.price = !discount.empty() ? discount : ruled(offered.price.empty() ? offer.referencePrice : offered.price);
    sku.quantity = offered.stock;
    skuList.push_back(std::move(sku));
  }

  // The discount price of the last SKU that has one, else the page's reference price.
  record.price = price.empty() ? ruled(offer.referencePrice) : price;
  record.skus = std::move(skuList);
  record.salePropertyNames.clear();
  for (const OfferSaleProperty& property : offer.saleProperties) record.salePropertyNames.push_back(property.name);
  record.validThru.clear();
  return left;
}

}  // namespace kestrune
