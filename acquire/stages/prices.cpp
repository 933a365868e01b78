#include "acquire/stages/prices.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/patterns.h"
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

namespace {

// The JSON array that follows `marker` in the page, whole: brackets inside its quoted texts do
// not count. Empty when the page has none or it is not closed.
std::string_view arrayAfter(std::string_view page, std::string_view marker) {
  const std::size_t found = page.find(marker);
  if (found == std::string_view::npos) return {};
  const std::size_t start = found + marker.size();
  if (start >= page.size() || page[start] != '[') return {};
  int depth = 0;
  bool quoted = false;
  for (std::size_t at = start; at < page.size(); ++at) {
    const char c = page[at];
    if (quoted) {
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) return page.substr(start, at + 1 - start);
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> salePropertyNamesOf(std::string_view page) {
  std::vector<std::string> names;
  const auto props = nlohmann::json::parse(arrayAfter(page, "\"skuProps\":"), nullptr, false);
  if (!props.is_array()) return names;
  for (const auto& prop : props) {
    const auto name = prop.is_object() ? prop.find("prop") : prop.end();
    names.push_back(prop.is_object() && name != prop.end() && name->is_string() ? name->get<std::string>()
                                                                                : std::string());
  }
  return names;
}

void readQuantity(ItemRecord& record) {
  record.quantity = TextBetween(record.pageText, "max#引号:#引号", "\"");
}

std::vector<PriceLeftAsIs> readTaobaoPrices(ItemRecord& record, const PriceRule& rule) {
  const std::string& page = record.pageText;
  const std::string refPrice = TextBetween(page, "refPrice':'", "'");
  std::vector<Sku> skuList;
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
    // stays inside it.
    Sku sku;
    sku.key = key;
    const std::size_t split = key.find("&gt;");
    if (split == std::string::npos) {
      sku.values.push_back(SaleValue{key, {}, {}, {}});
    } else {
      sku.values.push_back(SaleValue{key.substr(0, split), {}, {}, {}});
      sku.values.push_back(SaleValue{key.substr(split + 4), {}, {}, {}});
    }
    sku.price = discount.empty() ? ruled(refPrice) : discount;
    sku.quantity = skus.group(m, 2);
    skuList.push_back(std::move(sku));
  }

  // The discount price of the last SKU that has one, else the page's reference price.
  record.price = price.empty() ? ruled(refPrice) : price;
  record.skus = std::move(skuList);
  record.salePropertyNames = salePropertyNamesOf(page);
  record.validThru.clear();
  return left;
}

}  // namespace kestrune
