#include "acquire/stages/prices.h"

#include <algorithm>
#include <vector>

#include "base/patterns.h"
#include "base/text.h"
#include "package/taobao_package.h"

namespace kestrune {

namespace {

// skuProps lists the SKUs in the reverse of their page order.
std::string joinReversed(const std::vector<std::string>& entries) {
  std::string joined;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) joined += *entry;
  return joined;
}

}  // namespace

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

void readQuantity(ItemRecord& record) {
  record.quantity = TextBetween(record.pageText, "max#引号:#引号", "\"");
}

std::vector<PriceLeftAsIs> readTaobaoPrices(ItemRecord& record, const PriceRule& rule) {
  const std::string& page = record.pageText;
  const std::string refPrice = TextBetween(page, "refPrice':'", "'");
  std::vector<std::string> entries;
  std::string price;
  std::vector<PriceLeftAsIs> left;
  const auto ruled = [&](std::string_view text) { return ruledPrice(rule, text, left); };

  // Every SKU of the map, one sale value or two ("first&gt;second"), each at its own discount
  // price where the page gives one and at the page's reference price otherwise: a SKU map that
  // mixes the two, or prices its one-value SKUs, sells each SKU at its own price.
  const PatternMatches skus = FindAll(
      PatternFamily::Page, R"re("([^"]+?)":\{"canBookCount":([^,}]*)([^}]*)\})re", page);
  for (std::size_t m = 0; m < skus.count(); ++m) {
    const std::string key = skus.group(m, 1);
    const std::string discount = ruled(TextBetween(skus.group(m, 3), ",\"discountPrice\":\"", "\""));
    if (!discount.empty()) price = discount;
    // The key's values part at its own separator only; a ';' or ':' a seller typed into a value
    // stays inside it, written as the list column can hold it.
    std::string values;
    const std::size_t split = key.find("&gt;");
    if (split == std::string::npos) {
      values = listValueText(key) + ";";
    } else {
      // The second value first, as the import tool reads a two-value SKU.
      values = listValueText(key.substr(split + 4)) + ";" + listValueText(key.substr(0, split)) + ";";
    }
    entries.push_back((discount.empty() ? ruled(refPrice) : discount) + ":" + skus.group(m, 2) + "::" +
                      values);
  }

  // The discount price of the last SKU that has one, else the page's reference price.
  record.price = price.empty() ? ruled(refPrice) : price;
  record.skuProps = joinReversed(entries);
  record.validThru.clear();
  return left;
}

}  // namespace kestrune
