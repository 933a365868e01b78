#include "tools/demo-market/catalogue_services.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>

#include "base/encoding.h"
#include "base/platform_environment.h"
#include "base/text.h"
#include "tools/demo-market/market.h"

namespace kestrune::demo {
namespace {

// How a property takes its values: typed in (brand, article number), one of a list, a sale
// property (the SKU dimensions), or the colour sale property.
enum class PropertyKind { Input, Enumerated, Sale, Colour };

struct Value {
  int vid;
  std::string_view name;
};

struct Property {
  int pid;
  std::string_view name;
  PropertyKind kind;
  std::vector<Value> values;
  // A property that applies only under one value of another property.
  int parentPid = 0;
  int parentVid = 0;
};

// Where a category's catalogue can be had.
enum class Source {
  Listing,  // the property listing answers it
  Archive,  // the listing refuses, the vendor's archive has it
  Mirror,   // the listing answers short, the archive is empty, the mirror has it
};

struct TargetCategory {
  std::string_view cid;
  std::string_view name;
  std::string_view path;
  // Words of a search keyword that lead to this category; categories are tried in table order.
  std::vector<std::string_view> words;
  Source source;
  std::vector<Property> properties;
};

const Property kBrand{20000, "品牌", PropertyKind::Input, {}};
const Property kArticleNumber{13021751, "货号", PropertyKind::Input, {}};
const Property kOrigin{21299, "产地", PropertyKind::Enumerated,
                       {{3227, "浙江"}, {3238, "新疆"}, {3230, "广东"}, {3235, "山东"}}};
const Property kColours{1627207, "颜色分类", PropertyKind::Colour,
                        {{28320, "白色"}, {28326, "红色"}, {28338, "蓝色"}, {28341, "黑色"},
                         {28332, "灰色"}, {3232483, "粉色"}, {28335, "绿色"}, {28324, "黄色"}}};
const Property kClothingSizes{20509, "尺码", PropertyKind::Sale,
                              {{28314, "S"}, {28315, "M"}, {28316, "L"}, {28317, "XL"},
                               {28318, "XXL"}}};
const Property kMaterial{20021, "材质", PropertyKind::Enumerated,
                         {{105255, "棉"}, {3267959, "涤纶"}, {28397, "不锈钢"}, {3323086, "硅胶"},
                          {20213, "帆布"}, {3233919, "松木"}}};

const std::vector<TargetCategory>& targetCategories() {
  static const std::vector<TargetCategory> categories = {
      {"50013832", "童装套装", "童装/婴儿装/亲子装>>套装", {"童装", "儿童"}, Source::Listing,
       {kBrand, kArticleNumber, kClothingSizes, kColours,
        {20017, "适用年龄", PropertyKind::Enumerated, {{20213001, "3-6岁"}, {20213002, "7-12岁"}}}}},
      {"50000671", "T恤", "女装/女士精品>>T恤", {"T恤"}, Source::Listing,
       {kBrand, kArticleNumber, kColours, kClothingSizes,
        {20021, "面料名称", PropertyKind::Enumerated, {{105255, "棉"}, {3267959, "涤纶"}}}}},
      {"50012906", "运动鞋", "运动鞋new>>跑步鞋", {"运动鞋"}, Source::Archive,
       {kBrand, kArticleNumber, kColours,
        // The listing names shoe sizes "鞋码"; the program reads them as "尺码".
        {20549, "鞋码", PropertyKind::Sale, {{44662, "38"}, {44663, "39"}, {44664, "40"}}}}},
      {"50010167", "休闲裤", "男装>>休闲裤", {"裤"}, Source::Listing,
       {kBrand, kArticleNumber, kColours,
        {20518, "尺码", PropertyKind::Sale, {{28316, "L"}, {28317, "XL"}, {28318, "XXL"}}},
        {20021, "面料", PropertyKind::Enumerated, {{105255, "棉"}, {3267959, "涤纶"}}}}},
      {"50010850", "连衣裙", "女装/女士精品>>连衣裙", {"连衣裙"}, Source::Listing,
       {kBrand, kArticleNumber, kColours, kClothingSizes, kMaterial}},
      // The categories below sell by colour and the property their items sell besides, or by
      // colour alone (a bag sold in two sizes takes "黑色 大号" as one colour value there).
      {"50013189", "保温杯", "餐饮具>>保温杯", {"保温杯", "水杯"}, Source::Archive,
       {kBrand, kArticleNumber, kMaterial, kColours,
        {20550, "容量", PropertyKind::Sale, {{3295610, "250ml"}, {3295611, "350ml"}, {3295612, "500ml"}}}}},
      {"50016434", "一次性纸杯", "餐饮具>>一次性餐具", {"纸杯"}, Source::Mirror,
       {kBrand, kArticleNumber,
        {20550, "容量", PropertyKind::Enumerated, {{3295610, "250ml"}}},
        {20551, "数量", PropertyKind::Input, {}}}},
      {"50012010", "双肩包", "箱包皮具>>双肩背包", {"双肩包", "书包"}, Source::Listing,
       {kBrand, kArticleNumber, kColours, kMaterial,
        {20552, "适用对象", PropertyKind::Enumerated, {{3295620, "学生"}, {3295621, "青年"}}}}},
      {"50007216", "相框", "家居饰品>>相框/画框", {"相框"}, Source::Listing,
       {kBrand, kArticleNumber, kMaterial, kColours,
        {20553, "尺寸", PropertyKind::Enumerated, {{3295630, "6寸"}, {3295631, "7寸"}}}}},
      {"50025705", "手工皂", "美容护肤>>手工皂", {"手工皂", "香皂"}, Source::Listing,
       {kBrand, kArticleNumber, kOrigin,
        {20554, "功效", PropertyKind::Enumerated, {{3295640, "清洁"}, {3295641, "保湿"}}}}},
      {"50012345", "手机保护套", "3C数码配件>>手机保护套", {"手机壳", "手机套"}, Source::Listing,
       {kBrand, kArticleNumber, kMaterial, kColours,
        {20555, "适用机型", PropertyKind::Sale,
         {{3295650, "iPhone 7"}, {3295651, "iPhone 7 Plus"}, {3295652, "iPhone 8"}, {3295653, "iPhone X"}}}}},
      {"50008055", "枣类制品", "零食/坚果/特产>>枣类制品", {"红枣", "枣"}, Source::Listing,
       {kBrand, kArticleNumber, kOrigin,
        {20556, "净含量", PropertyKind::Input, {}}}},
      {"50016348", "收纳盒", "收纳整理>>收纳盒", {"收纳盒"}, Source::Listing,
       {kBrand, kArticleNumber, kColours, kMaterial}},
      {"50008266", "抱枕", "家纺>>抱枕", {"抱枕"}, Source::Listing,
       {kBrand, kArticleNumber, kColours, kMaterial}},
      {"50008279", "毛巾", "家纺>>毛巾", {"毛巾"}, Source::Listing,
       {kBrand, kArticleNumber, kColours, kMaterial}},
      {"50011980", "台灯", "家装灯饰>>台灯", {"台灯"}, Source::Listing,
       {kBrand, kArticleNumber, kColours, kMaterial}},
      {"50007003", "雨伞", "居家日用>>雨伞", {"雨伞"}, Source::Listing,
       {kBrand, kArticleNumber, kColours, kMaterial}},
  };
  return categories;
}

// Properties that let the fixture shop's packages show each rule of property matching, put in
// front of their category's own: real catalogues list a property that depends on a parent value
// before the general one of the same name.
std::vector<Property> matchingShowcase(std::string_view cid) {
  // The bag (520000000005): who it suits depends on its material, read before it (帆布).
  if (cid == "50012010") {
    return {{20562, "适用对象", PropertyKind::Enumerated, {{3295622, "学生"}}, 20021, 20213},
            {20563, "适用对象", PropertyKind::Enumerated, {{3295623, "学生"}}, 20021, 105255}};
  }
  // The trousers (520000000012): a sale property that knows no "长裤", so the value becomes a
  // custom one, or the first standard value when the user asks for standard values.
  if (cid == "50010167") {
    return {{20560, "裤长", PropertyKind::Sale, {{3295660, "九分裤"}, {3295661, "七分裤"}}}};
  }
  return {};
}

const TargetCategory* findCategory(std::string_view cid) {
  for (const TargetCategory& category : targetCategories()) {
    if (category.cid == cid) return &category;
  }
  return nullptr;
}

std::string flag(std::string_view name, bool on) {
  return "\"" + std::string(name) + "\":" + (on ? "true" : "false");
}

// Members in alphabetical order, as the target marketplace writes them (property matching
// depends on it); a "/" inside a text is written "\/".
std::string propertyJson(const Property& property, int sortOrder) {
  const bool sale = property.kind == PropertyKind::Sale || property.kind == PropertyKind::Colour;
  const bool input = property.kind == PropertyKind::Input;
  return "{" + flag("is_color_prop", property.kind == PropertyKind::Colour) + "," +
         flag("is_enum_prop", !input) + "," + flag("is_input_prop", input) + "," +
         flag("is_item_prop", !sale) + "," + flag("is_key_prop", property.pid == 20000) + "," +
         flag("is_sale_prop", sale) + "," + flag("multi", sale) + "," + flag("must", false) +
         ",\"name\":\"" + ReplaceAll(property.name, "/", "\\/") +
         "\",\"parent_pid\":" + std::to_string(property.parentPid) +
         ",\"parent_vid\":" + std::to_string(property.parentVid) +
         ",\"pid\":" + std::to_string(property.pid) +
         ",\"sort_order\":" + std::to_string(sortOrder) + ",\"status\":\"normal\"}";
}

std::string valueJson(const Property& property, const Value& value, int sortOrder) {
  return "{\"name_alias\":\"" + ReplaceAll(value.name, "/", "\\/") +
         "\",\"pid\":" + std::to_string(property.pid) + ",\"prop_name\":\"" +
         ReplaceAll(property.name, "/", "\\/") + "\",\"sort_order\":" + std::to_string(sortOrder) +
         ",\"status\":\"normal\",\"vid\":" + std::to_string(value.vid) + "}";
}

// What the listing sends for a category it will not list: long enough to pass for a catalogue.
std::string refusal(std::string_view cid) {
  std::string text = "{\"error_response\":{\"code\":11,\"msg\":\"Insufficient isv permissions\","
                     "\"sub_code\":\"isv.permission-api-package-limit\",\"cid\":" +
                     std::string(cid) + ",\"sub_msg\":\"";
  while (text.size() < 900) text += "scope ist_props_limit ";
  return text + "\"}}";
}

// The local date `daysBack` days ago.
std::chrono::year_month_day localDate(int daysBack) {
  const std::tm local =
      localTimeOf(std::time(nullptr) - static_cast<std::time_t>(daysBack) * 86400);
  return std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
}

std::string fromHex(std::string_view hex) {
  std::string bytes;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // the program writes upper-case digits only
  };
  if (hex.size() % 2 != 0) return {};
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// The cid an archive parameter asks for, when it decrypts to cid + ".txt.zip" under this week's
// key (or yesterday's, for a request made across midnight); empty otherwise.
std::string archiveCid(std::string_view parameter) {
  const std::string cipher = fromHex(parameter);
  for (int daysBack : {0, 1}) {
    const std::string plain = rc4(std::to_string(vendorWeekNumber(daysBack)), cipher);
    if (!plain.ends_with(".txt.zip")) continue;
    const std::string cid = plain.substr(0, plain.size() - 8);
    if (!cid.empty() && cid.find_first_not_of("0123456789") == std::string::npos) return cid;
  }
  return {};
}

// The bytes compressed in one go; windowBits picks the wrapper (negative: none, 16 + : gzip).
std::string deflated(std::string_view bytes, int windowBits) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // The bound leaves room for the gzip wrapper as well.
  std::string packed(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

MarketResponse json(std::string body) {
  return MarketResponse::bytes(std::move(body), "application/json; charset=utf-8");
}

}  // namespace

std::string catalogueJson(std::string_view cid) {
  const TargetCategory* category = findCategory(cid);
  if (category == nullptr) return {};
  return catalogueJson(cid, category->source == Source::Listing ? CatalogueEnvelope::Nested
                                                                 : CatalogueEnvelope::Flat);
}

std::string catalogueJson(std::string_view cid, CatalogueEnvelope envelope) {
  const TargetCategory* category = findCategory(cid);
  if (category == nullptr) return {};
  std::string properties;
  std::string values;
  int order = 0;
  std::vector<Property> listed = matchingShowcase(cid);
  listed.insert(listed.end(), category->properties.begin(), category->properties.end());
  for (const Property& property : listed) {
    properties += (properties.empty() ? "\n" : ",\n") + propertyJson(property, ++order);
    int valueOrder = 0;
    for (const Value& value : property.values) {
      values += (values.empty() ? "\n" : ",\n") + valueJson(property, value, ++valueOrder);
    }
  }
  switch (envelope) {
    case CatalogueEnvelope::Flat:
      return "{\"cid\":" + std::string(cid) + ",\"item_props\":[" + properties +
             "],\"prop_values\":[" + values + "]}";
    case CatalogueEnvelope::Nested:
      return "{\"item_props\":{\"item_prop\":[" + properties + "]},\"prop_values\":{\"prop_value\":[" +
             values + "]}}";
    case CatalogueEnvelope::Wrapped:
      return "{\"props_get_response\":{\"item_props\":{\"item_prop\":[" + properties +
             "]},\"prop_values\":{\"prop_value\":[" + values + "]},\"request_id\":\"demo" +
             std::string(cid) + "\"}}";
  }
  return {};
}

std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto put16 = [](std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  };
  auto put32 = [&](std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
  };
  std::string archive;
  std::string directory;
  for (const auto& [name, bytes] : entries) {
    // Raw deflate, as zip stores it.
    const std::string packed = deflated(bytes, -MAX_WBITS);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    const auto offset = static_cast<std::uint32_t>(archive.size());

    put32(archive, 0x04034b50);
    put16(archive, 20);  // version needed
    put16(archive, 0);   // flags
    put16(archive, 8);   // deflate
    put32(archive, 0);   // time and date
    put32(archive, crc);
    put32(archive, static_cast<std::uint32_t>(packed.size()));
    put32(archive, static_cast<std::uint32_t>(bytes.size()));
    put16(archive, static_cast<unsigned>(name.size()));
    put16(archive, 0);
    archive += name;
    archive += packed;

    put32(directory, 0x02014b50);
    put16(directory, 20);  // version made by
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, 8);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(packed.size()));
    put32(directory, static_cast<std::uint32_t>(bytes.size()));
    put16(directory, static_cast<unsigned>(name.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += name;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<unsigned>(entries.size()));
  put16(archive, static_cast<unsigned>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directoryOffset);
  put16(archive, 0);
  return archive;
}

std::string gzipBytes(std::string_view bytes) { return deflated(bytes, 16 + MAX_WBITS); }

std::string rc4(std::string_view key, std::string_view bytes) {
  if (key.empty()) return {};
  std::array<unsigned char, 256> state;
  for (int i = 0; i < 256; ++i) state[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + state[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
    std::swap(state[i], state[j]);
  }
  std::string out(bytes);
  int i = 0, j = 0;
  for (char& byte : out) {
    i = (i + 1) & 0xFF;
    j = (j + state[i]) & 0xFF;
    std::swap(state[i], state[j]);
    byte = static_cast<char>(static_cast<unsigned char>(byte) ^ state[(state[i] + state[j]) & 0xFF]);
  }
  return out;
}

int vendorWeekNumber(int daysBack) {
  using namespace std::chrono;
  const year_month_day date = localDate(daysBack);
  const sys_days newYear{date.year() / January / 1};
  const int daysSince = (sys_days{date} - newYear).count();
  const int newYearWeekday = static_cast<int>(weekday{newYear}.c_encoding());
  return (daysSince + newYearWeekday + 6) / 7;
}

void addCatalogueServices(DemoMarket& market) {
  // Keyword (every byte percent-encoded GBK) to the first category whose word it holds.
  market.addRoute("GET", "/auction/json/get_category.htm", [](const MarketRequest& request) {
    const std::string keyword = GbkToUtf8(request.param("keyword"));
    std::string suggestions;
    for (const TargetCategory& category : targetCategories()) {
      const bool matches = std::any_of(category.words.begin(), category.words.end(),
                                       [&](std::string_view word) {
                                         return keyword.find(word) != std::string::npos;
                                       });
      if (!matches) continue;
      suggestions = "{\"sid\":\"" + std::string(category.cid) + "\",\"name\":\"" +
                    std::string(category.name) + "\",\"path\":\"" + std::string(category.path) +
                    "\"}";
      break;
    }
    MarketResponse response = MarketResponse::gbkPage(
        "{\"success\":true,\"defaultItemCat\":[" + suggestions + "]}");
    response.contentType = "application/json; charset=GBK";
    return response;
  });

  market.addRoute("GET", "/apitools/ajax_props.do", [](const MarketRequest& request) {
    const std::string cid = request.param("cid");
    const TargetCategory* category = findCategory(cid);
    if (request.param("act") != "props" || category == nullptr) {
      return json("{\"error\":\"no such category\"}");
    }
    switch (category->source) {
      case Source::Listing: return json(catalogueJson(cid));
      case Source::Archive: return json(refusal(cid));
      case Source::Mirror: break;
    }
    return json("{\"item_props\":[]}");
  });

  market.addRoute("GET", "/qvlt_api/down.php", [](const MarketRequest& request) {
    const std::string cid = archiveCid(request.param("un"));
    if (cid.empty()) {
      MarketResponse refused = MarketResponse::bytes("bad parameter", "text/plain");
      refused.status = 403;
      return refused;
    }
    const TargetCategory* category = findCategory(cid);
    std::vector<std::pair<std::string, std::string>> entries;
    if (category != nullptr && category->source != Source::Mirror) {
      entries.emplace_back(cid + ".txt", catalogueJson(cid));
    }
    return MarketResponse::bytes(makeZip(entries), "application/zip");
  });

  market.addRoute("GET", "/cat2.aspx", [](const MarketRequest& request) {
    const std::string catalogue = catalogueJson(request.param("cid"));
    if (catalogue.empty()) return MarketResponse::notFound();
    return MarketResponse::bytes(gzipBytes(Utf8ToGbk(catalogue)), "application/octet-stream");
  });

  market.addRoute("GET", "/qvlt_api/mem.php",
                  [](const MarketRequest&) { return MarketResponse::bytes("ok", "text/plain"); });
}

}  // namespace kestrune::demo
