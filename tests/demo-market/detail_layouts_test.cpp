// The detail page in the marketplace's two newer layouts. Each page is read back the way a reader
// of those pages takes it (the script's object cut out, the bare keys of skuWeight quoted, parsed
// as JSON) and must state the offer its item file describes, as the classic page does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "demo-market/curl_fetch.h"
#include "tools/demo-market/catalog.h"
#include "tools/demo-market/detail_layouts.h"
#include "tools/demo-market/market.h"
#include "tools/demo-market/random_items.h"
#include "base/text.h"

namespace kestrune::demo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Fields = std::map<std::string, std::string>;

// The component layout's object starts right after this text. scriptObject cuts from here, and the
// mixed test uses the text's presence to tell a component page apart.
constexpr std::string_view ComponentOpening = "window.__INIT_DATA=";
// The current layout passes its object as the last argument of a call. The object starts after
// this text, and scriptObject trims the call's closing ")" and ";".
constexpr std::string_view CurrentOpening = "window.context=(function(path,ctx){ctx.path=path;return ctx})(window.contextPath,";
// The "$ref" value that the current layout's shippingServices holds in place of a second copy of
// freightInfo's weights.
constexpr std::string_view SkuWeightPath = "$.result.global.globalData.model.detailDescription.freightInfo.skuWeight";

// skuWeight's keys are bare SKU ids, which JSON does not allow: they get their quotes here.
std::string withQuotedSkuWeightKeys(std::string text) {
  // Matches a run of digits that follows "{" or "," and precedes ":", keeping the delimiter as $1.
  // For example, {11:0.3,12:0.3} becomes {"11":0.3,"12":0.3}.
  static const std::regex bareKey(R"(([{,])(\d+):)");
  constexpr std::string_view opening = "\"skuWeight\":{";
  // Each search restarts one character past the last match. The opening itself is never changed,
  // so every skuWeight object in the text gets rewritten.
  for (std::size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
    // The opening ends with "{", so start lands on that brace and the first key keeps its
    // delimiter inside the slice.
    const std::size_t start = at + opening.size() - 1;
    // The slice ends at the first "}", which closes the object because the weights are a flat map
    // of numbers. That brace stays outside the replaced span.
    const std::size_t end = text.find('}', start);
    text.replace(start, end - start, std::regex_replace(text.substr(start, end - start), bareKey, "$1\"$2\":"));
  }
  return text;
}

// The object a layout's script holds, from its opening to the end of the script element.
Json scriptObject(const std::string& page, std::string_view opening) {
  // A missing opening is recorded as a non-fatal failure and null is returned, so the caller's
  // is_object assertion ends that check.
  std::size_t start = page.find(opening);
  if (start == std::string::npos) {
    ADD_FAILURE() << "no " << opening << " in the page";
    return nullptr;
  }
  start += opening.size();
  // The object runs to the next "</script>". The loop below then drops trailing spaces, newlines,
  // semicolons and the current layout's closing parenthesis.
  std::string text = page.substr(start, page.find("</script>", start) - start);
  while (!text.empty() && std::string_view(" \n;)").find(text.back()) != std::string_view::npos) text.pop_back();
  // With exceptions off, bad JSON gives a discarded value instead of a throw. It is reported with
  // the text's first 300 characters and turned into null.
  Json object = Json::parse(withQuotedSkuWeightKeys(text), nullptr, false);
  EXPECT_FALSE(object.is_discarded()) << text.substr(0, 300);
  return object.is_discarded() ? Json(nullptr) : object;
}

