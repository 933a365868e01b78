#include "tools/demo-market/detail_layouts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/text.h"

namespace kestrune::demo {
namespace {

// Ordered: the page writes the members of a SKU in the order the readers meet them.
using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 4> kMunicipalities = {"北京", "上海", "天津", "重庆"};

// Where the freight weights stand; the shipping module names it instead of repeating them.
constexpr std::string_view kSkuWeightPath = "$.result.global.globalData.model.detailDescription.freightInfo.skuWeight";
// Every SKU weighs the same; the page only has to name each SKU id once.
constexpr std::string_view kSkuWeight = "0.3";

struct PriceStep {
  std::string quantity;
  std::string price;
};

// The steps of a classic priceRange with each number as the page wrote it: "15.00" stays
// "15.00", which a JSON number would not.
std::vector<PriceStep> priceSteps(std::string_view range) {
  std::vector<std::string> numbers;
  std::string number;
  for (char c : range) {
    if ((c >= '0' && c <= '9') || c == '.') {
      number += c;
    } else if (!number.empty()) {
      numbers.push_back(std::move(number));
      number.clear();
    }
  }
  if (!number.empty()) numbers.push_back(std::move(number));
  std::vector<PriceStep> steps;
  for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) steps.push_back({numbers[i], numbers[i + 1]});
  return steps;
}

// How the price shows: by quantity steps, or one price (each SKU's own where it has one).
std::string_view priceDisplayType(const std::vector<PriceStep>& steps) {
  return steps.empty() ? "skuPrice" : "rangePrice";
}

// Ids, counts and categories are numbers in these layouts; anything else stays the text it was.
Json numberOrText(const std::string& text) {
  if (allDigits(text) && text.size() <= 18) return Json(std::stoll(text));
  return Json(text);
}

// The classic skuProps or skuMap text as a value, or null when the offer has none. A text that
// no longer parses (a change made through /demo/change-item with a word for a number) counts as
// none rather than break the page.
Json parsedOr(const std::string& text, Json::value_t kind) {
  if (text.empty()) return nullptr;
  Json value = Json::parse(text, nullptr, false);
  return value.type() == kind ? value : Json(nullptr);
}

Json attributeList(std::string_view summary) {
  Json list = Json::array();
  for (const std::string& pair : SplitText(summary, "，")) {
    const std::size_t colon = pair.find(':');
    if (colon == std::string::npos) continue;
    Json entry = Json::object();
    entry["name"] = pair.substr(0, colon);
    entry["value"] = pair.substr(colon + 1);
    entry["values"] = SplitText(std::string_view(pair).substr(colon + 1), ",");
    list.push_back(std::move(entry));
  }
  return list;
}

// The classic SKU map keyed as before, each SKU naming its key first.
Json skuInfoMap(const Json& skuMap) {
  Json map = Json::object();
  for (const auto& [key, sku] : skuMap.items()) {
    if (!sku.is_object()) continue;
    Json entry = Json::object();
    entry["specAttrs"] = key;
    for (const auto& [member, value] : sku.items()) entry[member] = value;
    map[key] = std::move(entry);
  }
  return map;
}

// The classic SKU map as a list in its order, each SKU led by its id and its key.
Json skuList(const Json& skuMap) {
  Json list = Json::array();
  for (const auto& [key, sku] : skuMap.items()) {
    if (!sku.is_object()) continue;
    Json entry = Json::object();
    if (sku.contains("skuId")) entry["skuId"] = sku["skuId"];
    entry["specAttrs"] = key;
    for (const auto& [member, value] : sku.items()) {
      if (member != "skuId") entry[member] = value;
    }
    list.push_back(std::move(entry));
  }
  return list;
}

// The weights keyed by bare SKU ids, as the page's script writes them. No JSON writer makes a key
// that is not a string; the keys are the SKU ids' own digits and nothing of the seller's text.
std::string skuWeightLiteral(const Json& skuMap) {
  std::string text = "{";
  if (skuMap.is_object()) {
    for (const auto& [key, sku] : skuMap.items()) {
      if (!sku.is_object() || !sku.contains("skuId") || !sku["skuId"].is_number_integer()) continue;
      if (text.size() > 1) text += ',';
      text += sku["skuId"].dump() + ":" + std::string(kSkuWeight);
    }
  }
  return text + "}";
}

// The highest price the offer sells at: the reference price, a step's or a SKU's own.
std::string highestPrice(const OfferFacts& offer, const std::vector<PriceStep>& steps, const Json& skuMap) {
  std::string highest = offer.refPrice;
  auto consider = [&](const std::string& price) {
    if (!price.empty() && std::strtod(price.c_str(), nullptr) > std::strtod(highest.c_str(), nullptr)) highest = price;
  };
  for (const PriceStep& step : steps) consider(step.price);
  if (skuMap.is_object()) {
    for (const auto& [key, sku] : skuMap.items()) {
      for (const char* member : {"discountPrice", "price"}) {
        if (sku.is_object() && sku.contains(member) && sku[member].is_string()) consider(sku[member].get<std::string>());
      }
    }
  }
  return highest;
}

// A value written into a script element: "</" would end the element wherever it stood, and "<!--"
// would make a later "</script>" fail to end it; both only ever occur inside strings.
std::string scriptText(const Json& value) {
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return ReplaceAll(ReplaceAll(text, "</", "<\\/"), "<!--", "\\u003c!--");
}

// "https://host/img/ibank/fixture/tee-1.jpg" -> "https://host/img/ibank/fixture/tee-1.220x220.jpg"
std::string sizedPicture(const std::string& address, std::string_view size) {
  const std::size_t slash = address.rfind('/');
  const std::size_t dot = address.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return address + "." + std::string(size);
  return address.substr(0, dot) + "." + std::string(size) + address.substr(dot);
}

// The picture records of the current layout's image lists.
Json imageRecord(const std::string& address) {
  const std::size_t scheme = address.find("//");
  const std::size_t path = scheme == std::string::npos ? std::string::npos : address.find('/', scheme + 2);
  Json image = Json::object();
  image["imageURI"] = path == std::string::npos ? address : address.substr(path + 1);
  image["fullPathImageURI"] = address;
  image["size220x220ImageURI"] = sizedPicture(address, "220x220");
  image["size310x310ImageURI"] = sizedPicture(address, "310x310");
  return image;
}

// The main pictures, then the pictures of the sale values that the main ones do not hold.
Json allPictures(const OfferFacts& offer, const Json& skuProps) {
  std::vector<std::string> addresses = offer.mainPictures;
  if (skuProps.is_array()) {
    for (const Json& property : skuProps) {
      if (!property.is_object() || !property.contains("value") || !property["value"].is_array()) continue;
      for (const Json& value : property["value"]) {
        if (!value.is_object() || !value.contains("imageUrl") || !value["imageUrl"].is_string()) continue;
        const std::string address = value["imageUrl"].get<std::string>();
        if (std::ranges::find(addresses, address) == addresses.end()) addresses.push_back(address);
      }
    }
  }
  return addresses;
}

// The title where the page's markup shows it. It is page HTML already, entities and all; only a
// "<" would open markup there ("<!--" would hide the rest of the page, the data script with it).
std::string markupTitle(const std::string& title) { return ReplaceAll(title, "<", "&lt;"); }

std::string recommendations(std::string_view filler) {
  return "<div class=\"mod-recommend\">\n<ul class=\"rec-list\">\n" + std::string(filler) + "\n</ul>\n</div>\n";
}

Json module(std::string_view id, std::string_view type, Json fields) {
  Json entry = Json::object();
  entry["id"] = id;
  entry["type"] = type;
  entry["fields"] = std::move(fields);
  return entry;
}

// The offer as both layouts' globalData names it, its id a string.
Json tempModel(const OfferFacts& offer) {
  Json model = Json::object();
  model["offerId"] = offer.offerId;
  model["offerTitle"] = offer.title;
  model["offerUnit"] = offer.unit;
  model["postCategoryId"] = numberOrText(offer.categoryId);
  return model;
}

}  // namespace

