/*
 * Tests how prices, SKU text, sale-property names and stock figures are read from Taobao-style
 * detail page text. testing::setPage places the text on a record, and readTaobaoPrices fills the
 * record's price and SKU properties from the page's refPrice and skuMap, optionally through a
 * PriceRule that reports any price it left unchanged. The classic page reader is checked for its
 * sale-property names, and readQuantity for the stock figure.
 */
#include "acquire/stages/prices.h"

#include "package/record_lists.h"
#include "support/page_offer.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(TaobaoPrices, TheThreeSkuShapes) {
  struct Case {
    const char* name;
    std::string page;
    std::string price;
    std::string skuProps;
  };
  // SKU text lists the map's entries in reverse, each as "price:count::values;". The values come
  // from splitting the key at "&gt;" and are listed in reverse, so "红色&gt;S" at 5.00 with 10 in
  // stock gives "5.00:10::S;红色;". An SKU without a discountPrice takes the refPrice.
  const Case cases[] = {
      {"two values with their own prices",
       R"re(iDetailConfig={'refPrice':'4.00'};)re"
       R"re("skuMap":{"红色&gt;S":{"canBookCount":10,"discountPrice":"5.00","saleCount":0},)re"
       R"re("红色&gt;M":{"canBookCount":20,"discountPrice":"6.00","saleCount":0},)re"
       R"re("蓝色&gt;S":{"canBookCount":30,"discountPrice":"7.00","saleCount":2}})re",
       "7.00", "7.00:30::S;蓝色;6.00:20::M;红色;5.00:10::S;红色;"},
      {"two values at the reference price",
       R"re(iDetailConfig={'refPrice':'9.90'};)re"
       R"re("skuMap":{"红色&gt;S":{"canBookCount":10,"saleCount":0},)re"
       R"re("蓝色&gt;XL":{"canBookCount":20,"saleCount":1}})re",
       "9.90", "9.90:20::XL;蓝色;9.90:10::S;红色;"},
      {"one value",
       R"re(iDetailConfig={'refPrice':'3.50'};)re"
       R"re("skuMap":{"红色":{"canBookCount":10,"saleCount":0},"蓝色":{"canBookCount":0,"saleCount":1}})re",
       "3.50", "3.50:0::蓝色;3.50:10::红色;"},
      {"one value with its own price",
       R"re(iDetailConfig={'refPrice':'50.00'};)re"
       R"re("skuMap":{"红色":{"canBookCount":10,"discountPrice":"84.00","saleCount":0},)re"
       R"re("蓝色":{"canBookCount":5,"discountPrice":"60.00","saleCount":1}})re",
       "60.00", "60.00:5::蓝色;84.00:10::红色;"},
      {"some SKUs with their own price, the others at the reference price",
       R"re(iDetailConfig={'refPrice':'9.90'};)re"
       R"re("skuMap":{"红色&gt;S":{"canBookCount":10,"discountPrice":"8.00","saleCount":0},)re"
       R"re("蓝色&gt;XL":{"canBookCount":20,"saleCount":1}})re",
       "8.00", "9.90:20::XL;蓝色;8.00:10::S;红色;"},
      {"values keep the ';' and ':' a seller typed into them, written full-width",
       R"re(iDetailConfig={'refPrice':'4.00'};)re"
       R"re("skuMap":{"白色;送腰带&gt;2XL":{"canBookCount":10,"discountPrice":"5.00","saleCount":0},)re"
       R"re("A款:红色&gt;M":{"canBookCount":20,"discountPrice":"6.00","saleCount":0},)re"
       R"re("1:2::x":{"canBookCount":30,"discountPrice":"7.00","saleCount":0}})re",
       "7.00", "7.00:30::1：2：：x;6.00:20::M;A款：红色;5.00:10::2XL;白色；送腰带;"},
      {"no SKU map", R"re(iDetailConfig={'refPrice':'12.00'};)re", "12.00", ""},
      {"nothing at all", "<html></html>", "", ""},
  };
  for (const Case& c : cases) {
    ItemRecord record;
    testing::setPage(record, c.page);
    record.validThru = "180";
    readTaobaoPrices(record);
    EXPECT_EQ(record.price, c.price) << c.name;
    EXPECT_EQ(skuPropsText(record), c.skuProps) << c.name;
    // Every case clears validThru, even the page without prices.
    EXPECT_EQ(record.validThru, "") << c.name;
  }
}