// How a reader takes the place apart again: a municipality by its name, else the province before
// "省" and the city after it, without its one "市".
std::pair<std::string, std::string> splitPlace(const std::string& place) {
  // Municipalities come first because their place text has no "省". "北京市朝阳区" gives ("北京", "朝阳"),
  // and "上海市" gives ("上海", "上海").
  for (const std::string municipality : {"北京", "上海", "天津", "重庆"}) {
    if (!place.starts_with(municipality)) continue;
    // Skips the name and the "市" after it. All sizes are byte lengths of the UTF-8 text.
    std::string rest = place.substr(municipality.size() + std::string("市").size());
    if (rest.empty()) return {municipality, municipality};
    // The final "区" is dropped by its byte length.
    return {municipality, rest.substr(0, rest.size() - std::string("区").size())};
  }
  // "浙江省义乌市" gives ("浙江", "义乌"). Everything before "省" is the province, and the rest is the city.
  const std::size_t province = place.find("省");
  std::string city = place.substr(province + std::string("省").size());
  // Only a trailing "市" is removed, so a city without one is kept whole.
  if (city.ends_with("市")) city.resize(city.size() - std::string("市").size());
  return {place.substr(0, province), city};
}

// A fixture item's "key: value" lines.
Fields fixtureFields(const std::string& id) {
  // If the file is absent, getline fails at once and the item has no fields.
  std::ifstream file(fs::path(DEMO_MARKET_FIXTURES) / "items" / (id + ".txt"), std::ios::binary);
  Fields fields;
  for (std::string line; std::getline(file, line);) {
    const std::size_t colon = line.find(':');
    // Blank lines, "#" lines and lines without a colon are skipped. The key ends at the first
    // colon, so a value may hold further colons.
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // Leading spaces of the value are removed. A key that repeats keeps its last value.
    value.erase(0, value.find_first_not_of(' '));
    fields[line.substr(0, colon)] = value;
  }
  return fields;
}

// What every layout must state about an offer, from its item's fields.
struct Expected {
  std::string id;
  // The item file's fields, plus minOrder when the file has none.
  Fields fields;
  Json skuProps;  // null when the item has none
  Json skuMap;    // the classic map; null when the item has none
  // Absolute picture addresses, in the order the file lists them.
  std::vector<std::string> pictures;
  // Empty when the page should have no description address.
  std::string descriptionUrl;

  // An absent field reads as empty text, so checks against it expect an empty value.
  std::string field(const std::string& name) const {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  }
  // Parses with stoll, which throws on an absent or non-numeric field and so fails the test.
  long long number(const std::string& name) const { return std::stoll(field(name)); }
};

// pictureFolder keeps fixture and random items' pictures apart under /img/ibank/.
Expected expectedOf(const std::string& id, const Fields& fields, const DemoMarket& market, const std::string& pictureFolder) {
  Expected expected{id, fields, nullptr, nullptr, {}, {}};
  // Without a minOrder line, the layouts are expected to show a begin amount of 1.
  if (!fields.contains("minOrder")) expected.fields["minOrder"] = "1";
  // The file's skuProps carry a {{https}} placeholder. It is replaced with the market's secure
  // host before parsing, so picture addresses compare equal.
  if (fields.contains("skuProps")) expected.skuProps = Json::parse(ReplaceAll(fields.at("skuProps"), "{{https}}", market.secureHost()));
  if (fields.contains("skuMap")) expected.skuMap = Json::parse(fields.at("skuMap"));
  if (fields.contains("mainPictures")) {
    for (const std::string& name : SplitText(fields.at("mainPictures"), " ")) {
      expected.pictures.push_back("https://" + market.secureHost() + "/img/ibank/" + pictureFolder + "/" + name);
    }
  }
  // Only the two description forms, "content" and "desc", give an address, which is plain http on
  // the main host. Any other value, or none, leaves it empty.
  if (expected.field("description") == "content" || expected.field("description") == "desc") {
    expected.descriptionUrl = "http://" + market.host() + "/desc/" + id + ".js";
  }
  return expected;
}

// The classic SKU with the members a layout puts before the others.
Json skuLedBy(const Json& first, const Json& sku) {
  // Starting from the leading members puts them first in the ordered JSON. Any SKU member that is
  // already present keeps the leading value.
  Json entry = first;
  for (const auto& [member, value] : sku.items()) {
    if (!entry.contains(member)) entry[member] = value;
  }
  return entry;
}

