#include "acquire/stages/prices.h"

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

void readQuantity(ItemRecord& record) {
  record.quantity = TextBetween(record.pageText, "max#引号:#引号", "\"");
}

void readTaobaoPrices(ItemRecord& record) {
  const std::string& page = record.pageText;
  const std::string refPrice = TextBetween(page, "refPrice':'", "'");
  std::vector<std::string> entries;
  std::string price;

  // Every SKU of the map, one sale value or two ("first&gt;second"), each at its own discount
  // price where the page gives one and at the page's reference price otherwise: a SKU map that
  // mixes the two, or prices its one-value SKUs, sells each SKU at its own price.
  const PatternMatches skus = FindAll(
      PatternFamily::Page, R"re("([^"]+?)":\{"canBookCount":([^,}]*)([^}]*)\})re", page);
  for (std::size_t m = 0; m < skus.count(); ++m) {
    const std::string key = skus.group(m, 1);
    const std::string discount = TextBetween(skus.group(m, 3), ",\"discountPrice\":\"", "\"");
    if (!discount.empty()) price = discount;
    std::string values;
    const std::size_t split = key.find("&gt;");
    if (split == std::string::npos) {
      values = key + ";";
    } else {
      // The second value first, as the import tool reads a two-value SKU.
      values = key.substr(split + 4) + ";" + key.substr(0, split) + ";";
    }
    entries.push_back((discount.empty() ? refPrice : discount) + ":" + skus.group(m, 2) + "::" +
                      values);
  }

  // The discount price of the last SKU that has one, else the page's reference price.
  record.price = price.empty() ? refPrice : price;
  record.skuProps = joinReversed(entries);
  record.validThru.clear();
}

}  // namespace kestrune
