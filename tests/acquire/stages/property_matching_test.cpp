#include "acquire/stages/property_matching.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "acquire/item_pipeline.h"
#include "acquire/stages/catalogue_index.h"
#include "acquire/stages/detail_page.h"
#include "acquire/stages/food_safety.h"
#include "acquire/stages/prices.h"
#include "base/encoding.h"
#include "base/operation_log.h"
#include "base/patterns.h"
#include "base/text.h"
#include "package/record_lists.h"
#include "base/program_home.h"
#include "support/market_stage_fixture.h"
#include "tools/demo-market/market.h"
#include "web/endpoints.h"
#include "web/fetch.h"
#include "support/page_offer.h"

namespace kestrune {
namespace {

std::string readFileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How a catalogue property takes its values; each kind gets the flags the target marketplace
// writes for it.
enum class Kind { Brand, Input, Enumerated, Sale, RequiredSale, Colour };

struct Property {
  std::string pid;
  std::string name;
  Kind kind;
  std::vector<std::pair<std::string, std::string>> values;  // name, vid
  std::string parentPid = "0";
  std::string parentVid = "0";
};

std::string flags(Kind kind) {
  const bool sale = kind == Kind::Sale || kind == Kind::RequiredSale || kind == Kind::Colour;
  const bool input = kind == Kind::Brand || kind == Kind::Input || kind == Kind::Colour;
  const std::pair<const char*, bool> members[] = {
      {"is_color_prop", kind == Kind::Colour}, {"is_enum_prop", kind != Kind::Input},
      {"is_input_prop", input},                {"is_item_prop", !sale},
      {"is_key_prop", kind == Kind::Brand},    {"is_sale_prop", sale},
      {"multi", sale},                         {"must", kind == Kind::Brand || kind == Kind::RequiredSale},
  };
  std::string text;
  for (const auto& [name, on] : members) {
    text += std::string(text.empty() ? "" : ",") + "\"" + name + "\":" + (on ? "true" : "false");
  }
  return text;
}

std::string jsonText(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '/' ? std::string("\\/") : std::string(1, c);
  return out;
}

// One line, members in alphabetical order, as the target marketplace answers.
std::string catalogue(const std::vector<Property>& properties) {
  std::string props, values;
  for (const Property& p : properties) {
    props += std::string(props.empty() ? "" : ",") + "{" + flags(p.kind) + ",\"name\":\"" +
             jsonText(p.name) + "\",\"parent_pid\":" + p.parentPid + ",\"parent_vid\":" +
             p.parentVid + ",\"pid\":" + p.pid + ",\"sort_order\":1,\"status\":\"normal\"}";
    for (const auto& [name, vid] : p.values) {
      values += std::string(values.empty() ? "" : ",") + "{\"name_alias\":\"" + jsonText(name) +
                "\",\"pid\":" + p.pid + ",\"prop_name\":\"" + jsonText(p.name) +
                "\",\"sort_order\":0,\"status\":\"normal\",\"vid\":" + vid + "}";
    }
  }
  return "{\"item_props\":[" + props + "],\"prop_values\":[" + values + "]}";
}

const std::string& fixtureCatalogue() {
  static const std::string text = catalogue({
      {"20000", "品牌", Kind::Brand, {{"暖乐", "1001"}, {"苹果", "30111"}, {"华为", "30112"}}},
      {"13021751", "货号", Kind::Input, {}},
      {"1627207", "颜色分类", Kind::Colour, {{"红色", "28326"}, {"白色", "28320"}, {"黑色", "28341"}}},
      {"20509", "尺码", Kind::Sale, {{"S", "28314"}, {"M", "28315"}, {"L", "28316"}}},
      {"122216", "套餐类型", Kind::RequiredSale, {{"官方标配", "6536025"}}},
      {"20021", "材质", Kind::Enumerated, {{"棉", "105255"}, {"涤纶/棉", "3267960"}}},
      {"20556", "净含量", Kind::Input, {}},
      {"20558", "上市时间", Kind::Enumerated, {{"10:30", "5001"}}},
      // The model depends on the brand: one property per brand value.
      {"30001", "型号", Kind::Enumerated, {{"iPhone 7", "40001"}, {"标准版", "40011"}}, "20000",
       "30111"},
      {"30002", "型号", Kind::Enumerated, {{"P9", "40002"}, {"标准版", "40012"}}, "20000", "30112"},
  });
  return text;
}

struct Outcome {
  std::string cateProps, skuProps, pictureList, inputPids, inputValues, propAlias, inputCustomCpv;
};

// The cases below write the SKUs and pictures as the package's columns hold them, which reads
// best beside the expected columns: SKUs "price:quantity::" and their values last first, in the
// reverse of page order; pictures "name:1:position:|;" (the last main picture first) and
// "name:2:0:value|;". These turn them into the record's values.
std::vector<Sku> skusOfColumn(const std::string& column) {
  std::vector<Sku> skus;
  for (const std::string& piece : SplitText(column, ";")) {
    if (piece.empty()) continue;
    std::string value = piece;
    if (const std::size_t mark = piece.find("::"); mark != std::string::npos) {
      Sku sku;
      const std::size_t colon = piece.find(':');
      sku.price = piece.substr(0, colon);
      sku.quantity = piece.substr(colon + 1, mark - colon - 1);
      skus.insert(skus.begin(), std::move(sku));
      value = piece.substr(mark + 2);
    }
    skus.front().values.insert(skus.front().values.begin(), SaleValue{value, {}, {}, {}});
  }
  return skus;
}
std::vector<PictureEntry> picturesOfColumn(const std::string& column) {
  std::vector<PictureEntry> mains;
  std::vector<PictureEntry> sales;
  for (const std::string& entry : SplitText(column, "|;")) {
    const std::vector<std::string> parts = SplitText(entry, ":");
    if (parts.size() < 3) continue;
    PictureEntry picture;
    picture.fileName = parts[0];
    if (parts[1] == "1") {
      picture.position = std::stoi(parts[2]);
      mains.insert(mains.begin(), picture);
    } else {
      picture.role = PictureRole::SaleProperty;
      picture.value = parts.size() > 3 ? parts[3] : "";
      sales.push_back(picture);
    }
  }
  mains.insert(mains.end(), sales.begin(), sales.end());
  return mains;
}

// With the settings as shipped unless the case gives its own; `log` and `matched` look into
// what the item's worker logged and the record it left.
// Matches the record under the settings, as worker 3 of a run of 9 items.
void matchUnder(ItemRecord& record, Settings settings, LogSink* log) {
  SettingsSnapshot snapshot;
  snapshot.setCurrent(std::move(settings));
  StageContext context;
  context.settings = &snapshot;
  context.logSink = log;
  context.workerNumber = 3;
  context.totalItems = 9;
  matchProperties(record, context);
}

Outcome match(const std::string& attributes, const std::string& skuProps = "",
              const std::string& pictureList = "", Settings settings = {},
              const std::string& catalogueText = fixtureCatalogue(), LogSink* log = nullptr,
              ItemRecord* matched = nullptr) {
  ItemRecord local;
  ItemRecord& record = matched ? *matched : local;
  record.itemNumber = 2;
  record.attributeText = attributes;
  record.skus = skusOfColumn(skuProps);
  record.pictures = picturesOfColumn(pictureList);
  record.propertyCatalogue = catalogueText;
  matchUnder(record, std::move(settings), log);
  return {record.cateProps, skuPropsText(record), pictureListText(record), record.inputPids,
          record.inputValues, record.propAlias, record.inputCustomCpv};
}

Settings withMapping(std::string list) {
  Settings settings;
  settings.attributeMappingList = std::move(list);
  return settings;
}

Settings toStandard() {
  Settings settings;
  settings.customSalePropsToStandard = true;
  return settings;
}

// Every whole number of the custom range in the text, in order.
std::vector<std::string> customIds(const std::string& text) {
  const PatternMatches found = FindAll(PatternFamily::Page, R"((?<!\d)(999\d{5})(?!\d))", text);
  std::vector<std::string> ids;
  for (std::size_t m = 0; m < found.count(); ++m) ids.push_back(found.group(m, 1));
  return ids;
}

TEST(PropertyMatching, FoundValuesBecomeIdsEverywhere) {
  struct Case {
    const char* name;
    std::string attributes, skuProps, pictureList;
    Outcome want;
  };
  const Case cases[] = {
      {"nothing to match", "", "", "", {";", "", "", "", "", "", ""}},
      {"a colour in one-value SKUs and its picture",
       "颜色分类:红色;颜色分类:白色;", "5.00:10::白色;5.00:20::红色;", "b.jpg:1:0:|;a.jpg:2:0:红色|;",
       {";1627207:28326;1627207:28320;", "5.00:10::1627207:28320;5.00:20::1627207:28326;",
        "b.jpg:1:0:|;a.jpg:2:0:1627207:28326|;", "", "", "", ""}},
      {"a size takes its ids in either slot of two-value SKUs",
       "颜色分类:红色;颜色分类:白色;尺码:L;材质:棉;", "7.00:45::L;红色;6.00:80::白色;L;", "",
       {";1627207:28326;1627207:28320;20509:28316;20021:105255;",
        "7.00:45::20509:28316;1627207:28326;6.00:80::1627207:28320;20509:28316;", "", "", "", "",
        ""}},
      {"a word without a colon is no property", "abc;颜色分类:红色;", "", "",
       {";1627207:28326;", "", "", "", "", "", ""}},
      {"letters match regardless of case", "尺码:l;", "1.00:1::l;", "",
       {";20509:28316;", "1.00:1::20509:28316;", "", "", "", "", ""}},
      {"a slash in a value is the catalogue's \\/", "材质:涤纶/棉;", "", "",
       {";20021:3267960;", "", "", "", "", "", ""}},
      {"a time of day is looked up by its first two parts", "上市时间:10:30:15;", "", "",
       {";20558:5001;", "", "", "", "", "", ""}},
      {"a model name both brands use, under the brand found before it",
       "品牌:华为;型号:标准版;", "", "", {";20000:30112;30002:40012;", "", "", "", "", "", ""}},
      {"the same under the other brand", "品牌:苹果;型号:标准版;", "", "",
       {";20000:30111;30001:40011;", "", "", "", "", "", ""}},
      {"pattern characters in a value stand for themselves", "材质:棉?;", "", "",
       {";20021:573570674;", "", "", "20021,", "棉?,", "", ""}},
      {"a known property with an unknown value is typed in", "材质:麻;货号:KS-1001;", "", "",
       {";20021:573570674;13021751:573570674;", "", "", "13021751,20021,", "KS-1001,麻,", "", ""}},
      {"a weight goes to the net content", "重量(g):500;", "", "",
       {";20556:573570674;", "", "", "20556,", "500,", "", ""}},
  };
  for (const Case& c : cases) {
    const Outcome got = match(c.attributes, c.skuProps, c.pictureList);
    EXPECT_EQ(got.cateProps, c.want.cateProps) << c.name;
    EXPECT_EQ(got.skuProps, c.want.skuProps) << c.name;
    EXPECT_EQ(got.pictureList, c.want.pictureList) << c.name;
    EXPECT_EQ(got.inputPids, c.want.inputPids) << c.name;
    EXPECT_EQ(got.inputValues, c.want.inputValues) << c.name;
    EXPECT_EQ(got.propAlias, c.want.propAlias) << c.name;
    EXPECT_EQ(got.inputCustomCpv, c.want.inputCustomCpv) << c.name;
  }
}

// The catalogue is read as JSON: neither the order of an entry's keys nor how a text is escaped
// changes what is found.
TEST(PropertyMatching, TheCatalogueReadsTheSameWhateverItsKeyOrderAndEscapes) {
  const nlohmann::ordered_json fixture = nlohmann::ordered_json::parse(fixtureCatalogue());
  nlohmann::ordered_json reordered = nlohmann::ordered_json::object();
  for (const char* list : {"item_props", "prop_values"}) {
    reordered[list] = nlohmann::ordered_json::array();
    for (const auto& entry : fixture[list]) {
      nlohmann::ordered_json backwards = nlohmann::ordered_json::object();
      for (auto member = entry.crbegin(); member != entry.crend(); ++member) {
        backwards[member.key()] = member.value();
      }
      reordered[list].push_back(backwards);
    }
  }
  // Every character beyond ASCII as a \u escape.
  const std::string escaped = reordered.dump(-1, ' ', true);
  const std::string attributes = "颜色分类:红色;尺码:L;材质:棉;品牌:暖乐;型号:X1;";
  const std::string skus = "5.00:1::20509:28316;1627207:28326;";
  const Outcome plain = match(attributes, "5.00:1::L;红色;", "", {}, fixtureCatalogue());
  const Outcome other = match(attributes, "5.00:1::L;红色;", "", {}, escaped);
  EXPECT_EQ(other.skuProps, plain.skuProps);
  EXPECT_EQ(other.skuProps, skus);
  EXPECT_EQ(customIds(other.cateProps).size(), customIds(plain.cateProps).size());
  EXPECT_EQ(other.inputValues, plain.inputValues);
}

TEST(PropertyMatching, HostileNamesAndValuesMatchNothing) {
  // Pattern characters that would end or unbalance a pattern are taken literally.
  const std::pair<std::string, std::string> pairs[] = {
      {"材质:棉\\;", "20021"},  {"材质:\\(;", "20021"}, {"材质:棉$^{2};", "20021"},
      {"尺码\\:L;", ""},        {"尺码\\(:L;", ""},      {"(:L;", ""},
  };
  for (const auto& [attributes, pid] : pairs) {
    const Outcome got = match(attributes);
    const std::string typedIn = pid.empty() ? customIds(got.inputPids).at(0) : pid;
    EXPECT_EQ(got.cateProps, ";" + typedIn + ":573570674;") << attributes;
    EXPECT_EQ(got.inputPids, typedIn + ",") << attributes;
  }
}

TEST(PropertyMatching, UnknownColourGetsOneCustomIdEverywhere) {
  const Outcome got = match("颜色分类:咖啡色;", "5.00:1::咖啡色;", "c.jpg:2:0:咖啡色|;");
  const std::vector<std::string> ids = customIds(got.inputCustomCpv);
  ASSERT_EQ(ids.size(), 1u);
  const std::string& id = ids[0];
  EXPECT_EQ(got.inputCustomCpv, "1627207:" + id + ":咖啡色;");
  EXPECT_EQ(got.cateProps, ";1627207:" + id + ";");
  EXPECT_EQ(got.skuProps, "5.00:1::1627207:" + id + ";");
  EXPECT_EQ(got.pictureList, "c.jpg:2:0:1627207:" + id + "|;");
  EXPECT_EQ(got.propAlias, "");

  // A required plain sale property takes an unknown value as a custom value too, never twice the
  // same id within one item.
  const Outcome sizes = match("尺码:XXXL;尺码:XXXXL;套餐类型:加大;", "1.00:1::XXXL;1.00:1::XXXXL;");
  const std::vector<std::string> drawn = customIds(sizes.inputCustomCpv);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_NE(drawn[0], drawn[1]);
  EXPECT_EQ(sizes.cateProps,
            ";20509:" + drawn[0] + ";20509:" + drawn[1] + ";122216:" + drawn[2] + ";");
  EXPECT_EQ(sizes.skuProps, "1.00:1::20509:" + drawn[0] + ";1.00:1::20509:" + drawn[1] + ";");
}

// The prices stage writes a seller's ';' and ':' inside a value full-width; the word keeps its
// SKUs and reaches the custom-value, alias and picture columns written the same way.
TEST(PropertyMatching, SeparatorsInsideASellersWordAreWrittenFullWidth) {
  const std::string attributes = "颜色分类:白色；送腰带;颜色分类:A款:红色;";
  const std::string skuProps = "5.00:1::白色；送腰带;6.00:2::A款：红色;";
  const std::string pictures = "p.jpg:2:0:A款：红色|;";
  const Outcome custom = match(attributes, skuProps, pictures);
  const std::vector<std::string> ids = customIds(custom.inputCustomCpv);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(custom.inputCustomCpv,
            "1627207:" + ids[0] + ":白色；送腰带;1627207:" + ids[1] + ":A款：红色;");
  EXPECT_EQ(custom.skuProps, "5.00:1::1627207:" + ids[0] + ";6.00:2::1627207:" + ids[1] + ";");
  EXPECT_EQ(custom.pictureList, "p.jpg:2:0:1627207:" + ids[1] + "|;");

  const Outcome standard = match(attributes, skuProps, pictures, toStandard());
  EXPECT_EQ(standard.propAlias, "1627207:28326:白色；送腰带;1627207:28320:A款：红色;");
  EXPECT_EQ(standard.skuProps, "5.00:1::1627207:28326;6.00:2::1627207:28320;");
}

TEST(PropertyMatching, StandardValuesReplaceCustomOnesWhenAsked) {
  // 红色 is taken by the first attribute; the unknown colours get the next free values in
  // catalogue order, and once none is left a custom value.
  const Outcome got = match("颜色分类:红色;颜色分类:咖啡色;颜色分类:天蓝色;颜色分类:紫色;",
                            "1.00:1::红色;1.00:2::咖啡色;1.00:3::天蓝色;1.00:4::紫色;",
                            "p.jpg:2:0:咖啡色|;", toStandard());
  const std::vector<std::string> ids = customIds(got.inputCustomCpv);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(got.cateProps,
            ";1627207:28326;1627207:28320;1627207:28341;1627207:" + ids[0] + ";");
  EXPECT_EQ(got.skuProps, "1.00:1::1627207:28326;1.00:2::1627207:28320;1.00:3::1627207:28341;"
                          "1.00:4::1627207:" + ids[0] + ";");
  EXPECT_EQ(got.pictureList, "p.jpg:2:0:1627207:28320|;");
  EXPECT_EQ(got.propAlias, "1627207:28320:咖啡色;1627207:28341:天蓝色;");
  EXPECT_EQ(got.inputCustomCpv, "1627207:" + ids[0] + ":紫色;");

  // A colour the catalogue knows, later in the attributes, keeps its own value: the unknown one
  // before it takes the next free one, and the two SKUs stay apart.
  const Outcome later = match("颜色分类:咖啡色;颜色分类:红色;", "1.00:1::咖啡色;2.00:2::红色;", "",
                              toStandard());
  EXPECT_EQ(later.cateProps, ";1627207:28320;1627207:28326;");
  EXPECT_EQ(later.skuProps, "1.00:1::1627207:28320;2.00:2::1627207:28326;");
  EXPECT_EQ(later.propAlias, "1627207:28320:咖啡色;");
}

TEST(PropertyMatching, ModelSeriesAndProductNameJoinTheBrandEntry) {
  struct Case {
    const char* name;
    std::string attributes;
    std::string cateProps, inputPids, inputValues;
  };
  const Case cases[] = {
      {"after a typed-in brand", "品牌:无名;型号:X1;", ";20000:573570674;", "20000,", "无名;型号;X1,"},
      {"the newest detail right behind the brand", "品牌:无名;型号:X1;系列:S2;货号:K9;",
       ";20000:573570674;13021751:573570674;", "13021751,20000,", "K9,无名;系列;S2;型号;X1,"},
      {"without any brand", "型号:X1;", ";", "20000,", ";型号;X1,"},
      {"before the brand: one entry, the brand in front", "型号:X1;品名:杯;品牌:无名;",
       ";20000:573570674;", "20000,", "无名;品名;杯;型号;X1,"},
      {"a brand found in the catalogue heads the entry", "品牌:苹果;型号:X7;", ";20000:30111;",
       "20000,", "苹果;型号;X7,"},
      {"found later still heads it", "品名:杯;品牌:暖乐;", ";20000:1001;", "20000,", "暖乐;品名;杯,"},
  };
  for (const Case& c : cases) {
    const Outcome got = match(c.attributes);
    EXPECT_EQ(got.cateProps, c.cateProps) << c.name;
    EXPECT_EQ(got.inputPids, c.inputPids) << c.name;
    EXPECT_EQ(got.inputValues, c.inputValues) << c.name;
  }

  // Only the whole pair leaves cateProps: a longer name that ends in 型号 keeps its own.
  const Outcome longer = match("型号:A;产品型号:A;");
  const std::vector<std::string> ids = customIds(longer.cateProps);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(longer.cateProps, ";" + ids[0] + ":573570674;");
  EXPECT_EQ(longer.inputPids, ids[0] + ",20000,");
  EXPECT_EQ(longer.inputValues, "A,;型号;A,");
}

TEST(PropertyMatching, SkusThePackageCannotSellAreNamedAndLeftOut) {
  struct Case {
    const char* name;
    std::string mapping, attributes, skuProps;
    std::string wantSkuProps;
    std::vector<std::string> leftOut;  // what the log names, in the page's order of values
  };
  const Case cases[] = {
      {"a colour typed in: its SKUs lose a value", "", "颜色:红色;尺码:L;",
       "7.00:45::L;红色;6.00:80::L;白色;", "", {"红色/L”（价格 7.00，数量 45）没有放进数据包：“颜色”不是类目的销售属性", "白色/L”（价格 6.00"}},
      {"one-value SKUs typed in, one without any attribute", "", "颜色:红色;颜色:白色;",
       "5.00:1::红色;6.00:2::白色;7.00:3::黑色;", "",
       {"红色”（价格 5.00，数量 1）没有放进数据包：“颜色”不是类目的销售属性",
        "白色”（价格 6.00", "黑色”（价格 7.00，数量 3）没有放进数据包：“黑色”在宝贝属性中没有对应的属性值"}},
      {"two SKUs a mapping makes alike", "XXL==L\r\n", "尺码:L;尺码:XXL;",
       "1.00:1::L;2.00:2::XXL;3.00:3::S;", "",
       {"L”（价格 1.00，数量 1）没有放进数据包：与另一个销售属性组合的属性值相同", "XXL”（价格 2.00",
        "S”（价格 3.00"}},
      {"the others stay", "", "尺码:L;尺码:S;", "1.00:1::L;2.00:2::M;3.00:3::S;",
       "1.00:1::20509:28316;3.00:3::20509:28314;", {"M”（价格 2.00"}},
  };
  for (const Case& c : cases) {
    MemoryLogSink log;
    ItemRecord record;
    const Outcome got = match(c.attributes, c.skuProps, "", withMapping(c.mapping),
                              fixtureCatalogue(), &log, &record);
    EXPECT_EQ(got.skuProps, c.wantSkuProps) << c.name;
    EXPECT_EQ(record.skusLeftOut, static_cast<int>(c.leftOut.size())) << c.name;
    ASSERT_EQ(log.lines().size(), c.leftOut.size()) << c.name;
    for (std::size_t n = 0; n < c.leftOut.size(); ++n) {
      EXPECT_NE(log.lines()[n].find("线程：3  第：2/9 个宝贝 销售属性组合“" + c.leftOut[n]),
                std::string::npos)
          << c.name << "\n" << log.lines()[n];
    }
  }
}

TEST(PropertyMatching, MappingLinesRenameNamesAndValues) {
  struct Case {
    const char* name;
    std::string mapping, attributes, skuProps;
    std::string cateProps, wantSkuProps;
  };
  const Case cases[] = {
      {"a name the catalogue lacks", "尺寸==尺码\r\n", "尺寸:L;", "1.00:1::L;", ";20509:28316;",
       "1.00:1::20509:28316;"},
      {"a last line without its break", "颜色==颜色分类", "颜色:红色;", "1.00:1::红色;",
       ";1627207:28326;", "1.00:1::1627207:28326;"},
      {"a value", "纯棉==棉\r\n", "材质:纯棉;", "", ";20021:105255;", ""},
      {"a sale value the category lacks, in the SKUs too", "XXL==L\r\n", "尺码:XXL;",
       "1.00:1::XXL;", ";20509:28316;", "1.00:1::20509:28316;"},
      {"a sale value the category knows", "S==M\r\n", "尺码:S;", "1.00:1::S;", ";20509:28315;",
       "1.00:1::20509:28315;"},
      {"a known name is not renamed", "材质==面料\r\n", "材质:棉;", "", ";20021:105255;", ""},
  };
  for (const Case& c : cases) {
    const Outcome got = match(c.attributes, c.skuProps, "", withMapping(c.mapping));
    EXPECT_EQ(got.cateProps, c.cateProps) << c.name;
    EXPECT_EQ(got.skuProps, c.wantSkuProps) << c.name;
  }

  // Lines that lead back to where they started end as a typed-in property.
  const std::pair<std::string, std::string> loops[] = {
      {"风格==风格\r\n", "休闲,"},
      {"风格==格调\r\n格调==风格\r\n", "休闲,"},
      {"风格==\r\n", "休闲,"},
      {"休闲==闲适\r\n闲适==休闲\r\n", "闲适,"},
  };
  for (const auto& [loop, inputValues] : loops) {
    const Outcome got = match("风格:休闲;", "", "", withMapping(loop));
    const std::vector<std::string> ids = customIds(got.inputPids);
    ASSERT_EQ(ids.size(), 1u) << loop;
    EXPECT_EQ(got.cateProps, ";" + ids[0] + ":573570674;") << loop;
    EXPECT_EQ(got.inputValues, inputValues) << loop;
  }
}

TEST(PropertyMatching, EmptyCatalogueTypesEverythingIn) {
  const Outcome got = match("品牌:暖乐;型号:X1;颜色分类:红色;", "1.00:1::红色;", "", {}, "");
  const std::vector<std::string> ids = customIds(got.cateProps);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(got.cateProps, ";" + ids[0] + ":573570674;" + ids[1] + ":573570674;");
  EXPECT_EQ(got.skuProps, "");
  EXPECT_EQ(got.inputPids, ids[1] + ",20000," + ids[0] + ",");
  EXPECT_EQ(got.inputValues, "红色,;型号;X1,暖乐,");
}

// The sources wrap the same records in envelopes of their own; flags come as true or "true".
TEST(PropertyMatching, TheCatalogueIsFoundInEveryEnvelope) {
  const nlohmann::ordered_json flat = nlohmann::ordered_json::parse(fixtureCatalogue());
  nlohmann::ordered_json nested;
  nested["item_props"]["item_prop"] = flat["item_props"];
  nested["prop_values"]["prop_value"] = flat["prop_values"];
  nlohmann::ordered_json wrapped;
  wrapped["props_response"] = nested;
  wrapped["props_response"]["total_results"] = 2;
  nlohmann::ordered_json quotedFlags = flat;
  for (auto& property : quotedFlags["item_props"]) {
    for (auto& [key, value] : property.items()) {
      if (value.is_boolean()) value = value.get<bool>() ? "true" : "false";
    }
  }
  const std::string attributes = "颜色分类:红色;尺码:L;材质:棉;";
  const Outcome plain = match(attributes, "5.00:1::L;红色;");
  ASSERT_EQ(plain.skuProps, "5.00:1::20509:28316;1627207:28326;");
  for (const auto& [name, text] : {std::pair{"nested", nested.dump()}, std::pair{"wrapped", wrapped.dump()},
                                   std::pair{"flags as texts", quotedFlags.dump()}}) {
    const Outcome got = match(attributes, "5.00:1::L;红色;", "", {}, text);
    EXPECT_EQ(got.skuProps, plain.skuProps) << name;
    EXPECT_EQ(got.cateProps, plain.cateProps) << name;
  }
}

// A run keeps one index per category, but a catalogue fetched again for that category with other
// contents is read anew; the same text again is not.
TEST(PropertyMatching, ACategorysIndexFollowsItsCatalogueText) {
  CatalogueIndexes indexes;
  const std::string first = catalogue({{"20509", "尺码", Kind::Sale, {{"S", "28314"}}}});
  const std::string second = catalogue({{"20509", "尺码", Kind::Sale, {{"M", "28315"}}}});
  const auto before = indexes.indexOf("50000436", first);
  ASSERT_NE(before->valueOf("S", "20509"), nullptr);
  const auto after = indexes.indexOf("50000436", second);
  EXPECT_EQ(after->valueOf("S", "20509"), nullptr);
  ASSERT_NE(after->valueOf("M", "20509"), nullptr);
  EXPECT_EQ(after->valueOf("M", "20509")->vid, "28315");
  EXPECT_EQ(indexes.indexOf("50000436", second), after);
}

// A record of the matching over a page's SKUs, for the cases below: the SKUs as the record holds
// them (page order, the page's words) and the page's sale properties.
struct PageSkus {
  std::string attributes;
  std::vector<std::string> saleProperties;
  std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> skus;  // values, price, quantity
  std::string price = "5.00";
  std::string quantity = "999";
};

ItemRecord matchPage(const PageSkus& page, const std::string& catalogueText, Settings settings = {},
                     LogSink* log = nullptr) {
  ItemRecord record;
  record.itemNumber = 1;
  record.title = "连衣裙";
  record.attributeText = page.attributes;
  record.salePropertyNames = page.saleProperties;
  for (const auto& [values, price, quantity] : page.skus) {
    Sku sku;
    for (const std::string& value : values) sku.values.push_back(SaleValue{value, {}, {}, {}});
    sku.price = price;
    sku.quantity = quantity;
    record.skus.push_back(std::move(sku));
  }
  record.price = page.price;
  record.quantity = page.quantity;
  record.propertyCatalogue = catalogueText;
  matchUnder(record, std::move(settings), log);
  return record;
}

TEST(PropertyMatching, SaleValuesTakeIdsFromThePagesOwnSaleProperties) {
  // The summary names neither 白色 nor M: the page's sale properties say what they are.
  const PageSkus page{"颜色分类:红色;尺码:L;",
                      {"颜色", "尺码"},
                      {{{"红色", "L"}, "5.00", "1"}, {{"白色", "M"}, "5.00", "2"}, {{"咖啡色", "M"}, "6.00", "3"}}};
  const ItemRecord record = matchPage(page, fixtureCatalogue());
  const std::vector<std::string> ids = customIds(record.inputCustomCpv);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(record.inputCustomCpv, "1627207:" + ids[0] + ":咖啡色;");
  EXPECT_EQ(skuPropsText(record), "6.00:3::20509:28315;1627207:" + ids[0] + ";5.00:2::20509:28315;1627207:28320;"
                                  "5.00:1::20509:28316;1627207:28326;");
  EXPECT_EQ(record.cateProps, ";1627207:28326;20509:28316;1627207:28320;20509:28315;1627207:" + ids[0] + ";");
  EXPECT_EQ(record.skusLeftOut, 0);
  EXPECT_TRUE(record.importable()) << record.failureReason;

  // Without the page's names, a value the summary lacks has nothing to be matched under.
  PageSkus unnamed = page;
  unnamed.saleProperties.clear();
  EXPECT_EQ(matchPage(unnamed, fixtureCatalogue()).skusLeftOut, 2);
}

// A category that sells by colour alone, as bags do.
std::string colourOnlyCatalogue() {
  return catalogue({{"20000", "品牌", Kind::Brand, {}},
                    {"1627207", "颜色分类", Kind::Colour, {{"红色", "28326"}, {"蓝色 XL", "28338"}}}});
}

TEST(PropertyMatching, OneSalePropertyTakesTwoValuesAsOne) {
  const PageSkus page{"颜色:红色;颜色:蓝色;尺码:S;尺码:XL;",
                      {"颜色", "尺码"},
                      {{{"红色", "S"}, "28.00", "10"},
                       {{"红色", "XL"}, "32.00", "20"},
                       {{"蓝色", "XL"}, "32.00", "30"},
                       {{"长颜色名字一二三四五六七八九", "XL"}, "33.00", "1"}}};
  for (const bool toStandard : {false, true}) {
    Settings settings;
    settings.customSalePropsToStandard = toStandard;
    MemoryLogSink log;
    const ItemRecord record = matchPage(page, colourOnlyCatalogue(), settings, &log);
    EXPECT_EQ(record.skusLeftOut, 0) << toStandard;
    EXPECT_TRUE(record.importable()) << record.failureReason;
    // The catalogue's own value where it has the combination, custom or standard values else.
    const std::string written = skuPropsText(record);
    EXPECT_NE(written.find("32.00:30::1627207:28338;"), std::string::npos) << written;
    // The catalogue has no standard value to spare: custom values either way, and none left over
    // from the single values the combinations replaced.
    EXPECT_EQ(record.propAlias, "");
    const std::string given = record.inputCustomCpv;
    EXPECT_EQ(customIds(given).size(), 3u) << given;
    EXPECT_NE(given.find(":红色 S;"), std::string::npos) << given;
    EXPECT_NE(given.find(":红色 XL;"), std::string::npos) << given;
    // Cut to the import's length at a whole character.
    EXPECT_NE(given.find(":长颜色名字一二三四五六七八九 X;"), std::string::npos) << given;
    ASSERT_EQ(record.skus.size(), 4u);
    EXPECT_EQ(record.skus[0].values.size(), 1u);
    EXPECT_EQ(record.skus[0].values[0].text, "红色 S");
    EXPECT_EQ(record.cateProps.find("1627207:28326"), std::string::npos) << record.cateProps;
    for (const Sku& sku : record.skus) {
      EXPECT_NE(record.cateProps.find(";" + sku.values[0].propertyId + ":" + sku.values[0].valueId + ";"),
                std::string::npos);
    }
  }
}

TEST(PropertyMatching, AnItemNeverSellsAVariantBelowTheSuppliersPrice) {
  // 黑色 is no value of the category (and no custom value of a sale property here: the
  // category's colour is typed in), so its SKUs are lost.
  const std::string catalogueText = catalogue({{"1627207", "颜色分类", Kind::Input, {}},
                                               {"20509", "尺码", Kind::Sale, {{"S", "1"}, {"M", "2"}}},
                                               {"122216", "套餐类型", Kind::RequiredSale, {}}});
  struct Case {
    const char* name;
    std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> skus;
    bool partial;
    std::string wantFailure;  // empty: packaged
    std::string wantPrice, wantQuantity, wantSkuProps;
  };
  const Case cases[] = {
      {"nothing lost: the price stays the page's", {{{"S"}, "5.00", "1"}, {{"M"}, "6.00", "2"}}, false, "", "6.00",
       "999", "6.00:2::20509:2;5.00:1::20509:1;"},
      {"the page's price at the highest SKU's", {{{"S"}, "6.00", "1"}, {{"M"}, "5.00", "2"}}, false, "", "6.00",
       "999", "5.00:2::20509:2;6.00:1::20509:1;"},
      {"lost at a price another SKU has", {{{"S"}, "5.00", "1"}, {{"黑色"}, "5.00", "2"}}, false, "", "5.00", "1",
       "5.00:1::20509:1;"},
      {"lost at its own price", {{{"S"}, "5.00", "1"}, {{"黑色"}, "9.00", "2"}}, false,
       "1 个销售属性组合写不进数据包：黑色", "", "", ""},
      {"the same, copying what matched", {{{"S"}, "5.00", "1"}, {{"黑色"}, "9.00", "2"}, {{"M"}, "4.00", "7"}}, true,
       "", "4.00", "8", "4.00:7::20509:2;5.00:1::20509:1;"},
      {"every SKU lost, copying what matched: the highest price", {{{"黑色"}, "9.00", "2"}, {{"白色"}, "7.00", "2"}},
       true, "", "9.00", "999", ""},
      {"every SKU lost", {{{"黑色"}, "9.00", "2"}}, false, "1 个销售属性组合写不进数据包", "", "", ""},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.partialSkus = c.partial;
    // 黑色 and 白色 stand under a property the category does not sell by.
    const PageSkus page{"颜色分类:黑色;颜色分类:白色;尺码:S;尺码:M;", {}, c.skus, "6.00", "999"};
    const ItemRecord record = matchPage(page, catalogueText, settings);
    if (!c.wantFailure.empty()) {
      EXPECT_TRUE(record.failureReason.starts_with(c.wantFailure)) << c.name << ": " << record.failureReason;
      continue;
    }
    EXPECT_TRUE(record.importable()) << c.name << ": " << record.failureReason;
    EXPECT_EQ(record.price, c.wantPrice) << c.name;
    EXPECT_EQ(record.quantity, c.wantQuantity) << c.name;
    EXPECT_EQ(skuPropsText(record), c.wantSkuProps) << c.name;
  }
}

// A failed item names the first five SKUs it would lose, in page order, and "等" for the rest.
TEST(PropertyMatching, AFailedItemNamesFiveOfItsLostSkus) {
  const std::string catalogueText = catalogue({{"20509", "尺码", Kind::Sale, {{"S", "1"}}}});
  for (const std::size_t lost : {5u, 6u}) {
    PageSkus page{"尺码:S;", {"颜色"}, {{{"S"}, "5.00", "1"}}};
    for (std::size_t n = 1; n <= lost; ++n) page.skus.push_back({{"色" + std::to_string(n)}, "9.00", "1"});
    const ItemRecord record = matchPage(page, catalogueText);
    const std::string named = std::to_string(lost) + " 个销售属性组合写不进数据包：色1、色2、色3、色4、色5";
    EXPECT_EQ(record.failureReason, named + (lost > 5 ? "等" : "") + "（“颜色”不是类目的销售属性）");
  }
}

// Dresses of pages made apart from the demo market, in each of the three page layouts, against
// the property listing's own answer (records nested a level deeper): every SKU the page sells
// reaches the package with its price and stock, and the three layouts of one item give the same
// package columns.
TEST(PropertyMatching, ConformancePagesKeepEverySkuAgainstTheListingsAnswer) {
  const std::filesystem::path fixtures = std::filesystem::path(KESTRUNE_TEST_FIXTURES) / "conformance";
  const std::string listing = readFileText(fixtures / "catalogues" / "50010850.open-listing.json");
  ASSERT_FALSE(listing.empty());
  int pages = 0;
  for (const auto& folder : std::filesystem::directory_iterator(fixtures / "pages")) {
    ++pages;
    const std::string id = folder.path().filename().string();
    const nlohmann::json expected = nlohmann::json::parse(readFileText(folder.path() / "expected.json"));
    std::string classicColumns;
    for (const char* layout : {"classic", "component", "current"}) {
      SCOPED_TRACE(id + " " + layout);
      SettingsSnapshot snapshot;
      snapshot.setCurrent(Settings{});
      StageContext context;
      context.settings = &snapshot;
      context.workerNumber = 1;
      context.totalItems = 1;
      ItemRecord record;
      record.itemNumber = 1;
      const std::string bytes = readFileText(folder.path() / (std::string(layout) + ".html"));
      testing::setPage(record, std::string_view(layout) == "classic" ? GbkToUtf8(bytes) : bytes);
      record.title = record.offer.title;
      readTaobaoPrices(record);
      readAttributeText(record);
      extractFoodParams(record);
      record.targetCategoryId = "50010850";
      record.propertyCatalogue = listing;
      matchProperties(record, context);
      EXPECT_TRUE(record.importable()) << record.failureReason;
      EXPECT_EQ(record.skusLeftOut, 0);

      std::multiset<std::string> want, got;
      for (const auto& sku : expected["skus"]) {
        std::vector<std::string> values = sku["values"].get<std::vector<std::string>>();
        std::ranges::sort(values);
        std::string text;
        for (const std::string& value : values) text += Trim(value) + "/";
        want.insert(text + sku["price"].get<std::string>() + "/" + std::to_string(sku["quantity"].get<int>()));
      }
      for (const Sku& sku : record.skus) {
        if (sku.leftOut) continue;
        std::vector<std::string> values;
        for (const SaleValue& value : sku.values) {
          EXPECT_TRUE(value.matched()) << value.text;
          values.push_back(Trim(value.text));
        }
        std::ranges::sort(values);
        std::string text;
        for (const std::string& value : values) text += value + "/";
        got.insert(text + sku.price + "/" + sku.quantity);
      }
      EXPECT_EQ(got, want);

      // Custom value ids are drawn anew for each item.
      const std::string columns = std::regex_replace(
          record.cateProps + "|" + skuPropsText(record) + "|" + record.inputPids + "|" + record.inputValues + "|" +
              record.propAlias + "|" + record.inputCustomCpv,
          std::regex("\\b999[0-9]{5}\\b"), "<custom>");
      if (classicColumns.empty()) {
        classicColumns = columns;
      } else {
        EXPECT_EQ(columns, classicColumns);
      }
    }
  }
  EXPECT_EQ(pages, 9);
}

// Items of the fixture shop through every stage against the demo market, with the mapping line
// that the shop's "颜色" needs.
class DemoShopMatching : public testing::MarketStageTest {
 protected:
  void SetUp() override {
    MarketStageTest::SetUp();
    settings_.setCurrent(withMapping("颜色==颜色分类\r\n"));
    context_.settings = &settings_;
    context_.pictureFolder = home_ / "pictures";
  }

