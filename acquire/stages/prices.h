// Prices, stock and SKU combinations read from the item's detail page. Every quantity is copied
// as the text the page holds; so is every price unless the shop's price rule changes it, and a
// price the rule cannot change stays as the page gives it and is named in the item's log line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "acquire/stage_context.h"
#include "package/item_record.h"
#include "package/price_rule.h"

namespace kestrune {

// A price text the rule could not change, and why.
struct PriceLeftAsIs {
  std::string text;
  PriceNotChanged why;
};

// One price text as the package takes it: the rule's new price, or the text as it stands when the
// rule changes nothing, the text is empty (the page gives no price) or the rule cannot change it;
// the last is added to `left`, once per text.
std::string ruledPrice(const PriceRule& rule, std::string_view text, std::vector<PriceLeftAsIs>& left);

// One line per price the rule left as it stands, in the item's lines of the log.
void logPricesLeftAsIs(const ItemRecord& record, const StageContext& context,
                       const std::vector<PriceLeftAsIs>& left);

// Reads the offer. Fills quantity: the page's stock figure.
void readQuantity(ItemRecord& record);

// Taobao Assistant output, reading the offer: price and skus from its SKUs (two-value SKUs with
// their own prices, two-value SKUs priced at the page's reference price, or one-value SKUs), in
// page order, their values as the page's words, and salePropertyNames (the offer's sale
// properties, an unnamed one as an empty name so that the places of the others hold); price is
// the last SKU's discount price when SKUs carry one, else the reference price. validThru stays
// empty. The rule applies to the price and to every SKU's price; the result names the prices it
// left as they stand.
std::vector<PriceLeftAsIs> readTaobaoPrices(ItemRecord& record, const PriceRule& rule = {});

}  // namespace kestrune
