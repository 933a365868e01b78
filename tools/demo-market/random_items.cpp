/*
 * Builds ordinary dresses from a seed. randomItem draws a RandomItemChoices from an mt19937 seeded
 * with the seed, randomItemOf turns the choices into SKUs, sale properties and an attribute
 * summary, and randomItemFields renders that item as the detail page's fields. randomItemId and
 * randomItemSeed map seeds to twelve-digit ids above kRandomBase and back. The draws are part of
 * the item: adding, removing or reordering a below() call changes the item of every seed.
 */
#include "tools/demo-market/random_items.h"

#include <algorithm>
#include <array>
#include <random>

namespace kestrune::demo {
namespace {

// Random offers live at 970000000000 and up, apart from the fixture and synthetic ones.
constexpr long long kRandomBase = 970000000000LL;

// The first of each list are standard values of the dress category; the rest it does not know,
// among them words a seller typed with the package's own separators in them.
constexpr std::array<std::string_view, 16> kColours = {
    "白色", "红色", "蓝色", "黑色", "灰色", "粉色", "绿色", "黄色",
    "咖啡色", "藏青", "卡其", "杏色", "酒红", "米白", "白色;送腰带", "A款:红色"};
constexpr std::array<std::string_view, 8> kSizes = {"S", "M", "L", "XL", "XXL", "XXXL", "均码", "4XL"};
constexpr std::array<std::string_view, 4> kMaterials = {"棉", "涤纶", "真丝", "雪纺"};

// Whole units, a dot, then the remainder padded to two digits: 1205 gives "12" + "." + "0" + "5" =
// "12.05", and 1990 gives "19.90".
std::string priceText(int cents) {
  std::string text = std::to_string(cents / 100) + ".";
  const int rest = cents % 100;
  return text + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// `count` distinct entries of the list, in a random order.
template <std::size_t N>
std::vector<std::string> pick(const std::array<std::string_view, N>& list, int count,
                              std::mt19937& random) {
  // Distinctness comes from the list's own entries. count must not exceed N, or resize pads with
  // empty strings; the draws below ask for at most 4.
  std::vector<std::string> all(list.begin(), list.end());
  std::shuffle(all.begin(), all.end(), random);
  all.resize(static_cast<std::size_t>(count));
  return all;
}

}  // namespace

// Seeds at or above the limit wrap around, so 1000000005 gets the same id as 5. The largest id,
// 970999999999, still has twelve digits.
std::string randomItemId(std::uint32_t seed) { return std::to_string(kRandomBase + seed % RandomSeedLimit); }

std::optional<std::uint32_t> randomItemSeed(std::string_view offerId) {
  // Only twelve-digit ids qualify, which also keeps stoll far from overflow.
  if (offerId.size() != 12 || !std::all_of(offerId.begin(), offerId.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // For example "970000000042" gives 42, while "969999999999" gives -1 and is refused.
  const long long value = std::stoll(std::string(offerId)) - kRandomBase;
  if (value < 0 || value >= RandomSeedLimit) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

const std::vector<std::string>& randomColours() {
  // Built once on first use, so the returned reference stays valid for the program's life.
  static const std::vector<std::string> list(kColours.begin(), kColours.end());
  return list;
}

const std::vector<std::string>& randomSizes() {
  static const std::vector<std::string> list(kSizes.begin(), kSizes.end());
  return list;
}

RandomItem randomItem(std::uint32_t seed) {
  std::mt19937 random(seed);
  auto below = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
  RandomItemChoices choices;
  choices.seed = seed;
  // refCents is 1000 to 9999 (10.00 to 99.99), and the quantity is 100 to 9099.
  choices.refCents = 1000 + below(9000);
  choices.quantity = std::to_string(100 + below(9000));
  // One or two sale properties.
  int colourCount = below(5);
  const int sizeCount = below(5);
  // Zero colours and zero sizes would leave no sale property, so such an item gets one to three
  // colours instead.
  if (colourCount == 0 && sizeCount == 0) colourCount = 1 + below(3);
  choices.colours = pick(kColours, colourCount, random);
  choices.sizes = pick(kSizes, sizeCount, random);
  choices.sizeFirst = below(2) == 0;
  const int combinations = colourCount * sizeCount;
  // In one item of three with more than two combinations, one combination index in [0,
  // combinations) is marked unsold.
  if (combinations > 2 && below(3) == 0) choices.unsoldCombination = below(combinations);
  // None, every or some SKUs with a discount price of their own.
  const int discounts = below(3);
  // When one list is empty, combinations is 0 and the other count sets the SKU number, so max
  // covers both cases. discounts 0 means no SKU is discounted, 1 means all are, and 2 means each
  // by a coin flip, priced 5.00 to 204.99. After an unsold combination is removed, the last entry
  // is left over and ignored.
  for (int sku = 0; sku < std::max({combinations, colourCount, sizeCount}); ++sku) {
    choices.skuQuantities.push_back(below(500));
    const bool discounted = discounts == 1 || (discounts == 2 && below(2) == 0);
    choices.discountCents.push_back(discounted ? 500 + below(20000) : 0);
  }
  choices.colourUnderCategoryName = below(2) == 1;
  choices.unsoldColourListed = below(4) == 0;
  // Now and then the summary leaves out a sold colour or size, as many real pages do.
  if (below(4) == 0 && !choices.colours.empty()) choices.unlistedValues.push_back(choices.colours.back());
  if (below(4) == 0 && !choices.sizes.empty()) choices.unlistedValues.push_back(choices.sizes.front());
  choices.material = below(static_cast<int>(kMaterials.size()));
  choices.attributeRotation = below(5);
  // All draws happen before this call, so a test that passes the same choices gets the same item.
  return randomItemOf(choices);
}

RandomItem randomItemOf(const RandomItemChoices& choices) {
  RandomItem item;
  item.seed = choices.seed;
  item.title = "随机连衣裙 " + std::to_string(choices.seed) + " 新款";
  item.refPrice = priceText(choices.refCents);
  item.quantity = choices.quantity;

  std::vector<std::vector<std::string>> keys;
  // With a single sale property, each value becomes its own one-value key.
  if (choices.colours.empty() || choices.sizes.empty()) {
    for (const auto& value : choices.colours.empty() ? choices.sizes : choices.colours) {
      keys.push_back({value});
    }
  } else {
    for (const auto& colour : choices.colours) {
      for (const auto& size : choices.sizes) {
        // Keys run colour-major and follow sizeFirst: colours {红色,蓝色}, sizes {S} and sizeFirst
        // give {S,红色}, {S,蓝色}.
        keys.push_back(choices.sizeFirst ? std::vector{size, colour} : std::vector{colour, size});
      }
    }
    // A key is erased only when the index is valid and more than one key remains, so an item
    // always keeps at least one SKU.
    if (choices.unsoldCombination >= 0 && choices.unsoldCombination < static_cast<int>(keys.size()) &&
        keys.size() > 1) {
      keys.erase(keys.begin() + choices.unsoldCombination);
    }
  }
  for (std::size_t k = 0; k < keys.size(); ++k) {
    RandomSku sku;
    sku.values = std::move(keys[k]);
    // Missing per-SKU entries read as quantity 0 and no discount.
    sku.quantity = std::to_string(k < choices.skuQuantities.size() ? choices.skuQuantities[k] : 0);
    const int discount = k < choices.discountCents.size() ? choices.discountCents[k] : 0;
    if (discount > 0) sku.discountPrice = priceText(discount);
    item.skus.push_back(std::move(sku));
  }

  // The summary names every sold value, now and then a colour that is not sold, under the
  // marketplace's name 颜色 or the categories' own 颜色分类, in any order among the others.
  std::vector<std::string> pairs = {
      "品牌:随机" + std::to_string(choices.seed % 50), "货号:RD-" + std::to_string(choices.seed),
      "材质:" + std::string(kMaterials[static_cast<std::size_t>(choices.material) % kMaterials.size()])};
  // Keeps the values that are not in unlistedValues, in their original order.
  const auto listed = [&](const std::vector<std::string>& values) {
    std::vector<std::string> kept;
    for (const auto& value : values) {
      if (std::ranges::find(choices.unlistedValues, value) == choices.unlistedValues.end()) kept.push_back(value);
    }
    return kept;
  };
  const std::string colourName = choices.colourUnderCategoryName ? "颜色分类" : "颜色";
  if (!choices.colours.empty() && !choices.sizes.empty()) {
    // The property order matches the value order inside each key.
    item.saleProperties = choices.sizeFirst ? std::vector<std::string>{"尺码", colourName}
                                            : std::vector<std::string>{colourName, "尺码"};
  } else {
    item.saleProperties = {choices.colours.empty() ? std::string("尺码") : colourName};
  }
  std::vector<std::string> listedColours = listed(choices.colours);
  // Appends the first entry of kColours that the listed colours lack.
  if (choices.unsoldColourListed) {
    for (std::string_view extra : kColours) {
      if (std::ranges::find(listedColours, extra) == listedColours.end()) {
        listedColours.emplace_back(extra);
        break;
      }
    }
  }
  auto joined = [](const std::vector<std::string>& values) {
    std::string text;
    for (const auto& value : values) text += (text.empty() ? "" : ",") + value;
    return text;
  };
  if (!listedColours.empty()) pairs.push_back(colourName + ":" + joined(listedColours));
  if (const std::vector<std::string> sizes = listed(choices.sizes); !sizes.empty()) {
    pairs.push_back("尺码:" + joined(sizes));
  }
  // Rotates by attributeRotation modulo the pair count, with a negative value read as 0. There are
  // always 3 to 5 pairs, so the modulo never divides by zero. Rotation 4 on five pairs starts the
  // summary at the 尺码 pair.
  std::rotate(pairs.begin(),
              pairs.begin() + static_cast<std::ptrdiff_t>(
                                  static_cast<std::size_t>(std::max(0, choices.attributeRotation)) %
                                  pairs.size()),
              pairs.end());
  // Pairs are separated by the full-width "，", so the "," between the values of one name stays
  // distinct.
  for (const auto& pair : pairs) item.attributes += (item.attributes.empty() ? "" : "，") + pair;
  return item;
}

std::map<std::string, std::string> randomItemFields(const RandomItem& item) {
  std::map<std::string, std::string> fields;
  fields["title"] = item.title;
  // A source category without a name of its own: the title alone finds the dress category.
  fields["catid"] = "0";
  fields["refPrice"] = item.refPrice;
  fields["unit"] = "件";
  fields["quantity"] = item.quantity;
  fields["province"] = "浙江";
  fields["city"] = "杭州";
  fields["attributes"] = item.attributes;
  fields["pictureFolder"] = "random";
  std::string map = "{";
  for (std::size_t s = 0; s < item.skus.size(); ++s) {
    const RandomSku& sku = item.skus[s];
    std::string key;
    // The values of a key are joined by "&gt;", the escaped ">" of the page's HTML.
    for (const auto& value : sku.values) key += (key.empty() ? "" : "&gt;") + value;
    // SKU number s gets saleCount s, skuId 5000000000+s and specId "rd"+s. discountPrice appears
    // only for SKUs that have one.
    map += (s ? "," : "") + std::string("\"") + key + "\":{\"canBookCount\":" + sku.quantity +
           (sku.discountPrice.empty() ? "" : ",\"discountPrice\":\"" + sku.discountPrice + "\"") +
           ",\"saleCount\":" + std::to_string(s) + ",\"skuId\":" +
           std::to_string(5000000000LL + s) + ",\"specId\":\"rd" + std::to_string(s) + "\"}";
  }
  fields["skuMap"] = map + "}";
  // The page lists each sale property with the values its SKUs sell, in the keys' order.
  std::string props = "[";
  for (std::size_t p = 0; p < item.saleProperties.size(); ++p) {
    std::vector<std::string> values;
    for (const RandomSku& sku : item.skus) {
      // Collects the values at position p in first-seen order without duplicates, which gives the
      // order of the keys.
      if (p < sku.values.size() && std::ranges::find(values, sku.values[p]) == values.end()) {
        values.push_back(sku.values[p]);
      }
    }
    props += std::string(p ? "," : "") + "{\"prop\":\"" + item.saleProperties[p] + "\",\"value\":[";
    for (std::size_t v = 0; v < values.size(); ++v) {
      props += std::string(v ? "," : "") + "{\"name\":\"" + values[v] + "\"}";
    }
    props += "]}";
  }
  fields["skuProps"] = props + "]";
  return fields;
}

}  // namespace kestrune::demo