std::string placeText(std::string_view province, std::string_view city) {
  const std::string provinceText(province);
  if (std::ranges::find(kMunicipalities, province) == kMunicipalities.end()) {
    return provinceText + "省" + std::string(city) + "市";
  }
  if (city.empty() || city == province) return provinceText + "市";
  return provinceText + "市" + std::string(city) + "区";
}

std::string componentPage(const OfferFacts& offer, std::string_view filler) {
  const std::vector<PriceStep> steps = priceSteps(offer.priceRange);
  const Json skuProps = parsedOr(offer.skuProps, Json::value_t::array);
  const Json skuMap = parsedOr(offer.skuMap, Json::value_t::object);
  const std::string place = placeText(offer.province, offer.city);

  Json components = Json::object();
  auto component = [&](std::string_view id, std::string_view type, Json data) {
    Json entry = Json::object();
    entry["componentType"] = type;
    entry["data"] = std::move(data);
    components[std::string(id)] = std::move(entry);
  };
  Json mainPictures = Json::object();
  mainPictures["offerId"] = numberOrText(offer.offerId);
  mainPictures["subject"] = offer.title;
  mainPictures["offerImgList"] = allPictures(offer, skuProps);
  component("3302715500101", "@ali/tdmod-pc-od-main-pic", std::move(mainPictures));
  Json title = Json::object();
  title["title"] = offer.title;
  title["unit"] = offer.unit;
  component("3302715500102", "@ali/tdmod-od-pc-offer-title", std::move(title));
  Json price = Json::object();
  price["unit"] = offer.unit;
  price["priceModel"]["priceDisplayType"] = priceDisplayType(steps);
  component("3302715500103", "@ali/tdmod-od-pc-offer-price", std::move(price));
  component("3302715500104", "@ali/tdmod-od-pc-attribute-new", attributeList(offer.attributes));
  Json logistics = Json::object();
  logistics["location"] = place;
  component("3302715500105", "@ali/tdmod-od-pc-offer-logistics", std::move(logistics));
  if (!offer.descriptionUrl.empty()) {
    Json description = Json::object();
    description["detailUrl"] = offer.descriptionUrl;
    component("3302715500106", "@ali/tdmod-od-pc-offer-description", std::move(description));
  }

  Json skuParam = Json::object();
  skuParam["skuPriceType"] = priceDisplayType(steps);
  Json rangePrices = Json::array();
  for (const PriceStep& step : steps) rangePrices.push_back({{"beginAmount", step.quantity}, {"price", step.price}});
  // A single-price offer states its minimum order as the one step it has.
  if (steps.empty()) rangePrices.push_back({{"beginAmount", offer.minOrder}, {"price", offer.refPrice}});
  skuParam["skuRangePrices"] = std::move(rangePrices);
  Json orderParam = Json::object();
  orderParam["skuParam"] = std::move(skuParam);
  orderParam["canBookedAmount"] = numberOrText(offer.quantity);
  Json skuModel = Json::object();
  if (!skuProps.is_null()) skuModel["skuProps"] = skuProps;
  if (!skuMap.is_null()) skuModel["skuInfoMap"] = skuInfoMap(skuMap);
  skuModel["skuPriceScale"] = offer.refPrice;
  Json images = Json::array();
  for (const std::string& picture : offer.mainPictures) images.push_back({{"fullPathImageURI", picture}});

  Json global = Json::object();
  global["tempModel"] = tempModel(offer);
  global["orderParamModel"]["orderParam"] = std::move(orderParam);
  global["skuModel"] = std::move(skuModel);
  global["images"] = std::move(images);

  Json initData = Json::object();
  initData["data"] = std::move(components);
  initData["globalData"] = std::move(global);
  Json globalDada = Json::object();
  globalDada["isLogin"] = false;

  return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + markupTitle(offer.title) +
         " - 阿里巴巴</title>\n</head>\n<body>\n<div id=\"root\"></div>\n<script>\nwindow.__GLOBAL_DADA=" +
         scriptText(globalDada) + ";window.__INIT_DATA=" + scriptText(initData) + "\n</script>\n" +
         recommendations(filler) + "</body>\n</html>\n";
}