// Each classic key becomes both the entry's key and its specAttrs. Key "A&gt;B" gives
// {"specAttrs":"A&gt;B", then the SKU's own members}.
Json expectedSkuInfoMap(const Expected& expected) {
  Json map = Json::object();
  for (const auto& [key, sku] : expected.skuMap.items()) map[key] = skuLedBy({{"specAttrs", key}}, sku);
  return map;
}

void expectPlace(const Json& place, const Expected& expected) {
  // Asserted first because get<std::string> throws on any other type.
  ASSERT_TRUE(place.is_string());
  EXPECT_EQ(splitPlace(place.get<std::string>()), std::pair(expected.field("province"), expected.field("city")));
}

// Dumped, so that member order and number or string types count.
void expectSame(const Json& actual, const Json& expected, std::string_view what) {
  // The mismatch message shows both serialised texts, so a moved member or a quoted number is easy
  // to see.
  EXPECT_EQ(actual.dump(), expected.dump()) << what;
}

// Returns the data of the first component whose componentType matches. If no component matches, or
// the match has no data, the result is null.
Json componentOf(const Json& components, std::string_view type) {
  for (const auto& [id, component] : components.items()) {
    if (component.value("componentType", "") == type) return component.value("data", Json());
  }
  return nullptr;
}

void expectComponentPage(const std::string& page, const Expected& expected) {
  Json init = scriptObject(page, ComponentOpening);
  // Ends this check if the page held no parseable object. Otherwise every lookup below would fail
  // on its own.
  ASSERT_TRUE(init.is_object());
  // operator[] on a non-const object adds any missing member as null, so an absent member fails
  // its comparison instead of throwing.
  Json& global = init["globalData"];
  EXPECT_EQ(global["tempModel"]["offerId"], expected.id);
  EXPECT_EQ(global["tempModel"]["offerTitle"], expected.field("title"));
  EXPECT_EQ(global["tempModel"]["offerUnit"], expected.field("unit"));
  // The category must appear as a JSON number here, not as text.
  EXPECT_EQ(global["tempModel"]["postCategoryId"], expected.number("catid"));
  Json& order = global["orderParamModel"]["orderParam"];
  EXPECT_EQ(order["canBookedAmount"], expected.number("quantity"));
  // The price type follows only whether the item file has a priceRange line.
  EXPECT_EQ(order["skuParam"]["skuPriceType"], expected.fields.contains("priceRange") ? "rangePrice" : "skuPrice");
  Json& skus = global["skuModel"];
  // Reading with a null default means an item without skuProps expects the member to be absent or
  // null.
  EXPECT_EQ(skus.value("skuProps", Json()), expected.skuProps);
  if (expected.skuMap.is_null()) {
    EXPECT_FALSE(skus.contains("skuInfoMap"));
  } else {
    expectSame(skus["skuInfoMap"], expectedSkuInfoMap(expected), "skuInfoMap");
  }
  // skuPriceScale is the refPrice text, compared as a string.
  EXPECT_EQ(skus["skuPriceScale"], expected.field("refPrice"));
  std::vector<std::string> pictures;
  for (const Json& image : global["images"]) pictures.push_back(image["fullPathImageURI"]);
  EXPECT_EQ(pictures, expected.pictures);

  const Json& components = init["data"];
  EXPECT_EQ(componentOf(components, "@ali/tdmod-od-pc-offer-title"),
            Json({{"title", expected.field("title")}, {"unit", expected.field("unit")}}));
  // The item file separates attributes with the full-width "，", and the component holds one entry
  // per attribute.
  EXPECT_EQ(componentOf(components, "@ali/tdmod-od-pc-attribute-new").size(),
            SplitText(expected.field("attributes"), "，").size());
  expectPlace(componentOf(components, "@ali/tdmod-od-pc-offer-logistics")["location"], expected);
  const Json description = componentOf(components, "@ali/tdmod-od-pc-offer-description");
  // A missing description component counts as an empty address.
  EXPECT_EQ(description.is_null() ? "" : description["detailUrl"].get<std::string>(), expected.descriptionUrl);
}

