// The two layouts that carry the offer as one script object: the component layout
// (window.__INIT_DATA, its components and their shared globalData) and the current one
// (window.context, often the argument of a call). Their objects are read by the bounded literal
// reader; every fact is looked for where the layout keeps it, and a member that is missing or of
// another type than expected leaves its fact empty instead of failing the page.
#include <algorithm>
#include <array>
#include <initializer_list>

#include "acquire/pages/offer_page.h"
#include "base/script_object.h"
#include "base/text.h"

namespace kestrune {

namespace {

using Json = nlohmann::ordered_json;

// Where a layout keeps a fact: member names from a node, each step following a back-reference.
class Tree {
 public:
  explicit Tree(const Json& root) : root_(root) {}

  // Walks path one member at a time, resolving the current node through followReference before
  // each lookup and once more at the end. A null start, a step that is not an object, or an absent
  // name gives nullptr, and an empty path returns the resolved start node. Example: at(&root,
  // {"result", "data"}) needs both root and root.result to resolve to objects.
  const Json* at(const Json* node, std::initializer_list<std::string_view> path) const {
    for (std::string_view name : path) {
      if (node == nullptr) return nullptr;
      node = followReference(root_, *node);
      if (node == nullptr || !node->is_object()) return nullptr;
      const auto member = node->find(std::string(name));
      if (member == node->end()) return nullptr;
      node = &*member;
    }
    return node == nullptr ? nullptr : followReference(root_, *node);
  }

