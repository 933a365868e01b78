// The rules a package row's SKUs keep for every item, checked against what the demo market's
// random item sells: every SKU once, as id pairs the properties list, named as the page or the
// user's mapping names it, at its own price and quantity; a SKU the row leaves out is named in
// the log and counted. The answer is the list of broken rules, empty when all hold.
#pragma once

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "package/taobao_package.h"
#include "support/taobao_csv_reader.h"
#include "tools/demo-market/random_items.h"

namespace kestrune::testing {

struct SkuRowFacts {
  const CsvRecord* row = nullptr;  // the item's Taobao Assistant row
  std::string catalogue;           // the target category's catalogue
  std::string mappingList;
  std::vector<std::string> leftOutLines;  // the item's log lines that name a left-out SKU
  int skusLeftOut = 0;                    // as the item's outcome counts them
  std::string failureReason;              // why the item failed; empty when it is packaged
  bool partialSkus = false;               // the user lets an item copy with the SKUs that matched
};

inline std::vector<std::string> splitOn(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// "pid:vid" to the value's name in a catalogue text.
inline std::map<std::string, std::string> catalogueValueNames(const std::string& catalogue) {
  static const std::regex value(
      R"re("name_alias":"([^"]*)","pid":(\d+),"prop_name":"[^"]*","sort_order":\d+,"status":"[^"]*","vid":(\d+)\})re");
  std::map<std::string, std::string> names;
  for (auto it = std::sregex_iterator(catalogue.begin(), catalogue.end(), value);
       it != std::sregex_iterator(); ++it) {
    names.emplace((*it)[2].str() + ":" + (*it)[3].str(), (*it)[1].str());
  }
  return names;
}

// "pid:vid:name;" entries (propAlias, input_custom_cpv) to pair and name.
inline void addNamedPairs(std::map<std::string, std::string>& names, std::string_view list) {
  for (const std::string& entry : splitOn(list, ';')) {
    const std::size_t first = entry.find(':');
    const std::size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second != std::string::npos) names[entry.substr(0, second)] = entry.substr(second + 1);
  }
}

inline std::vector<std::string> skuRuleViolations(const demo::RandomItem& item,
                                                  const SkuRowFacts& facts) {
  constexpr std::size_t CateProps = 21, SkuProps = 30, PropAlias = 34, CustomCpv = 48;
  std::vector<std::string> broken;
  const CsvRecord& row = *facts.row;
  if (row.size() != 49) return {"the row has " + std::to_string(row.size()) + " fields"};

  // What the import tool shows for a pair: the alias, else the custom value, else the standard name.
  std::map<std::string, std::string> names = catalogueValueNames(facts.catalogue);
  std::map<std::string, std::string> given;
  addNamedPairs(given, row[CustomCpv]);
  addNamedPairs(given, row[PropAlias]);
  for (const auto& [pair, name] : given) names[pair] = name;
  const std::vector<std::string> cateProps = splitOn(row[CateProps], ';');
  const std::set<std::string> listed(cateProps.begin(), cateProps.end());

  auto mapped = [&](const std::string& value) {
    for (std::string line : splitOn(facts.mappingList, '\n')) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with(value + "==")) {
        const std::string target = line.substr(value.size() + 2);
        return target.empty() ? value : target;
      }
    }
    return value;
  };
  // The row writes a seller's ';' and ':' full-width.
  auto shows = [&](const std::string& name, const std::string& value) {
    return name == listValueText(value) || name == listValueText(mapped(value));
  };
  // A category that sells by one property takes two values as one, "蓝色 XL" (cut to the
  // import's length).
  auto showsBoth = [&](const std::string& name, const demo::RandomSku& sku) {
    const std::string both = listValueText(sku.values[0]) + " " + listValueText(sku.values[1]);
    return !name.empty() && both.starts_with(name);
  };

  struct Entry {
    std::string price, quantity;
    std::vector<std::string> pairs;
  };
  std::vector<Entry> entries;
  for (const std::string& piece : splitOn(row[SkuProps], ';')) {
    const std::size_t head = piece.find("::");
    std::string value = piece;
    if (head != std::string::npos) {
      const std::string priceAndQuantity = piece.substr(0, head);
      const std::size_t colon = priceAndQuantity.find(':');
      entries.push_back({priceAndQuantity.substr(0, colon), priceAndQuantity.substr(colon + 1), {}});
      value = piece.substr(head + 2);
    }
    if (entries.empty()) return {"skuProps does not start with a SKU: " + row[SkuProps]};
    entries.back().pairs.push_back(value);
  }