void expectCurrentPage(const std::string& page, const Expected& expected) {
  EXPECT_NE(page.find("window.contextPath = \"/default\";"), std::string::npos);
  EXPECT_NE(page.find("window.GL_PAGE_ID=\"PC-DEFAULT-2026\""), std::string::npos);
  EXPECT_NE(page.find("<body class=\"od-version-2026\">"), std::string::npos);
  // The weights keep their bare keys, one for each SKU id, in the SKUs' order.
  std::string weights = "{";
  // Built on the raw page, before scriptObject quotes the keys. SKU ids 11 and 12 give
  // "skuWeight":{11:0.3,12:0.3}, and an item without SKUs gives "skuWeight":{}.
  if (expected.skuMap.is_object()) {
    for (const auto& [key, sku] : expected.skuMap.items()) {
      // A size above 1 means an entry already follows the "{", so a comma comes first. dump writes
      // skuId just as the file's skuMap holds it.
      weights += (weights.size() > 1 ? "," : "") + sku["skuId"].dump() + ":0.3";
    }
  }
  EXPECT_NE(page.find("\"skuWeight\":" + weights + "}"), std::string::npos);

  Json context = scriptObject(page, CurrentOpening);
  ASSERT_TRUE(context.is_object());
  Json& model = context["result"]["global"]["globalData"]["model"];
  Json& data = context["result"]["data"];
  Json& detail = model["offerDetail"];
  // Here the offer id must be a number. The component layout's offerId is compared with the id as
  // text.
  EXPECT_EQ(detail["offerId"], expected.number("offerId"));
  EXPECT_EQ(detail["subject"], expected.field("title"));
  EXPECT_EQ(detail["leafCategoryId"], expected.number("catid"));
  EXPECT_EQ(detail.value("skuProps", Json()), expected.skuProps);
  EXPECT_EQ(detail["featureAttributes"].size(), SplitText(expected.field("attributes"), "，").size());
  EXPECT_EQ(detail.value("detailUrl", ""), expected.descriptionUrl);

  Json& trade = model["tradeModel"];
  EXPECT_EQ(trade["unit"], expected.field("unit"));
  // Comes from minOrder, which expectedOf defaults to "1".
  EXPECT_EQ(trade["beginAmount"], expected.number("minOrder"));
  EXPECT_EQ(trade["canBookedAmount"], expected.number("quantity"));
  EXPECT_EQ(trade["minPrice"], expected.field("refPrice"));
  EXPECT_EQ(trade["priceDisplay"], expected.field("refPrice"));
  EXPECT_EQ(trade["offerPriceModel"]["priceDisplayType"], expected.fields.contains("priceRange") ? "rangePrice" : "skuPrice");
  // currentPrices is present exactly when the item has price steps.
  EXPECT_EQ(trade["offerPriceModel"].contains("currentPrices"), expected.fields.contains("priceRange"));
  if (expected.skuMap.is_null()) {
    EXPECT_FALSE(trade.contains("skuMap"));
    EXPECT_FALSE(data["Root"]["fields"]["dataJson"]["skuModel"].contains("skuInfoMap"));
  } else {
    // The trade model's skuMap is an array rather than a map. Each entry leads with skuId and then
    // specAttrs, followed by the classic members.
    Json list = Json::array();
    for (const auto& [key, sku] : expected.skuMap.items()) {
      list.push_back(skuLedBy({{"skuId", sku["skuId"]}, {"specAttrs", key}}, sku));
    }
    expectSame(trade["skuMap"], list, "tradeModel.skuMap");
    expectSame(data["Root"]["fields"]["dataJson"]["skuModel"]["skuInfoMap"], expectedSkuInfoMap(expected),
               "dataJson skuInfoMap");
  }
  // The place is written twice in this layout: under freightInfo and under the shipping services
  // below.
  expectPlace(model["detailDescription"]["freightInfo"]["location"], expected);

  EXPECT_EQ(data["gallery"]["fields"]["mainImage"], Json(expected.pictures));
  EXPECT_EQ(data["productTitle"]["fields"]["title"], expected.field("title"));
  EXPECT_EQ(data["description"]["fields"].value("detailUrl", ""), expected.descriptionUrl);
  Json& shipping = data["shippingServices"]["fields"];
  expectPlace(shipping["location"], expected);
  // The shipping services do not repeat the weights; they point at freightInfo's copy through
  // SkuWeightPath.
  EXPECT_EQ(shipping["skuWeight"], Json({{"$ref", SkuWeightPath}}));
}