  ItemRecord run(const std::string& offerId) {
    ItemRecord record;
    record.itemNumber = 1;
    record.offerId = offerId;
    EXPECT_TRUE(runItemStages(record, context_));
    return record;
  }

  SettingsSnapshot settings_;
};

TEST_F(DemoShopMatching, EveryRuleShowsInTheShopsItems) {
  // Mapped colours and sizes found, a material found, brand and article number typed in.
  const ItemRecord tee = run("520000000001");
  EXPECT_EQ(tee.cateProps,
            ";20000:573570674;13021751:573570674;1627207:28326;1627207:28338;1627207:28320;"
            "20509:28315;20509:28316;20021:105255;");
  EXPECT_EQ(skuPropsText(tee), "7.00:45::20509:28316;1627207:28320;6.00:80::20509:28315;1627207:28338;"
                          "5.00:120::20509:28315;1627207:28326;");
  EXPECT_EQ(tee.inputPids, "13021751,20000,");
  EXPECT_EQ(tee.inputValues, "KS-1001,凯斯特伦,");

  // Who the bag suits is found under its material. Its category sells by colour alone: each
  // colour and size becomes one custom colour, and every SKU keeps its own price.
  const ItemRecord bag = run("520000000005");
  const std::vector<std::string> bagIds = customIds(bag.inputCustomCpv);
  ASSERT_EQ(bagIds.size(), 4u) << bag.inputCustomCpv;
  EXPECT_EQ(bag.inputCustomCpv, "1627207:" + bagIds[0] + ":黑色 大号;1627207:" + bagIds[1] + ":黑色 小号;1627207:" +
                                    bagIds[2] + ":灰色 大号;1627207:" + bagIds[3] + ":灰色 小号;");
  EXPECT_EQ(bag.cateProps, ";20000:573570674;20021:20213;20562:3295622;1627207:" + bagIds[0] + ";1627207:" +
                               bagIds[1] + ";1627207:" + bagIds[2] + ";1627207:" + bagIds[3] + ";");
  EXPECT_TRUE(skuPropsText(bag).ends_with("28.00:120::1627207:" + bagIds[1] + ";32.00:100::1627207:" +
                                          bagIds[0] + ";"))
      << skuPropsText(bag);
  EXPECT_EQ(bag.skusLeftOut, 0);

  // The series joins the brand's input entry.
  const ItemRecord cups = run("520000000009");
  EXPECT_EQ(cups.cateProps, ";20000:573570674;20550:3295610;20551:573570674;");
  EXPECT_EQ(cups.inputPids, "20551,20000,");
  EXPECT_EQ(cups.inputValues, "100只,洁雅;系列;加厚,");

  // Colours and a trouser length the catalogue lacks: custom values, or standard ones on request.
  const ItemRecord trousers = run("520000000012");
  const std::vector<std::string> ids = customIds(trousers.inputCustomCpv);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(trousers.inputCustomCpv, "1627207:" + ids[0] + ":藏青;1627207:" + ids[1] + ":卡其;20560:" +
                                         ids[2] + ":长裤;");
  EXPECT_EQ(trousers.cateProps, ";20000:573570674;20021:3267959;20021:105255;1627207:28341;"
                                "1627207:28332;1627207:" + ids[0] + ";1627207:" + ids[1] +
                                ";20518:28316;20518:28317;20518:28318;20560:" + ids[2] + ";");
  EXPECT_TRUE(skuPropsText(trousers).starts_with("23.00:40::20518:28318;1627207:" + ids[1] + ";"))
      << skuPropsText(trousers);

  settings_.update([](Settings& settings) { settings.customSalePropsToStandard = true; });
  const ItemRecord standard = run("520000000012");
  EXPECT_EQ(standard.propAlias, "1627207:28320:藏青;1627207:28326:卡其;20560:3295660:长裤;");
  EXPECT_EQ(standard.inputCustomCpv, "");
}

}  // namespace
}  // namespace kestrune