  std::vector<bool> sold(item.skus.size(), false);
  std::set<std::vector<std::string>> combinations;
  for (const Entry& entry : entries) {
    const std::string text = entry.price + ":" + entry.quantity + "::" + [&] {
      std::string joined;
      for (const auto& pair : entry.pairs) joined += pair + ";";
      return joined;
    }();
    std::vector<std::string> shown;
    for (const std::string& pair : entry.pairs) {
      if (!listed.contains(pair)) broken.push_back("SKU " + text + ": " + pair + " is not in cateProps");
      const auto name = names.find(pair);
      if (name == names.end()) {
        broken.push_back("SKU " + text + ": " + pair + " has no name");
        shown.push_back("");
      } else {
        shown.push_back(name->second);
      }
    }
    std::vector<std::string> sorted = entry.pairs;
    std::ranges::sort(sorted);
    if (!combinations.insert(sorted).second) broken.push_back("SKU " + text + " twice");

    bool found = false;
    for (std::size_t s = 0; s < item.skus.size() && !found; ++s) {
      const demo::RandomSku& sku = item.skus[s];
      if (sold[s] || sku.quantity != entry.quantity || item.priceOf(sku) != entry.price) continue;
      if (sku.values.size() == 2 && shown.size() == 1) {
        found = showsBoth(shown[0], sku);
        if (found) sold[s] = true;
        continue;
      }
      if (sku.values.size() != shown.size()) continue;
      std::vector<std::string> order = shown;
      std::ranges::sort(order);
      do {
        bool all = true;
        for (std::size_t v = 0; v < order.size(); ++v) all = all && shows(order[v], sku.values[v]);
        found = all;
      } while (!found && std::next_permutation(order.begin(), order.end()));
      if (found) sold[s] = true;
    }
    if (!found) broken.push_back("SKU " + text + " is no SKU of the page");
  }

  int leftOut = 0;
  for (std::size_t s = 0; s < item.skus.size(); ++s) {
    if (sold[s]) continue;
    ++leftOut;
    const demo::RandomSku& sku = item.skus[s];
    std::string values;
    for (const auto& value : sku.values) values += (values.empty() ? "" : "/") + listValueText(value);
    const std::string named = "销售属性组合“" + values + "”（价格 " + item.priceOf(sku) + "，数量 " +
                              sku.quantity + "）";
    const bool logged = std::ranges::any_of(facts.leftOutLines, [&](const std::string& line) {
      return line.find(named) != std::string::npos;
    });
    if (!logged) broken.push_back("the page's SKU " + values + " is neither in the row nor in the log");
  }
  if (leftOut != facts.skusLeftOut || leftOut != static_cast<int>(facts.leftOutLines.size())) {
    broken.push_back(std::to_string(leftOut) + " SKUs left out, the outcome counts " +
                     std::to_string(facts.skusLeftOut) + ", the log names " +
                     std::to_string(facts.leftOutLines.size()));
  }

  // The item never sells a variant below the supplier's price: its price stays within the
  // written SKUs' prices, and a SKU it loses at a price no written SKU has makes it fail, unless
  // the user chose to copy what matched.
  const std::string lossWords = std::to_string(leftOut) + " 个销售属性组合写不进数据包";
  if (!facts.failureReason.empty()) {
    if (facts.failureReason.find(lossWords) == std::string::npos) {
      broken.push_back("the item failed with \"" + facts.failureReason + "\", not with \"" + lossWords + "\"");
    }
    return broken;
  }
  constexpr std::size_t Price = 7;
  std::set<std::string> writtenPrices;
  double lowest = 1e18, highest = -1;
  for (const Entry& entry : entries) {
    writtenPrices.insert(entry.price);
    lowest = std::min(lowest, std::stod(entry.price));
    highest = std::max(highest, std::stod(entry.price));
  }
  const double itemPrice = row[Price].empty() ? 0 : std::stod(row[Price]);
  if (!entries.empty() && (itemPrice < lowest || itemPrice > highest)) {
    broken.push_back("the item's price " + row[Price] + " is outside its SKUs' prices");
  }
  for (std::size_t s = 0; s < item.skus.size(); ++s) {
    if (sold[s]) continue;
    const std::string price = item.priceOf(item.skus[s]);
    if (entries.empty() && itemPrice < std::stod(price)) {
      broken.push_back("the item sells at " + row[Price] + " without SKUs, below its SKU at " + price);
    }
    if (!facts.partialSkus && !writtenPrices.contains(price)) {
      broken.push_back("a SKU at " + price + " is lost, no written SKU has its price, and the item is packaged");
    }
  }
  return broken;
}

}  // namespace kestrune::testing