// One market serves the whole suite and is started once. SetUp sets the classic layout before each
// test, so no test inherits the layout the previous one left.
class DemoDetailLayouts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    market_ = new DemoMarket();
    market_->start();
  }
  static void TearDownTestSuite() {
    delete market_;
    market_ = nullptr;
  }
  void SetUp() override { market_->setDetailLayout(DetailLayout::Classic); }

  // Trusts the market's CA file so the HTTPS item addresses verify. A non-200 status is recorded,
  // but the reply is still returned.
  static testing::FetchReply fetch(const std::string& id) {
    auto reply = testing::curlFetch(market_->itemUrl(id), testing::FetchOptions().trust(market_->caFile().string()));
    EXPECT_EQ(reply.status, 200) << id;
    return reply;
  }
  // The addresses Catalog needs to render a page directly, without going through the running
  // server.
  static MarketHosts hosts() {
    return {market_->host(), market_->secureHost(), "127.0.0.1:" + std::to_string(market_->picturesPort())};
  }

  static DemoMarket* market_;
};

DemoMarket* DemoDetailLayouts::market_ = nullptr;

TEST_F(DemoDetailLayouts, EveryLayoutStatesTheOfferOfItsItemFile) {
  std::vector<Expected> offers;
  // Taken-down items are skipped because their pages state no offer.
  for (const std::string& id : market_->fixtureItemIds()) {
    const Fields fields = fixtureFields(id);
    if (!fields.contains("removed")) offers.push_back(expectedOf(id, fields, *market_, "fixture"));
  }
  // The same seed gives both the random item's id and its fields.
  for (const std::uint32_t seed : {1u, 2u, 3u, 42u, 777u}) {
    offers.push_back(expectedOf(randomItemId(seed), randomItemFields(randomItem(seed)), *market_, "random"));
  }
  // Item files have no offerId line, so the id is copied in. expectCurrentPage reads it as a
  // number.
  for (Expected& offer : offers) offer.fields["offerId"] = offer.id;

  // Only the two newer layouts are checked here. The layout switched here is reset by SetUp for
  // the next test.
  for (const DetailLayout layout : {DetailLayout::Component, DetailLayout::Current}) {
    market_->setDetailLayout(layout);
    for (const Expected& offer : offers) {
      SCOPED_TRACE(offer.id + " " + std::string(detailLayoutName(layout)));
      const testing::FetchReply reply = fetch(offer.id);
      // Sent as the UTF-8 it is, not as GBK.
      EXPECT_EQ(reply.headers("Content-Type"), std::vector<std::string>{"text/html; charset=utf-8"});
      if (layout == DetailLayout::Component) {
        expectComponentPage(reply.body, offer);
      } else {
        expectCurrentPage(reply.body, offer);
      }
    }
  }
}

