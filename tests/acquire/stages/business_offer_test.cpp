/*
 * Tests the business-offer stage, in two parts. readBusinessPrices turns a detail page's price
 * block into quantity ranges, a range-form flag, the closed attribute object, a SKU array keyed by
 * feature ids and sale pictures grouped by property, and can pass every price through a price
 * rule. readBusinessAttributes posts the stored form body and follows cascading level answers so
 * that attribute pairs get their feature ids. The price cases build pages with pricePage and set
 * the members by hand; the fixture cases run readDetailPage, then readBusinessAttributes, then
 * readBusinessPrices against the demo market. storedOfferPostBody is also checked alone, in a
 * program home of its own.
 */
#include "acquire/stages/business_offer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "acquire/stages/detail_page.h"
#include "base/encoding.h"
#include "base/program_home.h"
#include "base/text.h"
#include "package/record_lists.h"
#include "support/market_stage_fixture.h"
#include "web/shared_cookie_store.h"
#include "support/page_offer.h"

namespace kestrune {
namespace {

// A detail page holding only what the price stage reads, in the page's own layout.
std::string pricePage(const std::string& priceBlock, const std::string& skuScript = "") {
  // The unit line, the reference-price cell and the unit-config line are always written, so any
  // non-empty page yields unit 件, single price 10.50 and quantity 3580. priceBlock goes before the
  // reference price and skuScript goes after the config line, where a page's script would sit.
  return "'unit':'件',\r\n" + priceBlock +
         "<tr><td class=\"de-name\">参考价</td><td class=\"de-value\">&yen;10.50</td></tr>\r\n"
         "data-unit-config='{\"unit\":\"件\",\"max\":\"3580\",\"min\":\"1\"}'\r\n" + skuScript;
}

// The range-array form with two quantity steps: 10.5 from 1 piece and 9.8 from 100. It reads back
// as 1:10.5`100:9.8 with flag 0.
const std::string TwoStepRanges = "  \"priceRange\":[[1, 10.5], [100, 9.8]],\r\n";
// The single-price form: 8.80 with a minimum of 2 (&ge;2 个起批). It reads back as 2:8.80 with flag
// 1.
const std::string SingleQuantity =
    "<span class=\"fd-cny\">&yen;</span>\r\n    <span class=\"value\">8.80</span></span>\r\n"
    "<span class=\"amount\">&ge;2</span><span class=\"unit\">个起批</span>\r\n";

TEST(BusinessPrices, RangesTheirFlagAndTheClosedAttributes) {
  // Each case gives a page, the members already on the record, and the expected ranges text, flag
  // and attribute object. The stage appends its three members after the given ones, so the given
  // ones lead the object.
  struct Case {
    std::string page;
    std::vector<OfferAttribute> members;  // as the attribute passes leave them
    std::string ranges;
    std::string flag;
    std::string attributes;
  };
  const Case cases[] = {
      {pricePage(TwoStepRanges), {{"3216", "红色|蓝色"}}, "1:10.5`100:9.8", "0",
       R"({"3216":"红色|蓝色","4341":"1,,10.5;100,,9.8","1459":"件","8021":"10.50"})"},
      {pricePage(SingleQuantity), {{"2176", "暖乐"}}, "2:8.80", "1",
       R"({"2176":"暖乐","4341":"2,,8.80","1459":"件","8021":"10.50"})"},
      // A summary without entries leaves one empty entry: the object opens with its comma.
      {pricePage(TwoStepRanges), {OfferAttribute{}}, "1:10.5`100:9.8", "0",
       R"({,"4341":"1,,10.5;100,,9.8","1459":"件","8021":"10.50"})"},
      // A page priced per SKU has neither form: no range is made of two empty texts.
      {"", {OfferAttribute{}}, "", "1", R"({,"4341":"","1459":"","8021":""})"},
  };
  // The record is fresh for each case, so nothing carries over from an earlier page.
  for (const Case& c : cases) {
    ItemRecord record;
    testing::setPage(record, c.page);
    record.offerAttributes = c.members;
    readBusinessPrices(record);
    EXPECT_EQ(priceRangesText(record), c.ranges) << c.page;
    EXPECT_EQ(priceRangeFormText(record), c.flag) << c.page;
    EXPECT_EQ(offerAttributesText(record), c.attributes) << c.page;
    // validThru is 180 on every page, the empty one included. Quantity comes from the config max,
    // so it stays empty only when there is no page.
    EXPECT_EQ(record.validThru, "180");
    EXPECT_EQ(record.quantity, c.page.empty() ? "" : "3580");
  }
}

// Classic pages made apart from the demo market price every SKU and give no quantity steps: the
// item keeps no range, and every SKU of its array keeps its price.
TEST(BusinessPrices, PagesPricedPerSkuMakeNoRange) {
  // Each subfolder holds a GBK classic.html and an expected.json. The folder name labels failures.
  const std::filesystem::path pages = std::filesystem::path(KESTRUNE_TEST_FIXTURES) / "conformance" / "pages";
  for (const auto& folder : std::filesystem::directory_iterator(pages)) {
    std::ifstream in(folder.path() / "classic.html", std::ios::binary);
    ItemRecord record;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The page file is GBK and is converted to UTF-8 before it is set on the record.
    testing::setPage(record, GbkToUtf8(bytes));
    readBusinessPrices(record);
    const std::string id = folder.path().filename().string();
    EXPECT_EQ(priceRangesText(record), "") << id;
    EXPECT_TRUE(record.priceSteps.empty()) << id;
    // Each SKU keeps the price it sells at, its own or its discount price, and every SKU the
    // page sells is in the array.
    EXPECT_TRUE(record.skuMapJson.find("\"price\":\"") != std::string::npos ||
                record.skuMapJson.find("\"discountPrice\":\"") != std::string::npos)
        << id;
    std::ifstream expectedFile(folder.path() / "expected.json", std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(expectedFile), std::istreambuf_iterator<char>()};
    std::size_t sold = 0;
    // Each "price" key in expected.json counts one SKU sold. The quoted key cannot match inside
    // "discountPrice", whose P is upper-case and has no quote before it.
    for (std::size_t at = expected.find("\"price\""); at != std::string::npos; at = expected.find("\"price\"", at + 1)) ++sold;
    std::size_t written = 0;
    // Every SKU written to the array carries exactly one specAttributes object, so counting that
    // key counts the SKUs written.
    for (std::size_t at = record.skuMapJson.find("specAttributes"); at != std::string::npos;
         at = record.skuMapJson.find("specAttributes", at + 1)) {
      ++written;
    }
    // Equal counts show that no SKU the page sells is dropped from the array and none is added.
    EXPECT_EQ(written, sold) << id;
  }
}

TEST(BusinessPrices, SkuKeysAreRewrittenWithFeatureIds) {
  struct Case {
    std::string skuMap;
    std::string expected;
  };
  const Case cases[] = {
      // Two values per key; 粉色 is no attribute value, so its feature id stays empty.
      {R"({"红色&gt;M":{"canBookCount":120,"discountPrice":"5.00","specId":"a1"},)"
       R"("粉色&gt;XL":{"canBookCount":80,"discountPrice":"6.00","specId":"a2"}})",
       R"([{"specAttributes":{"3216":"红色","450":"M"},"amountOnSale":120,"discountPrice":"5.00","specId":"a1"},)"
       R"({"specAttributes":{"":"粉色","450":"XL"},"amountOnSale":80,"discountPrice":"6.00","specId":"a2"}])"},
      {R"({"蓝色":{"canBookCount":7,"specId":"b1"}})",
       R"([{"specAttributes":{"3216":"蓝色"},"amountOnSale":7,"specId":"b1"}])"},
      // A value with pattern characters is matched as it stands.
      {R"re({"M(加大)":{"canBookCount":3,"specId":"c1"}})re",
       R"re([{"specAttributes":{"450":"M(加大)"},"amountOnSale":3,"specId":"c1"}])re"},
      // No SKU map, no SKU array.
      {"", ""},
  };
  // Each key of the SKU map is split at the encoded '>'. Each part takes the id of the member
  // whose pipe-separated values hold it, and canBookCount is renamed amountOnSale. The remaining
  // fields keep their order.
  for (const Case& c : cases) {
    ItemRecord record;
    // An empty case leaves the skuMap key out of the page altogether rather than writing an empty
    // map.
    testing::setPage(record, pricePage(TwoStepRanges, c.skuMap.empty() ? "" : "  \"skuMap\":" + c.skuMap + ",\r\n"));
    // The same three members serve every case. M(加大) is listed among the 450 values so that the
    // parenthesised value has a member to match.
    record.offerAttributes = {{"2176", "凯斯特伦"}, {"3216", "红色|蓝色"}, {"450", "M|XL|M(加大)"}};
    readBusinessPrices(record);
    EXPECT_EQ(record.skuMapJson, c.expected) << c.skuMap;
  }
}

TEST(BusinessPrices, SalePicturesGoUnderTheFeatureIdOfTheirProperty) {
  ItemRecord record;
  testing::setPage(record, pricePage(
      TwoStepRanges,
      R"(  "skuProps":[{"prop":"颜色","value":[{"imageUrl":"https://x/img/ibank/red.jpg","name":"红色"},)"
      R"({"imageUrl":"https://x/img/ibank/blue.png","name":"蓝色"},{"name":"白色"}]}],)"
      "\r\n"));
  // The category form is HTML-escaped as the page holds it and names 颜色 with fid 3216. The
  // skuProps entry whose prop has that name is grouped under 3216.
  record.categoryFormText =
      "[{&quot;childrenFids&quot;:[],&quot;fid&quot;:3216,&quot;name&quot;:&quot;颜色&quot;,"
      "&quot;values&quot;:[]}]";
  record.offerAttributes = {OfferAttribute{}};
  readBusinessPrices(record);
  // The host part before img/ is dropped. 白色 has no imageUrl and is left out. The entries appear
  // in the order shown, blue before red.
  EXPECT_EQ(record.skuImagesJson,
            R"({"3216":[{"蓝色":"img/ibank/blue.png"},{"红色":"img/ibank/red.jpg"}]})");

  // The record is reused on a page without skuProps. The earlier pictures are cleared to an empty
  // text, not kept.
  testing::setPage(record, pricePage(TwoStepRanges));
  readBusinessPrices(record);
  EXPECT_EQ(record.skuImagesJson, "");
}

TEST(BusinessPrices, TheRuleChangesRangesTheSinglePriceAndSkuPricesOnly) {
  // The expected numbers show each price multiplied by 1.5 and then raised by 1.
  const PriceRule rule = *makePriceRule("1.5", "1", "none");
  ItemRecord record;
  testing::setPage(record, pricePage(
      "  \"priceRange\":[[1, 10.5], [100, 询价]],\r\n",
      R"(  "skuMap":{"红色&gt;M":{"canBookCount":120,"discountPrice":"5.00","price":"6","specId":"a1"}},)"
      "\r\n"));
  record.offerAttributes = {{"3216", "红色"}, {"450", "M"}};
  const std::vector<PriceLeftAsIs> left = readBusinessPrices(record, rule);
  // 10.5 × 1.5 + 1 = 16.75. The 100-piece step priced 询价 is no number and stays as written. The
  // form stays a range list.
  EXPECT_EQ(priceRangesText(record), "1:16.75`100:询价");
  EXPECT_EQ(record.priceRangeForm, PriceRangeForm::RangeList);
  // The single-price member follows the rule too: the reference 10.50 becomes 16.75.
  EXPECT_EQ(offerAttributesText(record),
            R"({"3216":"红色","450":"M","4341":"1,,16.75;100,,询价","1459":"件","8021":"16.75"})");
  // Both SKU prices change: discount 5.00 → 8.50 and price 6 → 10.00. Prices are written with two
  // decimals even when the page gave none.
  EXPECT_EQ(record.skuMapJson,
            R"([{"specAttributes":{"3216":"红色","450":"M"},"amountOnSale":120,"discountPrice":"8.50",)"
            R"("price":"10.00","specId":"a1"}])");
  // The quantity is no price, so the rule leaves 3580 as it is.
  EXPECT_EQ(record.quantity, "3580");
  // Each text the rule could not apply to is returned once. Here the single 询价 step gives one
  // entry.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].text, "询价");

  // The single-price form: the minimum quantity stays, the price follows the rule.
  testing::setPage(record, pricePage(SingleQuantity));
  record.offerAttributes = {OfferAttribute{}};
  // Only numeric prices here, so nothing is returned as left as is. The minimum 2 stays while 8.80
  // × 1.5 + 1 gives 14.20.
  EXPECT_TRUE(readBusinessPrices(record, rule).empty());
  EXPECT_EQ(priceRangesText(record), "2:14.20");
  EXPECT_EQ(record.priceRangeForm, PriceRangeForm::SingleMinimum);
}

// The attribute stage against the demo market.
class BusinessAttributesTest : public testing::MarketStageTest {
 protected:
  // Worker 2 of three items gives the log prefix 线程：2 第：1/3 that the log expectations below look
  // for.
  void SetUp() override {
    MarketStageTest::SetUp();
    context_.workerNumber = 2;
    context_.totalItems = 3;
  }