std::string currentPage(const OfferFacts& offer, std::string_view filler) {
  const std::vector<PriceStep> steps = priceSteps(offer.priceRange);
  const Json skuProps = parsedOr(offer.skuProps, Json::value_t::array);
  const Json skuMap = parsedOr(offer.skuMap, Json::value_t::object);
  const std::string place = placeText(offer.province, offer.city);
  const Json attributes = attributeList(offer.attributes);
  const std::string_view priceType = priceDisplayType(steps);

  Json detail = Json::object();
  detail["offerId"] = numberOrText(offer.offerId);
  detail["subject"] = offer.title;
  detail["leafCategoryId"] = numberOrText(offer.categoryId);
  Json imageList = Json::array();
  for (const Json& address : allPictures(offer, skuProps)) imageList.push_back(imageRecord(address.get<std::string>()));
  detail["imageList"] = std::move(imageList);
  Json mainImageList = Json::array();
  for (const std::string& address : offer.mainPictures) mainImageList.push_back(imageRecord(address));
  detail["mainImageList"] = std::move(mainImageList);
  if (!skuProps.is_null()) detail["skuProps"] = skuProps;
  detail["featureAttributes"] = attributes;
  if (!offer.descriptionUrl.empty()) detail["detailUrl"] = offer.descriptionUrl;

  Json priceModel = Json::object();
  priceModel["priceDisplayType"] = priceType;
  if (!steps.empty()) {
    Json prices = Json::array();
    for (const PriceStep& step : steps) prices.push_back({{"beginAmount", numberOrText(step.quantity)}, {"price", step.price}});
    priceModel["currentPrices"] = std::move(prices);
  }
  Json trade = Json::object();
  trade["offerId"] = numberOrText(offer.offerId);
  trade["minPrice"] = offer.refPrice;
  trade["maxPrice"] = highestPrice(offer, steps, skuMap);
  trade["priceDisplay"] = offer.refPrice;
  trade["unit"] = offer.unit;
  trade["beginAmount"] = numberOrText(offer.minOrder);
  trade["canBookedAmount"] = numberOrText(offer.quantity);
  trade["offerPriceModel"] = std::move(priceModel);
  if (!skuMap.is_null()) trade["skuMap"] = skuList(skuMap);

  Json freight = Json::object();
  freight["location"] = place;
  // Stands in for the literal with bare keys: a null after this key cannot come from any string.
  freight["skuWeight"] = nullptr;

  Json model = Json::object();
  model["offerDetail"] = std::move(detail);
  model["tradeModel"] = std::move(trade);
  model["detailDescription"]["freightInfo"] = std::move(freight);

  Json skuModel = Json::object();
  if (!skuProps.is_null()) skuModel["skuProps"] = skuProps;
  if (!skuMap.is_null()) skuModel["skuInfoMap"] = skuInfoMap(skuMap);
  Json dataJson = Json::object();
  dataJson["tempModel"] = tempModel(offer);
  dataJson["skuModel"] = std::move(skuModel);

  Json data = Json::object();
  Json root = Json::object();
  root["dataJson"] = std::move(dataJson);
  data["Root"] = module("Root", "Root", std::move(root));
  Json title = Json::object();
  title["title"] = offer.title;
  title["unit"] = offer.unit;
  data["productTitle"] = module("productTitle", "od_title", std::move(title));
  Json price = Json::object();
  price["unit"] = offer.unit;
  price["priceModel"]["priceDisplayType"] = priceType;
  data["mainPrice"] = module("mainPrice", "od_main_price", std::move(price));
  Json gallery = Json::object();
  gallery["offerId"] = numberOrText(offer.offerId);
  gallery["subject"] = offer.title;
  gallery["mainImage"] = offer.mainPictures;
  gallery["offerImgList"] = allPictures(offer, skuProps);
  data["gallery"] = module("gallery", "od_picture_gallery", std::move(gallery));
  Json shipping = Json::object();
  shipping["location"] = place;
  shipping["skuWeight"]["$ref"] = kSkuWeightPath;
  data["shippingServices"] = module("shippingServices", "od_shipping_services", std::move(shipping));
  data["skuSelection"] = module("skuSelection", "od_sku_selection", {{"label", "规格"}});
  data["productAttributes"] = module("productAttributes", "od_product_attributes", {{"label", "商品参数"}});
  Json description = Json::object();
  if (!offer.descriptionUrl.empty()) description["detailUrl"] = offer.descriptionUrl;
  description["leafCategoryId"] = numberOrText(offer.categoryId);
  data["description"] = module("description", "od_product_description", std::move(description));

  Json context = Json::object();
  context["result"]["global"]["globalData"]["parametersMap"]["offerId"] = offer.offerId;
  context["result"]["global"]["globalData"]["model"] = std::move(model);
  context["result"]["data"] = std::move(data);
  const std::string contextText =
      ReplaceAll(scriptText(context), "\"skuWeight\":null", "\"skuWeight\":" + skuWeightLiteral(skuMap));

  return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + markupTitle(offer.title) +
         " - 阿里巴巴</title>\n<script>window.GL_PAGE_ID=\"PC-DEFAULT-2026\";</script>\n</head>\n"
         "<body class=\"od-version-2026\">\n<div id=\"root\">\n"
         "<div id=\"gallery\" data-module=\"od_picture_gallery\"></div>\n"
         "<div id=\"productTitle\" data-module=\"od_title\"><div class=\"title-content\"><h1>" + markupTitle(offer.title) +
         "</h1></div></div>\n"
         "<div id=\"mainPrice\" data-module=\"od_main_price\"></div>\n"
         "<div id=\"shippingServices\" data-module=\"od_shipping_services\"></div>\n"
         "<div id=\"skuSelection\" data-module=\"od_sku_selection\"></div>\n"
         "<div id=\"productAttributes\" data-module=\"od_product_attributes\"></div>\n"
         "<div id=\"description\" data-module=\"od_product_description\"><div class=\"html-description\"></div></div>\n"
         "</div>\n<script>\nwindow.contextPath = \"/default\";\n"
         "window.context=(function(path,ctx){ctx.path=path;return ctx})(window.contextPath," + contextText +
         ");\n</script>\n" + recommendations(filler) + "</body>\n</html>\n";
}

}  // namespace kestrune::demo
