// Random but ordinary dresses from a seed, for tests that check a rule over many items: colours
// and sizes, some of them standard values of the target category and some not, one- or
// two-value SKU maps in either order, with and without per-SKU discount prices. The market
// serves item n at randomItemId(n); the test reads the same item here to know what the page sells.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::demo {

struct RandomSku {
  std::vector<std::string> values;  // in the order of the page's key
  std::string quantity;
  std::string discountPrice;  // empty when the page gives none
};

struct RandomItem {
  std::uint32_t seed = 0;
  std::string title;
  std::string refPrice;
  std::string quantity;
  // The attribute summary: pairs joined by "，", several values of one name by ",".
  std::string attributes;
  // The page's sale properties ("skuProps"), in the order of a SKU key's values.
  std::vector<std::string> saleProperties;
  std::vector<RandomSku> skus;  // in page order

  // What the page charges for the SKU: its discount price, else the reference price.
  std::string priceOf(const RandomSku& sku) const {
    return sku.discountPrice.empty() ? refPrice : sku.discountPrice;
  }
};

// What makes one random item; a seed draws it, and a test may draw it itself (to shrink a
// failing item to a small one).
struct RandomItemChoices {
  std::uint32_t seed = 0;  // names the item and its brand
  int refCents = 1000;
  std::string quantity = "100";
  std::vector<std::string> colours;  // sold colours
  std::vector<std::string> sizes;    // sold sizes
  bool sizeFirst = false;            // which value a two-value key puts first
  int unsoldCombination = -1;        // a combination of colour and size that is not sold
  // Per SKU in page order (extra entries are ignored, missing ones read as 0 and no discount).
  std::vector<int> skuQuantities;
  std::vector<int> discountCents;  // 0: no discount price
  bool colourUnderCategoryName = false;  // 颜色分类 instead of the marketplace's 颜色
  bool unsoldColourListed = false;       // the summary names a colour no SKU sells
  // Sold values the summary leaves out: the page's sale properties alone name them.
  std::vector<std::string> unlistedValues;
  int material = 0;
  int attributeRotation = 0;  // where the summary's list of pairs starts
};

// The value lists the choices pick from: standard values of the dress category first, then
// values it does not know.
const std::vector<std::string>& randomColours();
const std::vector<std::string>& randomSizes();

RandomItem randomItemOf(const RandomItemChoices& choices);

// Seeds below this bound have an id of their own.
inline constexpr std::uint32_t RandomSeedLimit = 1000000000;

RandomItem randomItem(std::uint32_t seed);
std::string randomItemId(std::uint32_t seed);
// The seed of a random item's id; none for any other id.
std::optional<std::uint32_t> randomItemSeed(std::string_view offerId);

// The item as the detail page's fields (title, catid, refPrice, attributes, skuMap, ...).
std::map<std::string, std::string> randomItemFields(const RandomItem& item);

}  // namespace kestrune::demo
