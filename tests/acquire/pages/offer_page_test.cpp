/*
 * Tests how detail pages of the three layouts become an Offer through pageLayoutOf, readOfferPage,
 * readCurrentPage, provinceAndCity and attributeSummaryOf. Sample folders under conformance/pages
 * each hold classic.html, component.html, current.html and expected.json. Every layout of a sample
 * is checked against that JSON, and the later layouts are also checked against the classic one.
 * Hand-written pages check that the readers skip members of the wrong type or missing members and
 * still read the rest. The last test checks that layout detection and reading can disagree.
 */
#include "acquire/pages/offer_page.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "base/encoding.h"
#include "base/text.h"

namespace kestrune {
namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which the
// JSON parse then rejects.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each subfolder is one sample item named by its offer id.
const std::filesystem::path Pages = std::filesystem::path(KESTRUNE_TEST_FIXTURES) / "conformance" / "pages";

// Pages made apart from the demo market, each item in the three layouts: every reader gives the
// facts the item's expected.json names, and the three give the same title, description and
// attributes.
TEST(OfferPage, EveryLayoutOfTheSamplesYieldsTheExpectedFacts) {
  // Counts the sample folders so the final check fails if a sample is added or lost without
  // updating the count of 9.
  int items = 0;
  for (const auto& folder : std::filesystem::directory_iterator(Pages)) {
    ++items;
    const std::string id = folder.path().filename().string();
    const nlohmann::json expected = nlohmann::json::parse(readFile(folder.path() / "expected.json"));
    // Holds the first layout's offer; Classic comes first in the list below, so every later layout
    // is compared with it.
    std::optional<Offer> classic;
    for (const auto& [layout, file] : {std::pair{PageLayout::Classic, "classic.html"},
                                       std::pair{PageLayout::Component, "component.html"},
                                       std::pair{PageLayout::Current, "current.html"}}) {
      SCOPED_TRACE(id + " " + file);
      const std::string bytes = readFile(folder.path() / file);
      // Only the classic sample is stored in GBK and is converted to UTF-8 before reading; the
      // other two are read as stored.
      const std::string page = layout == PageLayout::Classic ? GbkToUtf8(bytes) : bytes;
      EXPECT_EQ(pageLayoutOf(page), layout);
      const std::optional<Offer> offer = readOfferPage(page);
      ASSERT_TRUE(offer);
      EXPECT_EQ(offer->layout, layout);
      EXPECT_EQ(offer->offerId, expected["offerId"].get<std::string>());
      EXPECT_EQ(offer->sourceCategoryId, expected["sourceCategoryId"].get<std::string>());
      EXPECT_EQ(offer->province, expected["province"].get<std::string>());
      EXPECT_EQ(offer->city, expected["city"].get<std::string>());
      EXPECT_EQ(offer->mainPictures, expected["mainPictures"].get<std::vector<std::string>>());
      // The expected address keeps the literal {HOST} prefix, so the reader must not fill in a
      // host.
      EXPECT_EQ(offer->descriptionAddress, "{HOST}/desc/" + id + ".js");
      EXPECT_FALSE(offer->title.empty());

      // The page names its sale properties first; a property it leaves unnamed is the attribute
      // whose values the SKUs sell.
      const auto names = expected["saleProperties"].get<std::vector<std::string>>();
      // A page may name fewer sale properties than expected.json lists; only the names it gives
      // are compared, in order.
      ASSERT_LE(offer->saleProperties.size(), names.size());
      for (std::size_t i = 0; i < offer->saleProperties.size(); ++i) {
        EXPECT_EQ(offer->saleProperties[i].name, names[i]);
      }

      // Each SKU by its values, at its discount price, else its own price, else the reference
      // price, with its stock.
      std::multiset<std::string> want, got;
      // Each SKU becomes one text of its sorted values, its price and its quantity, so SKU order
      // and value order do not matter. For example, values 红 and M, price 9.90 and quantity 5 give
      // "M/红/9.90/5", because byte order puts M first.
      for (const auto& sku : expected["skus"]) {
        auto values = sku["values"].get<std::vector<std::string>>();
        std::ranges::sort(values);
        std::string text;
        for (const std::string& value : values) text += value + "/";
        want.insert(text + sku["price"].get<std::string>() + "/" + std::to_string(sku["quantity"].get<int>()));
      }
      for (const OfferSku& sku : offer->skus) {
        auto values = sku.values;
        // Each SKU carries one value per expected name, including values of properties the page
        // left unnamed.
        EXPECT_EQ(values.size(), names.size()) << sku.key;
        std::ranges::sort(values);
        std::string text;
        for (const std::string& value : values) text += value + "/";
        // The same fallback as in expected.json: the discount price, else the SKU's own price,
        // else the offer's reference price.
        const std::string price =
            !sku.discountPrice.empty() ? sku.discountPrice : !sku.price.empty() ? sku.price : offer->referencePrice;
        got.insert(text + price + "/" + sku.stock);
      }
      EXPECT_EQ(got, want);

      // The first pass only keeps the offer; the cross-layout checks start with the second layout.
      if (!classic) {
        classic = offer;
        continue;
      }
      EXPECT_EQ(offer->title, classic->title);
      // Attributes are compared through their summary text, so layouts may differ in anything the
      // summary leaves out.
      EXPECT_EQ(attributeSummaryOf(*offer), attributeSummaryOf(*classic));
      EXPECT_EQ(offer->unit, classic->unit);
      std::vector<std::string> skuKeys, classicKeys;
      for (const OfferSku& sku : offer->skus) skuKeys.push_back(sku.key);
      for (const OfferSku& sku : classic->skus) classicKeys.push_back(sku.key);
      // SKU keys are compared as sequences, so all layouts must list SKUs in the same order.
      EXPECT_EQ(skuKeys, classicKeys);
    }
  }
  EXPECT_EQ(items, 9);
}

TEST(OfferPage, PlacesPartIntoProvinceAndCity) {
  const struct {
    std::string place;
    std::string province;
    std::string city;
  } cases[] = {
      {"浙江省金华市", "浙江", "金华"},
      {"浙江省义乌市", "浙江", "义乌"},
      {"广东省", "广东", ""},
      {"上海市", "上海", "上海"},
      {"北京市朝阳区", "北京", "朝阳区"},
      {"广西壮族自治区南宁市", "广西", "南宁"},
      {"新疆维吾尔自治区乌鲁木齐市", "新疆", "乌鲁木齐"},
      {"新疆省阿克苏市", "新疆", "阿克苏"},
      {"浙江", "浙江", ""},
      {"", "", ""},
  };
  // These cases cover several rules: the 省, 市 and 自治区 endings with their ethnic names are dropped,
  // a city-level place such as 上海市 fills both fields, and a district like 朝阳区 keeps its ending. A
  // bare name is taken as the province, and empty input gives two empty texts.
  for (const auto& c : cases) {
    EXPECT_EQ(provinceAndCity(c.place), std::pair(c.province, c.city)) << c.place;
  }
}

// The newer layouts as the marketplace varies them: members missing, numbers as texts and texts
// as numbers, SKUs as a map or an array with any of the three separators, a place behind a
// back-reference. What is there is read; what is missing or of another type stays empty.
TEST(OfferPage, CurrentLayoutTakesWhatItFindsAndLeavesTheRestEmpty) {
  // The context is the second argument of a wrapping function call. Unquoted keys, numbers given
  // as texts and texts given as numbers, "junk" array entries, a null picture, a nameless
  // attribute and a "$ref" place are all parts of this page the reader must cope with.
  const std::string page = R"(<script>window.contextPath = "/default";
window.context=(function(a,b){return b})(window.contextPath,{result:{global:{globalData:{model:{
  offerDetail:{offerId:"77", subject:"杯子 \"特价\"", leafCategoryId:"122", skuProps:[{prop:"颜色",fid:3216,value:[{name:"红",imageUrl:"http://p/red.jpg"},{name:"蓝"}]}, "junk"],
    featureAttributes:[{fid:1402,name:"容量",values:["300ml","500ml"]},{name:"材质",value:"玻璃"},{value:"无名"}]},
  tradeModel:{unit:7, canBookedAmount:"12", minPrice:5.5, beginAmount:2,
    offerPriceModel:{priceDisplayType:"rangePrice",currentPrices:[{beginAmount:1,price:"6.00"},{beginAmount:10,price:5.5},{price:"4"},"junk"]},
    skuMap:[{specAttrs:"红&gt;300ml",canBookCount:"3",price:"6.00"},{specAttrs:"蓝&gt;500ml",canBookCount:4,discountPrice:"5.00",skuId:9},{specAttrs:"蓝&gt;300ml"},7]},
  detailDescription:{freightInfo:{location:"浙江省金华市",skuWeight:{9:0.3}}}}}},
  data:{gallery:{fields:{mainImage:["http://p/1.jpg",null,"http://p/2.jpg"]}},
        shippingServices:{fields:{location:{"$ref":"$.result.global.globalData.model.detailDescription.freightInfo.location"}}}}}});
</script>)";
  const std::optional<Offer> offer = readOfferPage(page);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->layout, PageLayout::Current);
  EXPECT_EQ(offer->offerId, "77");
  EXPECT_EQ(offer->title, "杯子 \"特价\"");
  EXPECT_EQ(offer->sourceCategoryId, "122");
  // Numeric members are read back as text: unit 7 becomes "7" and minPrice 5.5 becomes "5.5".
  EXPECT_EQ(offer->unit, "7");
  EXPECT_EQ(offer->stock, "12");
  EXPECT_EQ(offer->referencePrice, "5.5");
  EXPECT_TRUE(offer->rangeList);
  // Of four price entries, the "junk" one is dropped, while {price:"4"} is kept with an empty
  // quantity.
  ASSERT_EQ(offer->priceSteps.size(), 3u);
  EXPECT_EQ(offer->priceSteps[1].quantity, "10");
  EXPECT_EQ(offer->priceSteps[1].price, "5.5");
  EXPECT_EQ(offer->priceSteps[2].quantity, "");
  ASSERT_EQ(offer->saleProperties.size(), 1u);
  // The number fid 3216 is read as the text "3216".
  EXPECT_EQ(offer->saleProperties[0].featureId, "3216");
  EXPECT_EQ(offer->saleProperties[0].values.size(), 2u);
  // Only 红 has an imageUrl, so 蓝 gives no value picture.
  ASSERT_EQ(offer->valuePictures.size(), 1u);
  EXPECT_EQ(offer->valuePictures[0].name, "红");
  // Four skuMap entries give three SKUs: the bare number 7 is dropped.
  ASSERT_EQ(offer->skus.size(), 3u);
  EXPECT_EQ(offer->skus[0].key, "红&gt;300ml");
  EXPECT_EQ(offer->skus[0].stock, "3");
  EXPECT_EQ(offer->skus[0].price, "6.00");
  // The key "蓝&gt;500ml" is split at "&gt;" into its values, in the key's order.
  EXPECT_EQ(offer->skus[1].values, (std::vector<std::string>{"蓝", "500ml"}));
  EXPECT_EQ(offer->skus[1].discountPrice, "5.00");
  EXPECT_EQ(offer->skus[1].skuId, "9");
  EXPECT_EQ(offer->skus[2].values, (std::vector<std::string>{"蓝", "300ml"}));
  // A SKU without canBookCount keeps an empty stock rather than falling back to the offer's.
  EXPECT_EQ(offer->skus[2].stock, "");
  EXPECT_EQ(offer->mainPictures, (std::vector<std::string>{"http://p/1.jpg", "http://p/2.jpg"}));
  // Each attribute shows as name, colon and values joined by ",", with attributes joined by a
  // full-width "，". The nameless {value:"无名"} is left out.
  EXPECT_EQ(attributeSummaryOf(*offer), "容量:300ml,500ml，材质:玻璃");
  EXPECT_EQ(offer->attributes[0].featureId, "1402");
  EXPECT_EQ(offer->province, "浙江");
  EXPECT_EQ(offer->city, "金华");
}

