// The classic layout: the offer's facts stand in the iDetailConfig and iDetailData scripts, the
// description meta sentence, the picture tabs and a few marked elements. Each fact is taken by
// the marker the program has always read it by, so that packages made from these pages stay as
// they were.
#include <nlohmann/json.hpp>

#include "acquire/pages/offer_page.h"
#include "base/patterns.h"
#include "base/text.h"

namespace kestrune {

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

std::string textOf(const nlohmann::ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  return {};
}

// The sale properties the page lists ("skuProps"), in its order; an entry that is not an object
// with a name keeps its place with an empty one.
std::vector<OfferSaleProperty> salePropertiesOf(std::string_view page) {
  std::vector<OfferSaleProperty> properties;
  const auto props = nlohmann::ordered_json::parse(arrayAfter(page, "\"skuProps\":"), nullptr, false);
  if (!props.is_array()) return properties;
  for (const auto& prop : props) {
    OfferSaleProperty property;
    if (prop.is_object()) {
      property.name = textOf(prop.value("prop", nlohmann::ordered_json()));
      property.featureId = textOf(prop.value("fid", nlohmann::ordered_json()));
      const auto values = prop.find("value");
      if (values != prop.end() && values->is_array()) {
        for (const auto& value : *values) {
          if (!value.is_object()) continue;
          property.values.push_back({textOf(value.value("name", nlohmann::ordered_json())),
                                     textOf(value.value("imageUrl", nlohmann::ordered_json()))});
        }
      }
    }
    properties.push_back(std::move(property));
  }
  return properties;
}

// The steps of the page's range list, which reads "quantity:price`quantity:price" once its
// brackets are gone, each parted at its first ':'.
std::vector<PriceStep> priceStepsOf(std::string_view ranges) {
  std::vector<PriceStep> steps;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = ranges.find('`', start);
    const std::string_view range = ranges.substr(start, end - start);
    const std::size_t colon = range.find(':');
    if (colon == std::string_view::npos) {
      steps.push_back({std::string(range), std::nullopt});
    } else {
      steps.push_back({std::string(range.substr(0, colon)), std::string(range.substr(colon + 1))});
    }
    if (end == std::string_view::npos) return steps;
    start = end + 1;
  }
}

void readPriceSteps(std::string_view page, Offer& offer) {
  // The page's range list ("[[1, 10.5], [100, 9.8]]"), or its single minimum-quantity form.
  std::string ranges = TextBetween(page, "#引号priceRange#引号:[[", "]],");
  ranges = ReplaceAll(ReplaceAll(ranges, "], [", "`"), ", ", ":");
  if (!ranges.empty()) {
    offer.rangeList = true;
    offer.priceSteps = priceStepsOf(ranges);
    return;
  }
  offer.rangeList = false;
  const std::string minimum = TextBetween(page, "&ge;", "</span>");
  const std::string price = TextBetween(page, "&yen;</span>\r\n    <span class=#引号value#引号>", "</span>");
  // A page priced per SKU has neither: its SKUs carry the prices.
  if (minimum.empty() && price.empty()) return;
  offer.priceSteps = priceStepsOf(minimum + ":" + price);
}

// Every SKU of the map, one sale value or two ("first&gt;second"), with the members the page
// gives it. Only entries that open with their stock are SKUs.
void readSkus(std::string_view page, Offer& offer) {
  const PatternMatches skus =
      FindAll(PatternFamily::Page, R"re("([^"]+?)":\{"canBookCount":([^,}]*)([^}]*)\})re", page);
  for (std::size_t m = 0; m < skus.count(); ++m) {
    OfferSku sku;
    sku.key = skus.group(m, 1);
    // The key's values part at its own separator only; a ';' or ':' a seller typed into a value
    // stays inside it.
    const std::size_t split = sku.key.find("&gt;");
    if (split == std::string::npos) {
      sku.values.push_back(sku.key);
    } else {
      sku.values.push_back(sku.key.substr(0, split));
      sku.values.push_back(sku.key.substr(split + 4));
    }
    sku.stock = skus.group(m, 2);
    const std::string rest = skus.group(m, 3);
    sku.discountPrice = TextBetween(rest, ",\"discountPrice\":\"", "\"");
    const auto members = nlohmann::ordered_json::parse("{\"canBookCount\":0" + rest + "}", nullptr, false);
    if (members.is_object()) {
      const auto member = [&](const char* name) -> std::optional<std::string> {
        const auto found = members.find(name);
        if (found == members.end()) return std::nullopt;
        return textOf(*found);
      };
      sku.listedPrice = member("price");
      sku.saleCount = member("saleCount");
      sku.skuId = member("skuId");
      sku.specId = member("specId");
    }
    offer.skus.push_back(std::move(sku));
  }
}

// The summary sentence's entries between "，", each parted at its first ':'.
std::vector<OfferAttributeEntry> attributeEntriesOf(std::string_view summary) {
  std::vector<OfferAttributeEntry> entries;
  if (summary.empty()) return entries;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = summary.find("，", start);
    const std::string_view text = summary.substr(start, end - start);
    OfferAttributeEntry entry;
    const std::size_t colon = text.find(':');
    entry.name = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) entry.value = std::string(text.substr(colon + 1));
    entries.push_back(std::move(entry));
    if (end == std::string_view::npos) return entries;
    start = end + std::string_view("，").size();
  }
}

}  // namespace

Offer readClassicPage(std::string_view page) {
  Offer offer;
  offer.layout = PageLayout::Classic;
  offer.offerId = TextBetween(page, "offer_id:#引号", "\"");
  offer.title = decodeTitleEntities(TextBetween(page, "。这是", "的详细页面。"));
  offer.sourceCategoryId = TextBetween(page, "catid':'", "'");
  offer.unit = TextBetween(page, "unit':'", "'");
  offer.stock = TextBetween(page, "max#引号:#引号", "\"");
  offer.referencePrice = TextBetween(page, "refPrice':'", "'");
  offer.singlePrice = TextBetween(page, "<td class=#引号de-value#引号>&yen;", "</td>");
  readPriceSteps(page, offer);
  offer.saleProperties = salePropertiesOf(page);
  const PatternMatches pictures = FindAll(PatternFamily::Page, R"re({"imageUrl":"(.*?)","name":"(.*?)"})re", page);
  for (std::size_t i = 0; i < pictures.count(); ++i) {
    offer.valuePictures.push_back({pictures.group(i, 2), pictures.group(i, 1)});
  }
  readSkus(page, offer);
  const PatternMatches originals = FindAll(PatternFamily::Page, R"re(original":"(.*?)"}'>)re", page);
  for (std::size_t i = 0; i < originals.count(); ++i) offer.mainPictures.push_back(originals.group(i, 1));
  offer.attributes = attributeEntriesOf(TextBetween(page, "详细页面。", "。我们还为"));
  offer.descriptionAddress = TextBetween(page, "data-tfs-url=#引号", "\"");
  offer.province = TextBetween(page, "province=", ";");
  offer.city = TextBetween(page, "city=", "\"");
  return offer;
}

}  // namespace kestrune
