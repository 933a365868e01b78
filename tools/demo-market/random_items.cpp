#include "tools/demo-market/random_items.h"

#include <algorithm>
#include <array>
#include <random>

namespace kestrune::demo {
namespace {

// Random offers live at 970000000000 and up, apart from the fixture and synthetic ones.
constexpr long long kRandomBase = 970000000000LL;

// The first of each list are standard values of the dress category; the rest it does not know.
constexpr std::array<std::string_view, 14> kColours = {
    "白色", "红色", "蓝色", "黑色", "灰色", "粉色", "绿色", "黄色",
    "咖啡色", "藏青", "卡其", "杏色", "酒红", "米白"};
constexpr std::array<std::string_view, 8> kSizes = {"S", "M", "L", "XL", "XXL", "XXXL", "均码", "4XL"};
constexpr std::array<std::string_view, 4> kMaterials = {"棉", "涤纶", "真丝", "雪纺"};

std::string priceText(int cents) {
  std::string text = std::to_string(cents / 100) + ".";
  const int rest = cents % 100;
  return text + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// `count` distinct entries of the list, in a random order.
template <std::size_t N>
std::vector<std::string> pick(const std::array<std::string_view, N>& list, int count,
                              std::mt19937& random) {
  std::vector<std::string> all(list.begin(), list.end());
  std::shuffle(all.begin(), all.end(), random);
  all.resize(static_cast<std::size_t>(count));
  return all;
}

}  // namespace

std::string randomItemId(std::uint32_t seed) { return std::to_string(kRandomBase + seed % RandomSeedLimit); }

std::optional<std::uint32_t> randomItemSeed(std::string_view offerId) {
  if (offerId.size() != 12 || !std::all_of(offerId.begin(), offerId.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const long long value = std::stoll(std::string(offerId)) - kRandomBase;
  if (value < 0 || value >= RandomSeedLimit) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

RandomItem randomItem(std::uint32_t seed) {
  std::mt19937 random(seed);
  auto below = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
  RandomItem item;
  item.seed = seed;
  item.title = "随机连衣裙 " + std::to_string(seed) + " 新款";
  const int refCents = 1000 + below(9000);
  item.refPrice = priceText(refCents);
  item.quantity = std::to_string(100 + below(9000));

  // One or two sale properties; a two-value key puts either one first.
  int colourCount = below(5);
  int sizeCount = below(5);
  if (colourCount == 0 && sizeCount == 0) colourCount = 1 + below(3);
  const std::vector<std::string> colours = pick(kColours, colourCount, random);
  const std::vector<std::string> sizes = pick(kSizes, sizeCount, random);
  const bool sizeFirst = below(2) == 0;
  // None, every or some SKUs with a discount price of their own.
  const int discounts = below(3);

  std::vector<std::vector<std::string>> keys;
  if (colours.empty() || sizes.empty()) {
    for (const auto& value : colours.empty() ? sizes : colours) keys.push_back({value});
  } else {
    for (const auto& colour : colours) {
      for (const auto& size : sizes) {
        keys.push_back(sizeFirst ? std::vector{size, colour} : std::vector{colour, size});
      }
    }
    // Now and then a combination is not sold.
    if (keys.size() > 2 && below(3) == 0) keys.erase(keys.begin() + below(static_cast<int>(keys.size())));
  }
  for (auto& values : keys) {
    RandomSku sku;
    sku.values = std::move(values);
    sku.quantity = std::to_string(below(500));
    if (discounts == 1 || (discounts == 2 && below(2) == 0)) sku.discountPrice = priceText(500 + below(20000));
    item.skus.push_back(std::move(sku));
  }

  // The summary names every sold value, now and then a colour that is not sold, under the
  // marketplace's name 颜色 or the categories' own 颜色分类, in any order among the others.
  std::vector<std::string> pairs = {"品牌:随机" + std::to_string(seed % 50),
                                    "货号:RD-" + std::to_string(seed),
                                    "材质:" + std::string(kMaterials[below(4)])};
  std::vector<std::string> listedColours = colours;
  if (below(4) == 0) {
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
  if (!listedColours.empty()) {
    pairs.push_back(std::string(below(2) ? "颜色" : "颜色分类") + ":" + joined(listedColours));
  }
  if (!sizes.empty()) pairs.push_back("尺码:" + joined(sizes));
  std::shuffle(pairs.begin(), pairs.end(), random);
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
    for (const auto& value : sku.values) key += (key.empty() ? "" : "&gt;") + value;
    map += (s ? "," : "") + std::string("\"") + key + "\":{\"canBookCount\":" + sku.quantity +
           (sku.discountPrice.empty() ? "" : ",\"discountPrice\":\"" + sku.discountPrice + "\"") +
           ",\"saleCount\":" + std::to_string(s) + ",\"skuId\":" +
           std::to_string(5000000000LL + s) + ",\"specId\":\"rd" + std::to_string(s) + "\"}";
  }
  fields["skuMap"] = map + "}";
  return fields;
}

}  // namespace kestrune::demo