  // The request log is cleared after the detail page, so requestsTo counts only what the attribute
  // stage sends. Prices run last because they rewrite SKU keys with the ids the attribute stage
  // gave.
  ItemRecord read(const std::string& offerId) {
    ItemRecord record;
    record.itemNumber = 1;
    record.offerId = offerId;
    readDetailPage(record, context_);
    market_.clearRequests();
    readBusinessAttributes(record, context_);
    readBusinessPrices(record);
    return record;
  }
  // Writes the stored form body into the test's program home. storedOfferPostBody takes it there
  // in place of the built-in one.
  void writeBodyFile(std::string_view bytes) {
    std::ofstream(offerPostBodyFile(home_), std::ios::binary) << bytes;
  }
};

TEST_F(BusinessAttributesTest, FormRequestCarriesTheSignInAndTheCategory) {
  // The cookie is stored for the secure host, where the form is posted (form.secure), so it must
  // arrive in that request's Cookie header.
  sharedCookieStore()->setFromHeader("https://" + market_.secureHost() + "/",
                                     "cookie2=signed-in; Path=/; HttpOnly");
  const ItemRecord record = read("520000000001");

  const auto forms = market_.requestsTo("/offer/post/fill_product_info.htm");
  ASSERT_EQ(forms.size(), 1u);
  const auto& form = forms[0];
  EXPECT_EQ(form.method, "POST");
  EXPECT_TRUE(form.secure);
  EXPECT_EQ(form.header("User-Agent"),
            "Mozilla/5.0 (Windows NT 6.3; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/31.0.1650.63 Safari/537.36 TheWorld 6");
  EXPECT_EQ(form.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(form.header("Referer"), "http://" + market_.secureHost() +
                                        "/offer/post/choose_category.htm?operator=new&fromWhere=normal");
  EXPECT_NE(form.header("Cookie").find("cookie2=signed-in"), std::string::npos);
  // The whole stored text is the body, its cookie piece and blank line included.
  std::string expected(builtInOfferPostBody());
  // {cate} is six characters long. It is replaced by the source category read from the detail
  // page, 1031910 for this item.
  expected.replace(expected.find("{cate}"), 6, "1031910");
  EXPECT_EQ(form.body, expected);
  EXPECT_EQ(record.sourceCategoryId, "1031910");
}

TEST_F(BusinessAttributesTest, CascadingAttributesAreFollowedTwoLevelsDown) {
  const ItemRecord record = read("520000000001");

  // 品牌 cascades to 货号, 货号 to 面料名称; both are known only from the level answers.
  const auto levels = market_.requestsTo("/spu/ajax/getLevelInfoByPath.htm");
  ASSERT_EQ(levels.size(), 2u);
  // The first query asks below 品牌 with its value id (2176:310001, the colon percent-encoded). The
  // second query appends %3E and the 货号 pair, so each level carries the whole path from the top.
  const std::string query =
      "/spu/ajax/getLevelInfoByPath.htm?callback=jQuery172097093808716732_1472268712951&catId=1031910"
      "&pathValues=2176%3A310001";
  EXPECT_EQ(levels[0].target, query);
  EXPECT_EQ(levels[1].target, query + "%3E1398%3A320001");
  // 货号 and 面料名称 have their ids from the second pass, in the summary's order.
  EXPECT_EQ(offerAttributesText(record),
            R"({"2176":"凯斯特伦","1398":"KS-1001","3216":"红色|蓝色|白色","450":"M|L","20541":"棉",)"
            R"("4341":"1,,10.5;100,,9.8","1459":"件","8021":"10.50"})");
  EXPECT_TRUE(record.skuMapJson.starts_with(
      R"([{"specAttributes":{"3216":"红色","450":"M"},"amountOnSale":120,"discount)"))
      << record.skuMapJson;
  EXPECT_TRUE(record.skuImagesJson.starts_with(R"({"3216":[{"蓝色":"img/)")) << record.skuImagesJson;
  // The log holds one line only: neither cascading level added one.
  EXPECT_TRUE(log_.lines().size() == 1) << "only the page's own line";
}

TEST_F(BusinessAttributesTest, AttributesWithoutAFeatureIdLeaveTheMembers) {
  // 适用机型 is in the form, 品牌 too; the value's commas became "|".
  const ItemRecord record = read("520000000007");
  EXPECT_EQ(offerAttributesText(record).substr(0, offerAttributesText(record).find("\"4341\"")),
            R"({"2176":"A&amp;B","1404":"iPhone 7|iPhone 7 Plus","1399":"硅胶",)");
  // 面料 and 裤长 of the trousers are no features of the form.
  const ItemRecord trousers = read("520000000012");
  EXPECT_EQ(offerAttributesText(trousers).substr(0, offerAttributesText(trousers).find("\"4341\"")),
            R"({"2176":"动力派","3216":"黑色|灰色|藏青|卡其","450":"L|XL|XXL",)");
  // Neither item leads to a level request.
  EXPECT_TRUE(market_.requestsTo("/spu/").empty());
}

TEST_F(BusinessAttributesTest, AMalformedStoredBodySendsNothingAndSaysWhy) {
  // This body has a cookie part but no blank line before the form, so it is refused and no form
  // request goes out.
  writeBodyFile("a=1; b=2\r\n_csrf_token=x&secondCategoryId={cate}");
  const ItemRecord record = read("520000000001");
  EXPECT_TRUE(market_.requestsTo("/offer/post/").empty());
  EXPECT_TRUE(logHas("线程：2  第：1/3 个宝贝 商机助理属性表单请求体不能用（options/offer_post_body.txt "
                     "没有分隔cookie与表单的空行），宝贝属性没有编号\r\n"));
  // No pair has a feature id: only the price, unit and single-price members remain.
  EXPECT_EQ(offerAttributesText(record), R"({"4341":"1,,10.5;100,,9.8","1459":"件","8021":"10.50"})");
  // Without ids, each SKU value goes under an empty key, as 粉色 did in the price cases.
  EXPECT_TRUE(record.skuMapJson.starts_with(R"([{"specAttributes":{"":"红色","":"M"},)"))
      << record.skuMapJson;
}

TEST_F(BusinessAttributesTest, AMissingLevelAnswerLeavesOnlyTheAttributesBelowWithoutIds) {
  // Every level request has its connection reset, so 品牌's children never get ids. 品牌's own id came
  // from the form.
  market_.setFault("/spu/ajax/getLevelInfoByPath.htm", demo::Fault::resetting());
  const ItemRecord record = read("520000000001");
  EXPECT_TRUE(logHas("没有取到属性“品牌”的下级属性，下级属性没有编号\r\n"));
  // Asked once; libcurl sends a read once more on each other connection its lane keeps to the
  // host (here the detail page's and the form's) when one turns out reset, then on a new one.
  EXPECT_GE(market_.requestsTo("/spu/").size(), 1u);
  EXPECT_LE(market_.requestsTo("/spu/").size(), 3u);
  // 货号 and 面料名称 have no ids and leave the members. The form's 颜色 and 尺码 pairs stay.
  EXPECT_EQ(offerAttributesText(record).substr(0, offerAttributesText(record).find("\"4341\"")),
            R"({"2176":"凯斯特伦","3216":"红色|蓝色|白色","450":"M|L",)");

  // An answer that names no feature says so too.
  market_.clearFaults();
  // A page that is no callback answer is a second kind of failure, with a log line of its own.
  market_.addRoute("GET", "/spu/ajax/getLevelInfoByPath.htm", [](const demo::MarketRequest&) {
    return demo::MarketResponse::bytes("<html>系统繁忙</html>", "text/html");
  });
  read("520000000001");
  EXPECT_TRUE(logHas("属性“品牌”的下级属性回答无法识别，下级属性没有编号\r\n"));
}

// A form page of the given feature records (plain JSON, escaped here as the form escapes them).
demo::MarketResponse formOf(const std::string& records) {
  // The page's attribute holds &quot; for each quote, so the records are escaped the same way
  // before they are wrapped in the feature-data div.
  return demo::MarketResponse::gbkPage("<div id=\"feature-data\" data-features=\"[" +
                                       ReplaceAll(records, "\"", "&quot;") + "]\"></div>");
}

ItemRecord recordOfSummary(const std::string& summary, const std::string& skuMap = "") {
  ItemRecord record;
  record.itemNumber = 1;
  record.title = "T恤";
  // The catid, the summary and the skuMap sit in the page text as a detail page would place them.
  // The title and item number are set on the record beside it.
  testing::setPage(record, "'catid':'1031910' 。这是T恤的详细页面。" + summary + "。我们还为您精选了 " +
                    "\"skuMap\":{" + skuMap + "}}");
  return record;
}

TEST_F(BusinessAttributesTest, AnAmpersandEntityReadsAsTheFormAndTheSkuMapWriteIt) {
  market_.addRoute("POST", "/offer/post/fill_product_info.htm", [](const demo::MarketRequest&) {
    return formOf(
        R"({"childrenFids":[1398],"fid":2176,"name":"品牌","values":[{"name":"H&amp;M","vid":310009}]},)"
        R"({"childrenFids":[],"fid":3216,"name":"颜色","values":[{"name":"黑&amp;白","vid":28341}]})");
  });
  ItemRecord record = recordOfSummary("品牌:H&amp;M，颜色:黑&amp;白",
                                      R"("黑&amp;白":{"canBookCount":5,"discountPrice":"1.00"})");
  readBusinessAttributes(record, context_);
  readBusinessPrices(record);
  const auto levels = market_.requestsTo("/spu/ajax/getLevelInfoByPath.htm");
  ASSERT_FALSE(levels.empty());
  // The value id 310009 is found by comparing the summary's H&amp;M with the form's name as
  // written. The entity is not decoded on either side.
  EXPECT_TRUE(levels[0].target.ends_with("&pathValues=2176%3A310009")) << levels[0].target;
  EXPECT_TRUE(offerAttributesText(record).starts_with(R"({"2176":"H&amp;M","3216":"黑&amp;白",)"))
      << offerAttributesText(record);
  // The SKU key keeps its entity in the array as well, and gets 颜色's id 3216.
  EXPECT_EQ(record.skuMapJson,
            R"([{"specAttributes":{"3216":"黑&amp;白"},"amountOnSale":5,"discountPrice":"1.00"}])");
}

TEST_F(BusinessAttributesTest, AnItemAsksTheLevelServiceAtMostFortyTimes) {
  // Every feature of a hostile form cascades two levels deep: thirty features would ask sixty
  // times.
  std::string records;
  std::string summary;
  // Thirty top features each have child 6001, whose answer names a further child 7001. That is two
  // requests per feature, sixty in all without a cap.
  for (int n = 1; n <= 30; ++n) {
    records += std::string(records.empty() ? "" : ",") + R"({"childrenFids":[6001],"fid":)" +
               std::to_string(5000 + n) + R"(,"name":"属性)" + std::to_string(n) +
               R"(","values":[{"name":"v","vid":1}]})";
    summary += std::string(summary.empty() ? "" : "，") + "属性" + std::to_string(n) + ":v";
  }
  market_.addRoute("POST", "/offer/post/fill_product_info.htm",
                   [&](const demo::MarketRequest&) { return formOf(records); });
  market_.addRoute("GET", "/spu/ajax/getLevelInfoByPath.htm", [](const demo::MarketRequest&) {
    return demo::MarketResponse::bytes(
        R"(cb({"success":true,"content":{"fid":6001,"name":"子属性","values":[],"childrenFids":[7001]}}))",
        "application/javascript");
  });
  ItemRecord record = recordOfSummary(summary);
  readBusinessAttributes(record, context_);
  // Requests stop at exactly forty. The stop is logged once, not once per feature skipped.
  EXPECT_EQ(market_.requestsTo("/spu/").size(), 40u);
  int capLines = 0;
  for (const auto& line : log_.lines()) {
    if (line.find("下级属性请求已达40次，其余下级属性没有编号") != std::string::npos) ++capLines;
  }
  EXPECT_EQ(capLines, 1);
}

TEST_F(BusinessAttributesTest, FormWithoutFeaturesSaysSignInIsMissing) {
  market_.addRoute("POST", "/offer/post/fill_product_info.htm", [](const demo::MarketRequest&) {
    return demo::MarketResponse::gbkPage("<html><title>登录</title></html>");
  });
  read("520000000003");
  // A form page with no feature data is read as a missing sign-in, and the attributes go on
  // without ids.
  EXPECT_TRUE(logHas("商机助理属性表单中没有属性编号（请先登录），宝贝属性没有编号"));
}

TEST(StoredOfferPostBody, TheHomesFileReplacesTheBuiltInOne) {
  const auto home = std::filesystem::temp_directory_path() / "kestrune-offer-post-body";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(optionsFolder(home));

  // The built-in body has the stated form.
  const auto builtIn = storedOfferPostBody(home);
  ASSERT_TRUE(builtIn.has_value()) << builtIn.error();
  EXPECT_EQ(*builtIn, builtInOfferPostBody());
  // The built-in body is a cookie part, one CRLF blank line, then the form. The first \n being at
  // blank + 1 shows the cookie part is a single line.
  const std::size_t blank = builtIn->find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(builtIn->find("\n"), blank + 1);
  EXPECT_TRUE(builtIn->ends_with("&secondCategoryId={cate}&catType=0"));

  struct Case {
    std::string file;
    std::string body;  // empty: refused
  };
  // Bare \n line ends become \r\n, and a final line break is dropped. A body is refused when it
  // lacks {cate}, lacks the blank line, has more than one cookie line, or is empty.
  const Case cases[] = {
      {"a=1; b=2\n\nx=1&c={cate}\n", "a=1; b=2\r\n\r\nx=1&c={cate}"},
      {"a=1\r\n\r\nx=1&c={cate}", "a=1\r\n\r\nx=1&c={cate}"},
      {"a=1\r\n\r\nx=1&c=1", ""},
      {"a=1\r\nx=1&c={cate}", ""},
      {"a=1\r\nb=2\r\n\r\nx={cate}", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::ofstream(offerPostBodyFile(home), std::ios::binary) << c.file;
    const auto body = storedOfferPostBody(home);
    EXPECT_EQ(body.value_or(""), c.body) << c.file;
    if (!body) {
      // Each refusal names the options file, so the log says which file to correct.
      EXPECT_NE(body.error().find("options/offer_post_body.txt"), std::string::npos);
    }
  }
  // The fixed temporary home is removed so that the next run starts without a stored body.
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace kestrune