// A list of SKUs joins each one's values with "&gt;", ">" or ";"; a ';' inside a seller's value
// parts nothing.
TEST(OfferPage, SkuValuesPartAtTheSeparatorTheirListUses) {
  // Each specs text is split at "," into specAttrs values and wrapped into a skuMap array for
  // readCurrentPage.
  const struct {
    std::string specs;
    std::vector<std::vector<std::string>> values;
  } cases[] = {
      {R"("a&gt;b","c&gt;d")", {{"a", "b"}, {"c", "d"}}},
      {R"("a>b","c>d")", {{"a", "b"}, {"c", "d"}}},
      {R"("a;b","c;d")", {{"a", "b"}, {"c", "d"}}},
      {R"("a;b","c;x")", {{"a;b"}, {"c;x"}}},
      {R"("白色;送腰带","黑色")", {{"白色;送腰带"}, {"黑色"}}},
      {R"("白色;送腰带")", {{"白色;送腰带"}}},
      {R"("白色;送腰带&gt;M","黑色&gt;L")", {{"白色;送腰带", "M"}, {"黑色", "L"}}},
      {R"("a>b&gt;c")", {{"a>b", "c"}}},
      {R"("x&gt;y&gt;z")", {{"x", "y", "z"}}},
  };
  // With "c;x", where x is no value the offer lists, neither SKU is split at ';', so one separator
  // is chosen for the whole list. When "&gt;" is the separator, '>' and ';' stay inside values.
  for (const auto& c : cases) {
    std::string list;
    for (const std::string& spec : SplitText(c.specs, ",")) list += (list.empty() ? "" : ",") + ("{\"specAttrs\":" + spec + "}");
    // The values the offer lists: a, c as a sale property's, b, d as an attribute's.
    const auto offer = readCurrentPage(
        R"(window.context={"result":{"global":{"globalData":{"model":{"offerDetail":{"skuProps":[{"prop":"p","value":[{"name":"a"},{"name":"c"}]}],)"
        R"("featureAttributes":[{"name":"q","value":"b,d"},{"name":"颜色","value":"白色;送腰带,黑色"}]},"tradeModel":{"skuMap":[)" +
        list + "]}}}}}};");
    ASSERT_TRUE(offer) << c.specs;
    std::vector<std::vector<std::string>> values;
    for (const OfferSku& sku : offer->skus) values.push_back(sku.values);
    EXPECT_EQ(values, c.values) << c.specs;
  }
}

