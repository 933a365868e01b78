#include "acquire/stages/food_safety.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// Every key with its value, in the column's order; `dates` is what follows "product_date_end:".
std::string foodParams(const std::string& licence, const std::string& dates,
                       const std::string& mix = "", const std::string& factory = "") {
  return "contact:;design_code:;factory:" + factory + ";factory_site:;food_additive:;mix:" + mix +
         ";period:;plan_storage:;prd_license_no:" + licence + ";product_date_end:" + dates +
         ";supplier:" + factory + ";";
}

constexpr const char* kNoDates = ";product_date_start:;stock_date_end:;stock_date_start:;";

TEST(FoodParams, CutsTheFoodPairsOutOfTheAttributes) {
  struct Case {
    std::string name;
    std::string attributes;
    std::string params;
    std::string remaining;
  };
  const Case cases[] = {
      {"permit and production range",
       "品牌:果之恋;生产许可证编号:SC123;生产日期:2016-01-01 至 2016-06-30;净含量:500g;",
       foodParams("SC123", "2016-06-30;product_date_start:2016-01-01;stock_date_end:2016-07-08;"
                           "stock_date_start:2016-07-01"),
       "品牌:果之恋;净含量:500g;"},
      {"a fruit kind only marks the item",
       "水果种类:苹果;", foodParams("", kNoDates), "水果种类:苹果;"},
      {"several values: the first is the key's, the others stay",
       "配料表:红枣;配料表:核桃仁;食品添加剂:无;",
       "contact:;design_code:;factory:;factory_site:;food_additive:无;mix:红枣;period:;"
       "plan_storage:;prd_license_no:;product_date_end:;product_date_start:;stock_date_end:;"
       "stock_date_start:;;supplier:;",
       "配料表:核桃仁;"},
      {"not food: nothing moves",
       "品牌:暖乐;生产日期:2016-01-01 至 2016-06-30;", "",
       "品牌:暖乐;生产日期:2016-01-01 至 2016-06-30;"},
      {"every plain key, commas made full-width, the factory twice",
       "厂家联系方式:0997-1234567;产品标准号:GB/T 5835;厂名:果之恋,新疆;厂址:阿克苏;"
       "食品添加剂:无;配料表:红枣;保质期:180天;储藏方法:阴凉;生产许可证编号:SC1;品牌:A;",
       "contact:0997-1234567;design_code:GB/T 5835;factory:果之恋，新疆;factory_site:阿克苏;"
       "food_additive:无;mix:红枣;period:180天;plan_storage:阴凉;prd_license_no:SC1;"
       "product_date_end:" + std::string(kNoDates) + ";supplier:果之恋，新疆;",
       "品牌:A;"},
      {"a pair named 生产厂名 is not the factory",
       "配料表:水;生产厂名:别家;厂名:本厂;",
       foodParams("", kNoDates, "水", "本厂"), "生产厂名:别家;"},
      {"blanks before a name",
       "品牌:A; 配料表:水;　厂名:本厂;", foodParams("", kNoDates, "水", "本厂"), "品牌:A;"},
      {"&amp； becomes &",
       "配料表:A&amp；B;", foodParams("", kNoDates, "A&B"), ""},
  };
  for (const Case& c : cases) {
    ItemRecord record;
    record.attributeText = c.attributes;
    extractFoodParams(record);
    EXPECT_EQ(record.foodParams, c.params) << c.name;
    EXPECT_EQ(record.attributeText, c.remaining) << c.name;
  }
}

TEST(FoodParams, ReadsTheProductionRangeInSeveralForms) {
  struct Case {
    std::string range;
    std::string dates;
  };
  const std::string noEnd = ";product_date_start:2016-01-01;stock_date_end:;stock_date_start:";
  const Case cases[] = {
      {"2016/1/5 至 2016/2/28",
       "2016-02-28;product_date_start:2016-01-05;stock_date_end:2016-03-07;stock_date_start:2016-02-29"},
      {"2016年12月25日 至 2016年12月31日",
       "2016-12-31;product_date_start:2016-12-25;stock_date_end:2017-01-08;stock_date_start:2017-01-01"},
      // No date before the range: an empty start.
      {" 至 2017-03-01",
       "2017-03-01;product_date_start:;stock_date_end:2017-03-09;stock_date_start:2017-03-02"},
      // An end that is no date gives empty end and stocking dates.
      {"2016-01-01 至 见包装", noEnd},
      {"2016-01-01 至 2016-02-30", noEnd},
      {"2016-01-01 至 16-06-30", noEnd},
      // No range at all: the fixed text.
      {"2016-01-01", kNoDates},
      {"2016-01-01 至 ", kNoDates},
  };
  for (const Case& c : cases) {
    ItemRecord record;
    record.attributeText = "配料表:水;生产日期:" + c.range + ";";
    extractFoodParams(record);
    EXPECT_EQ(record.foodParams, foodParams("", c.dates, "水")) << c.range;
    EXPECT_EQ(record.attributeText, "") << c.range;
  }
}

}  // namespace
}  // namespace kestrune