 private:
  // Held by reference, so a Tree must not outlive the JSON it walks; in both readers that is the
  // local `object`.
  const Json& root_;
};

// A text or number as text; anything else (absent, null, an object) as empty.
std::string textOf(const Json* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  // Integers come out with no fraction, so 100 gives "100"; booleans, arrays and objects fall
  // through to empty.
  if (value->is_number_integer() || value->is_number_unsigned()) return value->dump();
  if (value->is_number_float()) {
    // A number the page wrote with a fraction keeps the form the JSON library gives it back.
    return value->dump();
  }
  return {};
}

// Separates absence from emptiness. It gives nullopt when object is not an object or the member is
// missing or null, and an engaged empty string when the member is a boolean, array or object.
// Optional fields such as skuId therefore tell "absent" apart from "present but unreadable".
std::optional<std::string> memberText(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return textOf(&*found);
}

// A candidate holding "" or something unreadable falls through to the next one; 0 gives "0" and is
// kept. All empty gives "".
std::string firstText(std::initializer_list<const Json*> candidates) {
  for (const Json* candidate : candidates) {
    std::string text = textOf(candidate);
    if (!text.empty()) return text;
  }
  return {};
}

// Sale properties: [{prop, fid?, value:[{name, imageUrl?}]}].
void readSaleProperties(const Json* props, Offer& offer) {
  // Entries that are not objects are dropped, whereas the classic reader keeps their place. Each
  // value with a picture is also appended to valuePictures, so that list follows property order,
  // then value order, and skips values without pictures.
  if (props == nullptr || !props->is_array()) return;
  for (const Json& prop : *props) {
    if (!prop.is_object()) continue;
    OfferSaleProperty property;
    property.name = memberText(prop, "prop").value_or("");
    property.featureId = memberText(prop, "fid").value_or("");
    const auto values = prop.find("value");
    if (values != prop.end() && values->is_array()) {
      for (const Json& value : *values) {
        if (!value.is_object()) continue;
        OfferSaleValue saleValue{memberText(value, "name").value_or(""), memberText(value, "imageUrl").value_or("")};
        if (!saleValue.picture.empty()) offer.valuePictures.push_back(saleValue);
        property.values.push_back(std::move(saleValue));
      }
    }
    offer.saleProperties.push_back(std::move(property));
  }
}

// Keeps empty parts, so "a;;b" parted at ";" gives a, "", b. An empty separator returns the whole
// key as one value, which is how a SKU stays unsplit when separatorOf chooses none.
std::vector<std::string> partedAt(std::string_view key, std::string_view separator) {
  std::vector<std::string> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = separator.empty() ? std::string_view::npos : key.find(separator, start);
    values.emplace_back(key.substr(start, end - start));
    if (end == std::string_view::npos) return values;
    start = end + separator.size();
  }
}

// The separator a list of SKUs joins its values with: "&gt;" (the escaped ">"), ">", or ";". A
// ';' may also stand inside a seller's value ("白色;送腰带"), so it only counts when no SKU uses
// another separator and every part of every SKU is a value the offer lists elsewhere (a sale
// property's, or an attribute's).
std::string_view separatorOf(const std::vector<std::string>& keys, const Offer& offer) {
  // "&gt;" is tried before ">", and a single key containing it chooses it for the whole list. So
  // if one key holds "&gt;" and another ">", every key is parted at "&gt;".
  for (std::string_view separator : {std::string_view("&gt;"), std::string_view(">")}) {
    if (std::ranges::any_of(keys, [&](const std::string& key) { return key.find(separator) != std::string::npos; })) {
      return separator;
    }
  }
  // The names the offer lists: each sale property's value names, then every attribute value split
  // at ','. Duplicates are harmless because the list is only searched.
  std::vector<std::string> listed;
  for (const OfferSaleProperty& property : offer.saleProperties) {
    for (const OfferSaleValue& value : property.values) listed.push_back(value.name);
  }
  for (const OfferAttributeEntry& entry : offer.attributes) {
    if (!entry.value) continue;
    for (std::string& value : SplitText(*entry.value, ",")) listed.push_back(std::move(value));
  }
  // Example: keys {"白色;L", "黑色;M"}, with 白色, 黑色, L and M all listed, give ";". If any key has no
  // ';', or has a part listed nowhere (for instance 送腰带), no separator is used and every key stays
  // one value. An empty key list also gives none.
  const bool parted = !keys.empty() && std::ranges::all_of(keys, [&](const std::string& key) {
    const std::vector<std::string> parts = partedAt(key, ";");
    return parts.size() > 1 && std::ranges::all_of(parts, [&](const std::string& part) {
             return std::ranges::find(listed, part) != listed.end();
           });
  });
  return parted ? std::string_view(";") : std::string_view();
}

// Rebuilds key by joining the values with "&gt;", so every layout's keys take the classic form:
// "红>XL" parted at ">" becomes "红&gt;XL". price and listedPrice read the same member; price turns
// absence into "", while listedPrice keeps it.
OfferSku skuOf(const Json& entry, const std::string& spec, std::string_view separator) {
  OfferSku sku;
  sku.values = partedAt(spec, separator);
  for (std::size_t i = 0; i < sku.values.size(); ++i) sku.key += (i > 0 ? "&gt;" : "") + sku.values[i];
  sku.stock = memberText(entry, "canBookCount").value_or("");
  sku.discountPrice = memberText(entry, "discountPrice").value_or("");
  sku.price = memberText(entry, "price").value_or("");
  sku.listedPrice = memberText(entry, "price");
  sku.saleCount = memberText(entry, "saleCount");
  sku.skuId = memberText(entry, "skuId");
  sku.specId = memberText(entry, "specId");
  return sku;
}

// SKUs from an array of entries or a map keyed by their values.
void readSkus(const Json* skus, Offer& offer) {
  if (skus == nullptr) return;
  // Pairs each object entry with its spec text. An array entry uses its specAttrs, or "" when that
  // is absent; a map entry uses its specAttrs, or else its map key. Non-object entries are
  // skipped, and a value that is neither array nor object yields no SKUs.
  std::vector<std::pair<const Json*, std::string>> entries;
  if (skus->is_array()) {
    for (const Json& entry : *skus) {
      if (entry.is_object()) entries.emplace_back(&entry, memberText(entry, "specAttrs").value_or(""));
    }
  } else if (skus->is_object()) {
    for (const auto& [key, entry] : skus->items()) {
      if (entry.is_object()) entries.emplace_back(&entry, memberText(entry, "specAttrs").value_or(key));
    }
  }
  std::vector<std::string> keys;
  for (const auto& [entry, key] : entries) keys.push_back(key);
  // One separator is chosen for the whole list, so all of an offer's SKUs part the same way.
  // Because separatorOf checks parts against the sale values and attributes, readSkus must run
  // after those are read, as both readers do.
  const std::string_view separator = separatorOf(keys, offer);
  for (const auto& [entry, key] : entries) offer.skus.push_back(skuOf(*entry, key, separator));
}

// Attributes: [{fid?, name, value: "a,b", values: [...]}].
void readAttributes(const Json* attributes, Offer& offer) {
  if (attributes == nullptr || !attributes->is_array()) return;
  for (const Json& attribute : *attributes) {
    if (!attribute.is_object()) continue;
    OfferAttributeEntry entry;
    entry.name = memberText(attribute, "name").value_or("");
    entry.featureId = memberText(attribute, "fid").value_or("");
    // value stays nullopt when the member is missing or null. A "values" list then fills it,
    // joined by ',': ["红","蓝"] becomes "红,蓝", the form separatorOf splits again.
    entry.value = memberText(attribute, "value");
    if (!entry.value) {
      // Only the list of values: written as the summary writes several.
      const auto values = attribute.find("values");
      if (values != attribute.end() && values->is_array()) {
        std::string joined;
        for (const Json& value : *values) joined += (joined.empty() ? "" : ",") + textOf(&value);
        entry.value = joined;
      }
    }
    // Entries without a name are dropped; one with neither value nor values is kept with no value.
    if (!entry.name.empty()) offer.attributes.push_back(std::move(entry));
  }
}

// Quantity steps: [{beginAmount, price}] (the amount a number or a text, by layout).
void readSteps(const Json* steps, Offer& offer) {
  if (steps == nullptr || !steps->is_array()) return;
  for (const Json& step : *steps) {
    if (!step.is_object()) continue;
    // The amount is kept as text, and a step with no price keeps no price rather than an empty
    // one.
    offer.priceSteps.push_back({memberText(step, "beginAmount").value_or(""), memberText(step, "price")});
  }
}

// With member null, each entry is itself the address (a text or a number). With member set, each
// entry must be an object holding that member. Empty addresses are skipped. Pictures are appended,
// which is why callers read a second source only when the first added none.
void readPictures(const Json* pictures, Offer& offer, const char* member = nullptr) {
  if (pictures == nullptr || !pictures->is_array()) return;
  for (const Json& picture : *pictures) {
    std::string address = member ? memberText(picture, member).value_or("") : textOf(&picture);
    if (!address.empty()) offer.mainPictures.push_back(std::move(address));
  }
}

// Overwrites both fields; an empty place leaves both empty.
void readPlace(const std::string& place, Offer& offer) {
  std::tie(offer.province, offer.city) = provinceAndCity(place);
}

// The first component of the page's component map whose type is `type`.
const Json* componentData(const Json* components, std::string_view type) {
  // The map is walked in the order the page wrote it (ordered_json), so "first" means first as
  // written. A matching component without a data member gives nullptr without searching further.
  if (components == nullptr || !components->is_object()) return nullptr;
  for (const auto& [id, component] : components->items()) {
    if (!component.is_object()) continue;
    const auto found = component.find("componentType");
    if (found != component.end() && found->is_string() && found->get<std::string>() == type) {
      const auto data = component.find("data");
      return data == component.end() ? nullptr : &*data;
    }
  }
  return nullptr;
}

bool holdsAny(std::string_view page, std::initializer_list<std::string_view> markers) {
  for (std::string_view marker : markers) {
    if (page.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::optional<Offer> readCurrentPage(std::string_view page) {
  // The marker is tried both without and with a space before '='.
  auto object = scriptObjectAfter(page, "window.context=");
  if (!object) object = scriptObjectAfter(page, "window.context =");
  if (!object || !object->is_object()) return std::nullopt;
  const Json& root = *object;
  const Tree tree(root);
  const Json* model = tree.at(&root, {"result", "global", "globalData", "model"});
  const Json* data = tree.at(&root, {"result", "data"});
  const Json* detail = tree.at(model, {"offerDetail"});
  const Json* trade = tree.at(model, {"tradeModel"});
  // The page is rejected only when both roots are missing; with one of them, each fact comes from
  // the path that exists or stays empty.
  if (model == nullptr && data == nullptr) return std::nullopt;

  Offer offer;
  offer.layout = PageLayout::Current;
  offer.offerId = firstText({tree.at(detail, {"offerId"}), tree.at(trade, {"offerId"})});
  // Titles carry the entities the page's markup would, as the classic page's do.
  offer.title = decodeTitleEntities(
      firstText({tree.at(detail, {"subject"}), tree.at(data, {"productTitle", "fields", "title"})}));
  offer.sourceCategoryId =
      firstText({tree.at(detail, {"leafCategoryId"}), tree.at(data, {"description", "fields", "leafCategoryId"})});
  offer.unit = firstText({tree.at(trade, {"unit"}), tree.at(data, {"productTitle", "fields", "unit"})});
  offer.stock = textOf(tree.at(trade, {"canBookedAmount"}));
  offer.referencePrice = firstText({tree.at(trade, {"minPrice"}), tree.at(trade, {"priceDisplay"})});
  // singlePrice copies referencePrice, which comes from minPrice or else priceDisplay.
  offer.singlePrice = offer.referencePrice;

  // Steps for a price by quantity; one price from the minimum order otherwise.
  const std::string priceForm = textOf(tree.at(trade, {"offerPriceModel", "priceDisplayType"}));
  // Only the exact text "rangePrice" counts; any other form, or none, means a single price.
  offer.rangeList = priceForm == "rangePrice";
  if (offer.rangeList) {
    readSteps(tree.at(trade, {"offerPriceModel", "currentPrices"}), offer);
  } else {
    const std::string minimum = textOf(tree.at(trade, {"beginAmount"}));
    // A page without a price range gets one step made of beginAmount and the reference price, or
    // none when both are empty; beginAmount 2 and minPrice 9.5 give the step 2:9.5.
    if (!minimum.empty() || !offer.referencePrice.empty()) {
      offer.priceSteps.push_back({minimum, offer.referencePrice});
    }
  }

  readSaleProperties(tree.at(detail, {"skuProps"}), offer);
  readAttributes(tree.at(detail, {"featureAttributes"}), offer);
  const Json* skus = tree.at(trade, {"skuMap"});
  // skuInfoMap is read only when skuMap is absent, not when skuMap is empty.
  if (skus == nullptr) skus = tree.at(data, {"Root", "fields", "dataJson", "skuModel", "skuInfoMap"});
  readSkus(skus, offer);
  readPictures(tree.at(data, {"gallery", "fields", "mainImage"}), offer);
  // The gallery list holds plain addresses; mainImageList entries are objects, so their address
  // member is named.
  if (offer.mainPictures.empty()) readPictures(tree.at(detail, {"mainImageList"}), offer, "fullPathImageURI");
  offer.descriptionAddress =
      firstText({tree.at(detail, {"detailUrl"}), tree.at(data, {"description", "fields", "detailUrl"})});
  readPlace(firstText({tree.at(model, {"detailDescription", "freightInfo", "location"}),
                       tree.at(data, {"shippingServices", "fields", "location"})}),
            offer);
  return offer;
}

std::optional<Offer> readComponentPage(std::string_view page) {
  const auto object = scriptObjectAfter(page, "window.__INIT_DATA=");
  if (!object || !object->is_object()) return std::nullopt;
  const Json& root = *object;
  const Tree tree(root);
  const Json* global = tree.at(&root, {"globalData"});
  const Json* components = tree.at(&root, {"data"});
  // globalData is required. Without the component map, the facts kept in components (attributes,
  // description address, place) stay empty.
  if (global == nullptr) return std::nullopt;
  const Json* order = tree.at(global, {"orderParamModel", "orderParam"});

  Offer offer;
  offer.layout = PageLayout::Component;
  offer.offerId = firstText({tree.at(global, {"tempModel", "offerId"}), tree.at(global, {"offerBaseInfo", "offerId"})});
  offer.title = decodeTitleEntities(firstText({tree.at(global, {"tempModel", "offerTitle"}),
                                              tree.at(componentData(components, "@ali/tdmod-od-pc-offer-title"), {"title"})}));
  offer.sourceCategoryId =
      firstText({tree.at(global, {"tempModel", "postCategoryId"}), tree.at(global, {"offerBaseInfo", "catId"})});
  offer.unit = textOf(tree.at(global, {"tempModel", "offerUnit"}));
  offer.stock = textOf(tree.at(order, {"canBookedAmount"}));
  const Json* ranges = tree.at(order, {"skuParam", "skuRangePrices"});
  // The first quantity range, whose price is used when skuPriceScale gives no text.
  const Json* firstRange = ranges != nullptr && ranges->is_array() && !ranges->empty() ? &(*ranges)[0] : nullptr;
  offer.referencePrice = firstText({tree.at(global, {"skuModel", "skuPriceScale"}), tree.at(firstRange, {"price"})});
  offer.singlePrice = offer.referencePrice;
  offer.rangeList = textOf(tree.at(order, {"skuParam", "skuPriceType"})) == "rangePrice";
  readSteps(ranges, offer);
  // A page not priced by range keeps only its first step, so three listed ranges become one
  // minimum-order step.
  if (!offer.rangeList && offer.priceSteps.size() > 1) offer.priceSteps.resize(1);

  readSaleProperties(tree.at(global, {"skuModel", "skuProps"}), offer);
  readAttributes(componentData(components, "@ali/tdmod-od-pc-attribute-new"), offer);
  readSkus(tree.at(global, {"skuModel", "skuInfoMap"}), offer);
  readPictures(tree.at(global, {"images"}), offer, "fullPathImageURI");
  if (offer.mainPictures.empty()) {
    readPictures(tree.at(componentData(components, "@ali/tdmod-pc-od-main-pic"), {"offerImgList"}), offer);
  }
  offer.descriptionAddress =
      textOf(tree.at(componentData(components, "@ali/tdmod-od-pc-offer-description"), {"detailUrl"}));
  const Json* logistics = componentData(components, "@ali/tdmod-od-pc-offer-logistics");
  // Logistics may hold the place directly or under freightInfo; the direct member is tried first.
  readPlace(firstText({tree.at(logistics, {"location"}), tree.at(logistics, {"freightInfo", "location"})}), offer);
  return offer;
}

std::optional<PageLayout> pageLayoutOf(std::string_view page) {
  // Layouts are checked newest first and the first match wins, so a page carrying markers of two
  // layouts is read as the newer one. Each marker is a plain substring search anywhere in the
  // page.
  if (holdsAny(page, {"window.context=", "window.context =", "window.GL_PAGE_ID", "od-version-2026"})) {
    return PageLayout::Current;
  }
  if (holdsAny(page, {"window.__INIT_DATA", "__GLOBAL_DADA"})) return PageLayout::Component;
  if (holdsAny(page, {"iDetailConfig", "iDetailData", "的详细页面。"})) return PageLayout::Classic;
  return std::nullopt;
}

// A classic page always yields an offer; the script readers yield none when their object cannot be
// read.
std::optional<Offer> readOfferPage(std::string_view page) {
  const std::optional<PageLayout> layout = pageLayoutOf(page);
  if (!layout) return std::nullopt;
  switch (*layout) {
    case PageLayout::Classic: return readClassicPage(page);
    case PageLayout::Component: return readComponentPage(page);
    case PageLayout::Current: return readCurrentPage(page);
  }
  // Reached only for a layout value that no case names.
  return std::nullopt;
}

// Examples: "北京市朝阳区" gives (北京, 朝阳区); "上海市" gives (上海, 上海); "新疆维吾尔自治区乌鲁木齐市" gives (新疆, 乌鲁木齐);
// "浙江省金华市" gives (浙江, 金华); "深圳市", with no 省, gives (深圳, "").
std::pair<std::string, std::string> provinceAndCity(std::string_view place) {
  constexpr std::array<std::string_view, 4> Municipalities{"北京", "上海", "天津", "重庆"};
  constexpr std::array<std::string_view, 5> Regions{"内蒙古", "广西", "西藏", "宁夏", "新疆"};
  const auto withoutCitySuffix = [](std::string_view text) {
    if (text.ends_with("市")) text.remove_suffix(std::string_view("市").size());
    return std::string(text);
  };
  for (std::string_view name : Municipalities) {
    if (!place.starts_with(name)) continue;
    std::string_view rest = place.substr(name.size());
    if (rest.starts_with("市")) rest.remove_prefix(std::string_view("市").size());
    // A place naming only the municipality uses the name for the city as well.
    return {std::string(name), rest.empty() ? std::string(name) : withoutCitySuffix(rest)};
  }
  for (std::string_view name : Regions) {
    if (!place.starts_with(name)) continue;
    std::string_view rest = place.substr(name.size());
    // Text up to and including 自治区 is dropped, so a region's ethnic name never reaches the city.
    const std::size_t region = rest.find("自治区");
    if (region != std::string_view::npos) {
      rest = rest.substr(region + std::string_view("自治区").size());
    } else if (rest.starts_with("省")) {
      rest.remove_prefix(std::string_view("省").size());
    }
    return {std::string(name), withoutCitySuffix(rest)};
  }
  const std::size_t province = place.find("省");
  // With no 省 and no known prefix, the whole place (less a trailing 市) is taken as the province
  // and the city is left empty.
  if (province == std::string_view::npos) return {withoutCitySuffix(place), {}};
  return {std::string(place.substr(0, province)), withoutCitySuffix(place.substr(province + std::string_view("省").size()))};
}

}  // namespace kestrune
