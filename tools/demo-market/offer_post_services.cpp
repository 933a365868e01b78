/*
 * Serves the offer-posting form and its cascade lookup for the demo market. offerPostFormPage
 * lists a fixed set of features as HTML-escaped JSON in a data attribute; only in one category
 * does the brand name a child level. levelInfoAnswer answers JSONP for the level below a chosen
 * path: first the article level, then the fabric level, after which nothing follows.
 * addOfferPostServices wires these into a market as a POST form route, which reads its category
 * from the form body, and a GET JSONP route.
 */
#include "tools/demo-market/offer_post_services.h"

#include <algorithm>
#include <vector>

#include "base/encoding.h"
#include "base/text.h"
#include "tools/demo-market/market.h"

namespace kestrune::demo {
namespace {

struct FeatureValue {
  std::string_view name;
  int vid;
};

struct Feature {
  int fid;
  std::string_view name;
  std::vector<FeatureValue> values;
};

// The category whose brand cascades; every other category's features have no children.
constexpr std::string_view CascadingCategory = "1031910";
// Field ids of the three cascade levels; levelInfoAnswer recognises a path by the first two.
constexpr int BrandFid = 2176;
constexpr int ArticleFid = 1398;
constexpr int FabricFid = 20541;

// The features every demo category's form names. Attributes of the fixture items that are
// missing here (面料, 功效, 适用对象, ...) get no feature id and leave the package's attributes.
const std::vector<Feature>& formFeatures() {
  // Built once on first call. The names are views of string literals, so they stay valid for the
  // whole program.
  static const std::vector<Feature> features = {
      {BrandFid, "品牌", {{"凯斯特伦", 310001}, {"小凯", 310002}, {"行者", 310003}}},
      {3216, "颜色", {{"红色", 28326}, {"蓝色", 28338}, {"白色", 28320}, {"黑色", 28341}}},
      {450, "尺码", {{"M", 28315}, {"L", 28316}, {"XL", 28317}}},
      {1399, "材质", {{"帆布", 20213}, {"不锈钢", 28397}, {"硅胶", 3323086}}},
      {1400, "产地", {{"新疆", 3238}, {"浙江", 3227}}},
      {1401, "适用年龄", {{"3-6岁", 20213001}}},
      {1402, "容量", {}},
      {1403, "净含量", {}},
      {1404, "适用机型", {}},
  };
  return features;
}

// The two levels below the brand of the cascading category.
const Feature& articleLevel() {
  static const Feature level{ArticleFid, "货号", {{"KS-1001", 320001}, {"KS-1002", 320002}, {"其他", 0}}};
  return level;
}
const Feature& fabricLevel() {
  static const Feature level{FabricFid, "面料名称", {{"棉", 330001}, {"涤纶", 330002}, {"其他", 0}}};
  return level;
}

// One feature record as plain JSON: the form escapes it as HTML, the level service sends it as it is.
std::string featureJson(const Feature& feature, std::string_view children, bool childrenFirst) {
  std::string values;
  for (const FeatureValue& value : feature.values) {
    if (!values.empty()) values += ",";
    values += "{\"name\":\"" + std::string(value.name) + "\",\"vid\":" + std::to_string(value.vid) + "}";
  }
  const std::string head = "\"fid\":" + std::to_string(feature.fid) + ",\"name\":\"" +
                           std::string(feature.name) + "\",\"fieldType\":\"list\",\"values\":[" + values + "]";
  const std::string childList = "\"childrenFids\":[" + std::string(children) + "]";
  // childrenFirst puts childrenFids before fid: the form gives
  // {"childrenFids":[1398],"fid":2176,...}, while the level service gives
  // {"fid":1398,...,"childrenFids":[20541]}.
  return childrenFirst ? "{" + childList + "," + head + "}" : "{" + head + "," + childList + "}";
}

// Replaces only double quotes with &quot;, the character that would end the double-quoted
// data-features attribute.
std::string htmlEscaped(std::string_view json) {
  std::string escaped;
  for (char c : json) {
    if (c == '"') {
      escaped += "&quot;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Takes the digits after the first "secondCategoryId=" in the raw form body:
// "a=1&secondCategoryId=1031910&b=2" gives "1031910". A missing key or no digits gives "", and the
// value is not percent-decoded.
std::string categoryOfBody(std::string_view body) {
  constexpr std::string_view key = "secondCategoryId=";
  const std::size_t at = body.find(key);
  if (at == std::string_view::npos) return {};
  std::size_t end = at + key.size();
  while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
  return std::string(body.substr(at + key.size(), end - at - key.size()));
}

}  // namespace

std::string offerPostFormPage(std::string_view categoryId) {
  std::string records;
  // A category id that fails allDigits gets no features and an empty catId.
  if (allDigits(categoryId)) {
    for (const Feature& feature : formFeatures()) {
      // Only the brand, and only in the cascading category, names a child: the article field id.
      const bool cascades = feature.fid == BrandFid && categoryId == CascadingCategory;
      if (!records.empty()) records += ",";
      records += featureJson(feature, cascades ? std::to_string(ArticleFid) : "", true);
    }
  }
  return "<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\"><title>填写产品信息 - 阿里巴巴</title></head>\r\n"
         "<body>\r\n<form id=\"productForm\" method=\"post\">\r\n"
         "<input type=\"hidden\" name=\"catId\" value=\"" + std::string(allDigits(categoryId) ? categoryId : "") +
         "\"/>\r\n<div id=\"feature-data\" data-features=\"[" + htmlEscaped(records) + "]\"></div>\r\n"
         "</form>\r\n</body></html>\r\n";
}

// pathValues must start with "2176:". Without ">1398:" the article level comes back naming fabric
// as its child; with it, the fabric level with no children; any other path gives null. So
// "2176:310001" yields the article level and "2176:310001>1398:320001" the fabric level, each
// wrapped as callback({"success":true,"content":...}).
std::string levelInfoAnswer(std::string_view callback, std::string_view pathValues) {
  const std::string brandStep = std::to_string(BrandFid) + ":";
  const std::string articleStep = ">" + std::to_string(ArticleFid) + ":";
  std::string content = "null";
  if (pathValues.starts_with(brandStep)) {
    content = pathValues.find(articleStep) == std::string_view::npos
                  ? featureJson(articleLevel(), std::to_string(FabricFid), false)
                  : featureJson(fabricLevel(), "", false);
  }
  return std::string(callback) + "({\"success\":true,\"content\":" + content + "})";
}

void addOfferPostServices(DemoMarket& market) {
  market.addRoute("POST", "/offer/post/fill_product_info.htm", [](const MarketRequest& request) {
    return MarketResponse::gbkPage(offerPostFormPage(categoryOfBody(request.body)));
  });
  market.addRoute("GET", "/spu/ajax/getLevelInfoByPath.htm", [](const MarketRequest& request) {
    // The brand cascades only in its own category.
    const std::string path = request.param("catId") == CascadingCategory ? request.param("pathValues") : "";
    // The JSONP text is converted to GBK to match its content type.
    return MarketResponse::bytes(Utf8ToGbk(levelInfoAnswer(request.param("callback"), path)),
                                 "application/javascript; charset=GBK");
  });
}

}  // namespace kestrune::demo