TEST_F(DemoDetailLayouts, PriceStepsAndAttributesKeepThePageTexts) {
  struct Case {
    std::string id;
    std::string priceType;
    std::string componentSteps;  // skuRangePrices: every number a string
    std::string currentPrices;   // currentPrices: quantities as numbers; empty when there are none
    // The begin amount the current layout's trade model must show.
    int beginAmount;
  };
  const std::vector<Case> cases = {
      {"520000000001", "rangePrice", R"([{"beginAmount":"1","price":"10.5"},{"beginAmount":"100","price":"9.8"}])",
       R"([{"beginAmount":1,"price":"10.5"},{"beginAmount":100,"price":"9.8"}])", 1},
      {"520000000002", "rangePrice",
       R"([{"beginAmount":"2","price":"15.00"},{"beginAmount":"50","price":"13.50"},{"beginAmount":"200","price":"12.00"}])",
       R"([{"beginAmount":2,"price":"15.00"},{"beginAmount":50,"price":"13.50"},{"beginAmount":200,"price":"12.00"}])", 1},
      // The single-price form: its minimum order and price as the one step.
      {"520000000003", "skuPrice", R"([{"beginAmount":"2","price":"8.80"}])", "", 2},
  };
  // For each case, the same item is fetched once in each layout, switching the market between the
  // fetches.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    market_->setDetailLayout(DetailLayout::Component);
    const Json param = scriptObject(fetch(c.id).body, ComponentOpening)["globalData"]["orderParamModel"]["orderParam"]["skuParam"];
    EXPECT_EQ(param["skuPriceType"], c.priceType);
    // Compared as dumped text so the types count. The component layout writes every number as a
    // string, such as "1".
    EXPECT_EQ(param["skuRangePrices"].dump(), c.componentSteps);
    market_->setDetailLayout(DetailLayout::Current);
    const Json trade = scriptObject(fetch(c.id).body, CurrentOpening)["result"]["global"]["globalData"]["model"]["tradeModel"];
    EXPECT_EQ(trade["offerPriceModel"]["priceDisplayType"], c.priceType);
    // An absent currentPrices compares as empty text, which is what the single-price case expects.
    EXPECT_EQ(trade["offerPriceModel"].contains("currentPrices") ? trade["offerPriceModel"]["currentPrices"].dump() : "",
              c.currentPrices);
    // The single-price item shows its minimum order of 2 here, while the range items show 1.
    EXPECT_EQ(trade["beginAmount"], c.beginAmount);
  }

  // One entry per pair of the summary, its value text as the page has it and split at ",".
  const std::string attributes =
      R"([{"name":"品牌","value":"A&amp;B","values":["A&amp;B"]},)"
      R"({"name":"适用机型","value":"iPhone 7,iPhone 7 Plus","values":["iPhone 7","iPhone 7 Plus"]},)"
      R"({"name":"材质","value":"硅胶","values":["硅胶"]}])";
  // Both layouts must give the identical array. "&amp;" stays escaped as the page has it, and a
  // value holding "," splits into two values.
  market_->setDetailLayout(DetailLayout::Component);
  EXPECT_EQ(componentOf(scriptObject(fetch("520000000007").body, ComponentOpening)["data"],
                        "@ali/tdmod-od-pc-attribute-new").dump(),
            attributes);
  market_->setDetailLayout(DetailLayout::Current);
  EXPECT_EQ(scriptObject(fetch("520000000007").body, CurrentOpening)["result"]["global"]["globalData"]["model"]
                        ["offerDetail"]["featureAttributes"].dump(),
            attributes);
}