TEST(TaobaoPrices, TheRuleChangesEveryPriceItCanAndNamesTheOthers) {
  // In the cases below, the rule turns 5.2 into 10.90 and the reference price 3.50 into 7.90.
  const PriceRule rule = *makePriceRule("2", "0", "0.90");
  ItemRecord record;
  testing::setPage(record, R"re(iDetailConfig={'refPrice':'4.00'};)re"
                    R"re("skuMap":{"红色&gt;S":{"canBookCount":10,"discountPrice":"5.2","saleCount":0},)re"
                    R"re("红色&gt;M":{"canBookCount":20,"discountPrice":"面议","saleCount":0},)re"
                    R"re("蓝色&gt;M":{"canBookCount":30,"discountPrice":"面议","saleCount":0}})re");
  const std::vector<PriceLeftAsIs> left = readTaobaoPrices(record, rule);
  EXPECT_EQ(record.price, "面议");
  EXPECT_EQ(skuPropsText(record), "面议:30::M;蓝色;面议:20::M;红色;10.90:10::S;红色;");
  // Two SKUs carry "面议", but the text is reported once, with notANumber as the reason, and left in
  // place, including as the record price.
  ASSERT_EQ(left.size(), 1u);  // each text once
  EXPECT_EQ(left[0].text, "面议");
  EXPECT_EQ(left[0].why, PriceNotChanged::notANumber);

  // One-value SKUs and the reference price; no price on the page is nothing to tell.
  testing::setPage(record, R"re(iDetailConfig={'refPrice':'3.50'};"skuMap":{"红色":{"canBookCount":10,"saleCount":0}})re");
  EXPECT_TRUE(readTaobaoPrices(record, rule).empty());
  EXPECT_EQ(record.price, "7.90");
  EXPECT_EQ(skuPropsText(record), "7.90:10::红色;");
  testing::setPage(record, "<html></html>");
  // A page without any price reports nothing and leaves the price empty.
  EXPECT_TRUE(readTaobaoPrices(record, rule).empty());
  EXPECT_EQ(record.price, "");
}

// The page's sale properties in the order of a SKU key's values; an entry without a name keeps
// its place, and a list that is cut off or no list at all gives none.
TEST(TaobaoPrices, SalePropertyNamesAsThePageListsThem) {
  // The cases show that a name holding brackets or an escaped quote does not end the list, and
  // that an entry without "prop" keeps its place as an empty name. A list with no closing ']', a
  // key with nothing after it, an object in place of a list, or an empty page gives no names.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"("skuProps":[{"prop":"颜色","value":[{"name":"红[色]"}]},{"prop":"尺码","value":[]}],"skuMap":{})",
       {"颜色", "尺码"}},
      {R"("skuProps":[{"value":[]},{"prop":"尺\"码}]"}])", {"", "尺\"码}]"}},
      {R"("skuProps":[{"prop":"颜色"})", {}},
      {R"(x "skuProps":)", {}},
      {R"("skuProps":{"prop":"颜色"})", {}},
      {"", {}},
  };
  for (const auto& [page, names] : cases) {
    std::vector<std::string> read;
    for (const OfferSaleProperty& property : readClassicPage(page).saleProperties) read.push_back(property.name);
    EXPECT_EQ(read, names) << page;
  }
}

TEST(Quantity, ReadsTheStockFigure) {
  ItemRecord record;
  // The stock figure is the value of "max", so this page gives 3580; a page without it leaves the
  // quantity empty.
  testing::setPage(record, R"re(beginAmount":"1","max":"3580","min":"1")re");
  readQuantity(record);
  EXPECT_EQ(record.quantity, "3580");

  testing::setPage(record, "<html></html>");
  readQuantity(record);
  EXPECT_EQ(record.quantity, "");
}

}  // namespace
}  // namespace kestrune