TEST(OfferPage, ComponentLayoutTakesWhatItFindsAndLeavesTheRestEmpty) {
  // The page gives titles and places through components found by componentType. A non-object
  // component, attribute data that is not a list, string skuProps and a string SKU entry are all
  // meant to be skipped.
  const std::string page = R"(<script>window.__GLOBAL_DADA={};window.__INIT_DATA={"data":{
  "1":{"componentType":"@ali/tdmod-od-pc-offer-title","data":{"title":"从组件来的标题"}},
  "2":{"componentType":"@ali/tdmod-od-pc-offer-logistics","data":{"freightInfo":{"location":"上海市"}}},
  "3":"junk",
  "4":{"componentType":"@ali/tdmod-od-pc-attribute-new","data":{"not":"a list"}}},
  "globalData":{"tempModel":{"offerId":88,"postCategoryId":1031910},
    "orderParamModel":{"orderParam":{"canBookedAmount":50,"skuParam":{"skuPriceType":"skuPrice","skuRangePrices":[{"beginAmount":"3","price":"9.90"},{"beginAmount":"9","price":"8"}]}}},
    "skuModel":{"skuProps":"junk","skuInfoMap":{"白&gt;M":{"canBookCount":5,"price":"9.90"},"黑":{"discountPrice":"8.80"},"x":"junk"}},
    "images":[{"fullPathImageURI":"http://p/a.jpg"},{"other":1}]}};</script>)";
  const std::optional<Offer> offer = readOfferPage(page);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->layout, PageLayout::Component);
  EXPECT_EQ(offer->offerId, "88");
  EXPECT_EQ(offer->title, "从组件来的标题");
  EXPECT_EQ(offer->sourceCategoryId, "1031910");
  // No unit member is present, so the unit stays empty.
  EXPECT_EQ(offer->unit, "");
  EXPECT_EQ(offer->stock, "50");
  EXPECT_EQ(offer->referencePrice, "9.90");
  EXPECT_FALSE(offer->rangeList);
  ASSERT_EQ(offer->priceSteps.size(), 1u);
  EXPECT_EQ(offer->priceSteps[0].quantity, "3");
  EXPECT_TRUE(offer->saleProperties.empty());
  // skuInfoMap is a map: its keys become SKU keys, and the "x":"junk" entry is dropped.
  ASSERT_EQ(offer->skus.size(), 2u);
  EXPECT_EQ(offer->skus[0].values, (std::vector<std::string>{"白", "M"}));
  EXPECT_EQ(offer->skus[1].key, "黑");
  EXPECT_EQ(offer->skus[1].discountPrice, "8.80");
  EXPECT_EQ(offer->mainPictures, (std::vector<std::string>{"http://p/a.jpg"}));
  EXPECT_TRUE(offer->attributes.empty());
  // 上海市 fills province and city alike, as in PlacesPartIntoProvinceAndCity.
  EXPECT_EQ(offer->province, "上海");
  EXPECT_EQ(offer->city, "上海");
}