TEST_F(DemoDetailLayouts, TextsThatWouldEndTheScriptStayInsideTheirStrings) {
  // Holds a quote, a backslash, a closing script tag and a comment opening. scriptObject cuts at
  // the first "</script>", so an unescaped one would cut the object short and fail the parse.
  const std::string title = R"(引号"标题\反斜杠</script><!--<script>alert(1)</script>)";
  // Random item 5 supplies the other fields. Pages are rendered by Catalog directly under an id
  // not otherwise served.
  Fields fields = randomItemFields(randomItem(5));
  fields["title"] = title;
  fields["attributes"] = R"(品牌:"甲"\乙</script>)";
  const Catalog catalog(DEMO_MARKET_FIXTURES);
  const std::string componentPage = catalog.itemPage("970000000005", fields, hosts(), DetailLayout::Component);
  const std::string currentPage = catalog.itemPage("970000000005", fields, hosts(), DetailLayout::Current);
  // In a script, "<!--" would keep a later "</script>" from ending it.
  EXPECT_EQ(componentPage.find("<!--"), std::string::npos);
  EXPECT_EQ(currentPage.find("<!--"), std::string::npos);
  // Parsing must give back the exact title, so the escaping the page uses is undone by JSON
  // parsing alone.
  Json component = scriptObject(componentPage, ComponentOpening);
  EXPECT_EQ(component["globalData"]["tempModel"]["offerTitle"], title);
  // The text after the first colon of the attribute becomes its value, with its quotes, backslash
  // and tag intact.
  EXPECT_EQ(componentOf(component["data"], "@ali/tdmod-od-pc-attribute-new")[0]["value"], R"("甲"\乙</script>)");
  Json current = scriptObject(currentPage, CurrentOpening);
  EXPECT_EQ(current["result"]["global"]["globalData"]["model"]["offerDetail"]["subject"], title);
  EXPECT_EQ(current["result"]["data"]["productTitle"]["fields"]["title"], title);
}

TEST_F(DemoDetailLayouts, MixedServesEveryLayoutInTheShopAndEachOfferAlwaysTheSame) {
  std::map<std::string, std::string> classicPages;
  // Taken while SetUp's classic layout is still set, for comparison with the mixed shop's classic
  // pages.
  for (const std::string& id : market_->fixtureItemIds()) classicPages[id] = fetch(id).body;

  market_->setDetailLayout(DetailLayout::Mixed);
  std::set<std::string> seen;
  for (const std::string& id : market_->fixtureItemIds()) {
    SCOPED_TRACE(id);
    const testing::FetchReply reply = fetch(id);
    // Fetching twice must give the same body, so an offer's layout in the mixed shop does not vary
    // between requests.
    EXPECT_EQ(fetch(id).body, reply.body);
    // at(0) throws if the reply has no Content-Type header.
    const std::string contentType = reply.headers("Content-Type").at(0);
    if (reply.body.find(ComponentOpening) != std::string::npos) {
      seen.insert("component");
      EXPECT_EQ(contentType, "text/html; charset=utf-8");
    } else if (reply.body.find(CurrentOpening) != std::string::npos) {
      seen.insert("current");
      EXPECT_EQ(contentType, "text/html; charset=utf-8");
    } else {
      // A classic page of a mixed shop is the classic page itself.
      seen.insert("classic");
      // Only classic pages are sent as GBK.
      EXPECT_EQ(contentType, "text/html; charset=GBK");
      EXPECT_EQ(reply.body, classicPages[id]);
    }
  }
  // The fixture items together must show all three layouts.
  EXPECT_EQ(seen, (std::set<std::string>{"classic", "component", "current"}));

  // A market that runs as a program of its own is switched over its route.
  const std::string route = market_->baseUrl() + "/demo/detail-layout?layout=";
  // The route switches the layout over HTTP, and the next item fetch shows the component page.
  EXPECT_EQ(testing::curlFetch(route + "component").status, 200);
  EXPECT_NE(fetch("520000000001").body.find(ComponentOpening), std::string::npos);
  // An unknown layout name is refused with 400, and the layout stays as it was.
  EXPECT_EQ(testing::curlFetch(route + "fancy").status, 400);
  EXPECT_NE(fetch("520000000001").body.find(ComponentOpening), std::string::npos);
}

