#include "acquire/stages/prices.h"

#include <algorithm>
#include <vector>

#include "base/patterns.h"
#include "base/text.h"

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
  std::vector<std::string> entries;
  std::string price;
  std::vector<PriceLeftAsIs> left;
  const auto ruled = [&](std::string_view text) { return ruledPrice(rule, text, left); };

  // Two sale values per SKU ("first&gt;second"), each SKU with its own discount price.
  const PatternMatches priced = FindAll(
      PatternFamily::Page,
      R"re("(.[^"]*?)&gt;(.*?)":{"canBookCount":(.*?),"discountPrice":"(.*?)",)re", page);
  for (std::size_t m = 0; m < priced.count(); ++m) {
    price = ruled(priced.group(m, 4));
    entries.push_back(price + ":" + priced.group(m, 3) + "::" + priced.group(m, 2) + ";" +
                      priced.group(m, 1) + ";");
  }

  if (priced.empty()) {
    price = ruled(TextBetween(page, "refPrice':'", "'"));
    // Two sale values per SKU, all at the page's reference price.
    const PatternMatches twoValues = FindAll(
        PatternFamily::Page, R"re("(.[^"]*?)&gt;(.*?)":{"canBookCount":(.*?),().*?})re", page);
    for (std::size_t m = 0; m < twoValues.count(); ++m) {
      entries.push_back(price + ":" + twoValues.group(m, 3) + "::" + twoValues.group(m, 2) + ";" +
                        twoValues.group(m, 1) + ";");
    }
    if (twoValues.empty()) {
      // One sale value per SKU.
      const PatternMatches oneValue =
          FindAll(PatternFamily::Page, R"re("(.[^"]*?)":{"canBookCount":(.*?),.*?})re", page);
      for (std::size_t m = 0; m < oneValue.count(); ++m) {
        entries.push_back(price + ":" + oneValue.group(m, 2) + "::" + oneValue.group(m, 1) + ";");
      }
    }
  }

  record.price = price;
  record.skuProps = joinReversed(entries);
  record.validThru.clear();
  return left;
}

}  // namespace kestrune