TEST(OfferPage, PagesNoReaderKnowsGiveNoOffer) {
  // A current-layout page cut off after "result", so it can be recognised but not read.
  const std::string cut = R"(<body class="od-version-2026"><script>window.context=(function(a,b){return b})(x,{"result":{)";
  const struct {
    std::string page;
    std::optional<PageLayout> layout;
    bool read;
  } cases[] = {
      {"", std::nullopt, false},
      {"<html><body>别的网站</body></html>", std::nullopt, false},
      {cut, PageLayout::Current, false},
      {"<script>window.__INIT_DATA={\"data\":{}}</script>", PageLayout::Component, false},
      {"<script>window.__INIT_DATA=[1]</script>", PageLayout::Component, false},
      {"<script>window.context={\"other\":1};</script>", PageLayout::Current, false},
      {"<script>var iDetailConfig = {};</script>", PageLayout::Classic, true},
  };
  // Layout detection and reading are checked apart: a recognised layout can still give no offer. A
  // classic page with an empty iDetailConfig still gives one.
  for (const auto& c : cases) {
    EXPECT_EQ(pageLayoutOf(c.page), c.layout) << c.page;
    EXPECT_EQ(readOfferPage(c.page).has_value(), c.read) << c.page;
  }
}

}  // namespace
}  // namespace kestrune