TEST_F(DemoDetailLayouts, AnItemFilesLayoutLineOverridesTheMarketsChoice) {
  // The steady clock's tick count makes the folder name unique per run. remove_all clears anything
  // left under that name.
  const fs::path fixtures = fs::temp_directory_path() / ("kestrune-layout-fixtures-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::remove_all(fixtures);
  // The appended lines go to a copy, so the fixtures shared by other tests stay unchanged.
  fs::copy(DEMO_MARKET_FIXTURES, fixtures, fs::copy_options::recursive);
  std::ofstream(fixtures / "items" / "520000000003.txt", std::ios::app) << "layout: current\n";
  std::ofstream(fixtures / "items" / "520000000005.txt", std::ios::app) << "layout: classic\n";
  {
    // Scoped so this catalogue is gone before the bad line is added.
    const Catalog catalog(fixtures);
    // For each market-wide choice, the item file's layout line decides.
    for (const DetailLayout market : {DetailLayout::Classic, DetailLayout::Component, DetailLayout::Mixed}) {
      SCOPED_TRACE(detailLayoutName(market));
      EXPECT_EQ(catalog.detailPage("520000000003", hosts(), market)->layout, DetailLayout::Current);
      EXPECT_EQ(catalog.detailPage("520000000005", hosts(), market)->layout, DetailLayout::Classic);
    }
    // An item without a layout line follows the market's choice.
    EXPECT_EQ(catalog.detailPage("520000000001", hosts(), DetailLayout::Component)->layout, DetailLayout::Component);
  }
  // A word that names no layout is a mistake in the fixture, named when the market starts.
  std::ofstream(fixtures / "items" / "520000000004.txt", std::ios::app) << "layout: modern\n";
  // Building the catalogue must throw a runtime_error that names the faulty file.
  try {
    const Catalog catalog(fixtures);
    ADD_FAILURE() << "a fixture naming no layout was taken";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("520000000004.txt"), std::string::npos) << error.what();
  }
  fs::remove_all(fixtures);
}

TEST_F(DemoDetailLayouts, PlacesSplitBackIntoProvinceAndCity) {
  struct Case {
    std::string province;
    std::string city;
    std::string place;
  };
  const std::vector<Case> cases = {
      {"浙江", "义乌", "浙江省义乌市"}, {"新疆", "阿克苏", "新疆省阿克苏市"}, {"上海", "上海", "上海市"},
      {"北京", "朝阳", "北京市朝阳区"}, {"重庆", "重庆", "重庆市"},
  };
  for (const Case& c : cases) {
    // placeText and splitPlace must round-trip. "新疆省阿克苏市" shows that any name before "省" counts as
    // a province.
    EXPECT_EQ(placeText(c.province, c.city), c.place);
    EXPECT_EQ(splitPlace(c.place), std::pair(c.province, c.city));
  }
}

TEST_F(DemoDetailLayouts, SyntheticOffersCarryTheirRecommendationRowsInEveryLayout) {
  const std::string id = DemoMarket::syntheticItemId(7);
  const auto rows = [](const std::string& page) {
    std::size_t count = 0;
    // Each search restarts one past the last match, counting every row opening in the page.
    for (std::size_t at = page.find("<li class=\"rec-item\">"); at != std::string::npos; at = page.find("<li class=\"rec-item\">", at + 1)) {
      ++count;
    }
    return count;
  };
  const std::size_t classicRows = rows(fetch(id).body);
  // The classic page's row count is the figure the newer layouts must match.
  EXPECT_EQ(classicRows, 1500u);
  for (const DetailLayout layout : {DetailLayout::Component, DetailLayout::Current}) {
    market_->setDetailLayout(layout);
    const std::string page = fetch(id).body;
    EXPECT_EQ(rows(page), classicRows) << detailLayoutName(layout);
    EXPECT_GT(page.size(), 250u * 1024) << detailLayoutName(layout);
  }
  // The loop left the market in the current layout, so this fetch returns a current page.
  const Json skuList = scriptObject(fetch(id).body, CurrentOpening)["result"]["global"]["globalData"]["model"]
                                   ["tradeModel"]["skuMap"];
  EXPECT_EQ(skuList.size(), 20u);
}

}  // namespace
}  // namespace kestrune::demo
