/*
 * Generates the pages and pictures of a demo wholesale market. The constructor reads every fixture
 * once: the classic detail template, the item files, the fixed pages and the four listing layouts.
 * After that, only const methods and static helpers read that state. A detail request tries a
 * fixture item first, then a random-item seed, then a synthetic number encoded in the offer id.
 * Each of these ends in renderDetail, which either passes offer facts to the component or current
 * page builders or fills the classic template. Listing pages pad the fixture offers with synthetic
 * ones, and pictures are tiny generated images whose bytes embed the requested name.
 */
#include "tools/demo-market/catalog.h"
#include "tools/demo-market/detail_layouts.h"
#include "tools/demo-market/picture_types.h"
#include "tools/demo-market/random_items.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/text.h"

namespace kestrune::demo {
namespace {

// Shop name put into the company field of detail pages and the shop field of listing pages.
constexpr std::string_view kCompany = "义乌市凯斯特伦日用百货商行";
// Synthetic offers live at 990000000001 and up, far from the fixture shop's 5200000000xx.
constexpr long long kSyntheticBase = 990000000000LL;
// Keeps synthetic ids at twelve digits: the largest is 990000000000 + 99999999 = 990099999999,
// which is what syntheticNumber checks for.
constexpr int kSyntheticLimit = 99999999;

// Reads the whole file as bytes, with no newline translation. A missing or unreadable file throws,
// so the Catalog constructor fails on any absent fixture.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("demo market: cannot read fixture " + path.string());
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Searching resumes after the inserted text, so a value that contains its own placeholder is not
// replaced again and cannot loop. An empty pattern does nothing.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Replaces placeholders in the map's key order. A value inserted by an earlier key can therefore
// be filled by a later key in the same pass, but not by an earlier one.
std::string fill(std::string text, const std::map<std::string, std::string>& fields) {
  for (const auto& [name, value] : fields) replaceAll(text, "{{" + name + "}}", value);
  return text;
}

// Puts a CR before every LF. The reserve adds about 5% on the guess of one line break per twenty
// bytes.
std::string withCrlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 20);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Strips only spaces, tabs and CRs, so files with CR LF endings parse the same as LF files.
std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

// Empty text gives no parts, but a trailing separator gives a trailing empty part, e.g. "a b " on
// " " gives {"a","b",""}. Callers skip those empty names.
std::vector<std::string> splitOn(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + separator.size();
  }
  return parts;
}

// "key: value" lines; "#" starts a comment line.
std::map<std::string, std::string> parseItemFile(const std::string& text) {
  // A key repeated later in the file overwrites the earlier value. The split is at the first colon
  // only, so values may contain colons, such as addresses.
  std::map<std::string, std::string> fields;
  for (const auto& rawLine : splitOn(text, "\n")) {
    std::string line = trimmed(rawLine);
    // Comment lines must start with '#' once surrounding whitespace is removed. Lines without a
    // colon are dropped silently.
    if (line.empty() || line.front() == '#') continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    fields[trimmed(std::string_view(line).substr(0, colon))] = trimmed(std::string_view(line).substr(colon + 1));
  }
  return fields;
}

// A layout file holds its pieces between "<!-- section: name -->" lines.
std::map<std::string, std::string> parseSections(const std::string& text) {
  // Text before the first marker is discarded, because flush ignores an empty current name. A
  // repeated section name keeps the later body.
  std::map<std::string, std::string> sections;
  constexpr std::string_view open = "<!-- section: ";
  std::string current;
  std::string body;
  auto flush = [&] {
    if (current.empty()) return;
    // Drops only the single newline that splitOn's reassembly adds to the last line, so a
    // section's text ends where the next marker begins.
    if (!body.empty() && body.back() == '\n') body.pop_back();
    sections[current] = body;
  };
  for (const auto& line : splitOn(text, "\n")) {
    // A marker must start at column 0 and end with " -->". For example "<!-- section: row -->"
    // opens the section named "row".
    if (line.rfind(open, 0) == 0 && line.find(" -->") != std::string::npos) {
      flush();
      current = line.substr(open.size(), line.find(" -->") - open.size());
      body.clear();
      continue;
    }
    body += line + "\n";
  }
  flush();
  return sections;
}

// Xors each byte into the hash and multiplies, wrapping modulo 2^32. Equal text always gives the
// same value, which keeps picture colours and the mixed-layout choice stable for a given name or
// id.
uint32_t hashOf(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

void putBigEndian32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void putLittleEndian16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

void putLittleEndian32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

// An 8x8 grey baseline JPEG; the name rides in a comment segment so that every address gives
// its own bytes.
std::string jpegPicture(std::string_view name) {
  std::string out = "\xFF\xD8";
  // The name is capped at 200 bytes so the two-byte segment length stays small. That length counts
  // its own two bytes, e.g. a 10-byte name writes 0x00 0x0C.
  std::string comment(name.substr(0, 200));
  out += "\xFF\xFE";
  out += static_cast<char>(((comment.size() + 2) >> 8) & 0xff);
  out += static_cast<char>((comment.size() + 2) & 0xff);
  out += comment;
  out += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  out += std::string("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
  // One code table shared by both table segments below. A single code of length one stands for
  // value 0, which is all the one-byte scan needs.
  std::string oneCodeTable = std::string("\x01", 1) + std::string(15, '\0') + std::string("\x00", 1);
  out += std::string("\xFF\xC4\x00\x14\x00", 5) + oneCodeTable;
  out += std::string("\xFF\xC4\x00\x14\x10", 5) + oneCodeTable;
  out += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  out += "\x3F";  // DC difference 0, end of block, padded with ones
  out += "\xFF\xD9";
  return out;
}

// Writes a chunk as big-endian data length, type, data, then the CRC of type plus data, computed
// with zlib's crc32 from a zero start.
void pngChunk(std::string& out, std::string_view type, std::string_view data) {
  putBigEndian32(out, static_cast<uint32_t>(data.size()));
  std::string typed = std::string(type) + std::string(data);
  out += typed;
  putBigEndian32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                  static_cast<uInt>(typed.size()))));
}

// An 8x8 PNG of one colour taken from the name.
std::string pngPicture(std::string_view name) {
  // The low three bytes of the name's hash become the single pixel colour, so different names
  // usually give different pictures.
  uint32_t colour = hashOf(name);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  putBigEndian32(header, 8);
  putBigEndian32(header, 8);
  header += std::string("\x08\x02\x00\x00\x00", 5);
  pngChunk(out, "IHDR", header);
  // Unlike the JPEG and TIFF comments, the name is not truncated here, because the chunk length is
  // 32-bit.
  pngChunk(out, "tEXt", std::string("Comment") + '\0' + std::string(name));
  std::string raw;
  // Each of the 8 rows starts with filter byte 0 and holds 8 three-byte pixels: 8 × (1 + 24) = 200
  // raw bytes before compression.
  for (int row = 0; row < 8; ++row) {
    raw += '\0';
    for (int column = 0; column < 8; ++column) {
      raw += static_cast<char>(colour & 0xff);
      raw += static_cast<char>((colour >> 8) & 0xff);
      raw += static_cast<char>((colour >> 16) & 0xff);
    }
  }
  // compressBound sizes the buffer for the worst case, and compress writes the real length back
  // into packedSize before the resize.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  pngChunk(out, "IDAT", packed);
  pngChunk(out, "IEND", "");
  return out;
}

// A 2x2 GIF of one colour from the name, with the name in a comment extension.
std::string gifPicture(std::string_view name) {
  uint32_t colour = hashOf(name);
  std::string out = "GIF89a";
  putLittleEndian16(out, 2);
  putLittleEndian16(out, 2);
  out += std::string("\x80\x00\x00", 3);  // global table of two colours
  out += static_cast<char>(colour & 0xff);
  out += static_cast<char>((colour >> 8) & 0xff);
  out += static_cast<char>((colour >> 16) & 0xff);
  out += "\xFF\xFF\xFF";
  // The comment length is one byte, so the name is cut to 255 bytes and fits a single sub-block,
  // closed by the zero byte after it.
  std::string comment(name.substr(0, 255));
  out += "\x21\xFE";
  out += static_cast<char>(comment.size());
  out += comment;
  out += '\0';
  out += std::string("\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
  // LZW with a clear code before every pixel keeps the code width at 3 bits.
  const std::array<int, 9> codes = {4, 0, 4, 0, 4, 0, 4, 0, 5};
  std::string data;
  uint32_t bits = 0;
  int bitCount = 0;
  // Packs the nine 3-bit codes least significant bit first. The 27 bits give three full bytes
  // inside the loop and 3 bits left over.
  for (int code : codes) {
    bits |= static_cast<uint32_t>(code) << bitCount;
    bitCount += 3;
    while (bitCount >= 8) {
      data += static_cast<char>(bits & 0xff);
      bits >>= 8;
      bitCount -= 8;
    }
  }
  // Flushes the last partial byte, so data always ends up 4 bytes long.
  if (bitCount > 0) data += static_cast<char>(bits & 0xff);
  out += '\x02';  // minimum code size
  // Sub-block length is one byte, which holds because data is only 4 bytes.
  out += static_cast<char>(data.size());
  out += data;
  out += '\0';
  out += '\x3B';
  return out;
}

// A 1x1 grey little-endian TIFF carrying the name as its description.
std::string tiffPicture(std::string_view name) {
  // Cut to 200 bytes; the description is stored after the pixel byte, at the end of the file.
  std::string description(name.substr(0, 200));
  constexpr uint16_t kEntries = 9;
  // Header 8 + entry count 2 + nine 12-byte entries + next-directory offset 4 = 122, the first
  // byte after the directory.
  constexpr uint32_t kPixelOffset = 8 + 2 + kEntries * 12 + 4;
  std::string out = "II*";
  out += '\0';
  putLittleEndian32(out, 8);
  putLittleEndian16(out, kEntries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    putLittleEndian16(out, tag);
    putLittleEndian16(out, type);
    putLittleEndian32(out, count);
    putLittleEndian32(out, value);
  };
  entry(256, 3, 1, 1);  // width
  entry(257, 3, 1, 1);  // height
  entry(258, 3, 1, 8);  // bits per sample
  entry(259, 3, 1, 1);  // no compression
  entry(262, 3, 1, 1);  // black is zero
  // Count includes the terminating NUL. The text starts at 123, right after the single pixel byte
  // at 122.
  entry(270, 2, static_cast<uint32_t>(description.size() + 1), kPixelOffset + 1);
  entry(273, 4, 1, kPixelOffset);
  entry(278, 3, 1, 1);
  entry(279, 4, 1, 1);
  // Zero next-directory offset: the file has a single directory.
  putLittleEndian32(out, 0);
  // The one grey pixel value, at kPixelOffset.
  out += '\x80';
  out += description;
  out += '\0';
  return out;
}

// Lowercased text after the last dot, or empty when there is none. For "a.b.PNG" it gives "png".
std::string extensionOf(std::string_view fileName) {
  auto dot = fileName.rfind('.');
  return dot == std::string_view::npos ? std::string() : LowerAscii(fileName.substr(dot + 1));
}

// "a.400x400.jpg" -> "a.jpg": the page names preview sizes of the same picture.
std::string withoutSize(std::string_view fileName) {
  std::string name(fileName);
  auto last = name.rfind('.');
  // A name with no dot, or only a leading dot, has no room for a size part.
  if (last == std::string::npos || last == 0) return name;
  auto previous = name.rfind('.', last - 1);
  if (previous == std::string::npos) return name;
  std::string middle = name.substr(previous + 1, last - previous - 1);
  auto x = middle.find('x');
  // The middle part counts as a size only if it is digits and 'x' with an 'x' neither first nor
  // last. "400x" or "x400" stay unchanged.
  bool isSize = x != std::string::npos && x > 0 && x + 1 < middle.size() &&
                std::all_of(middle.begin(), middle.end(), [](char c) { return c == 'x' || (c >= '0' && c <= '9'); });
  return isSize ? name.substr(0, previous) + name.substr(last) : name;
}

constexpr std::array<std::string_view, 8> kColours = {"黑色", "白色", "红色", "蓝色", "灰色", "粉色", "绿色", "黄色"};
constexpr std::array<std::string_view, 10> kNouns = {"连衣裙", "收纳盒", "保温杯", "双肩包", "运动鞋",
                                                     "手机壳", "抱枕",   "毛巾",   "台灯",   "雨伞"};
constexpr std::array<std::string_view, 8> kAdjectives = {"新款", "加厚", "韩版", "简约", "多功能", "大容量", "便携", "创意"};

// What a synthetic item of each noun (kNouns' order) sells besides its colour: the property as
// the page names it and its five values, most of them values its target category knows.
struct SecondSaleProperty {
  // The property name put in the attributes, the SKU properties and the SKU map keys.
  std::string_view name;
  std::array<std::string_view, 5> values;
};
// syntheticItem indexes this table and kNouns both by n % 10, so each entry belongs to the noun at
// the same position.
constexpr std::array<SecondSaleProperty, 10> kSecondSaleProperties = {{
    {"尺码", {"S", "M", "L", "XL", "XXL"}},
    {"尺寸", {"小号", "中号", "大号", "特大号", "加长款"}},
    {"容量", {"250ml", "350ml", "500ml", "750ml", "1000ml"}},
    {"尺寸", {"小号", "中号", "大号", "14寸", "16寸"}},
    {"尺码", {"38", "39", "40", "41", "42"}},
    {"适用机型", {"iPhone 7", "iPhone 7 Plus", "iPhone 8", "iPhone X", "iPhone 11"}},
    {"尺寸", {"40x40cm", "45x45cm", "50x50cm", "55x55cm", "60x60cm"}},
    {"规格", {"小方巾", "洗脸巾", "浴巾", "两件套", "三件套"}},
    {"光源", {"暖光", "白光", "三色光", "护眼光", "充电款"}},
    {"规格", {"三折", "二折", "长柄", "自动", "加大"}},
}};

// Formats cents as units, a dot and two digits, padding the cents with a leading zero. For example
// 2554 gives "25.54" and 905 gives "9.05".
std::string priceText(int cents) {
  std::string text = std::to_string(cents / 100) + ".";
  int rest = cents % 100;
  if (rest < 10) text += '0';
  return text + std::to_string(rest);
}

}  // namespace

// An absent field reads as an empty string, so callers cannot tell missing from empty, and checks
// like empty() cover both.
std::string Catalog::Item::field(const std::string& name) const {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// Any missing fixture file, unknown layout name or incomplete listing layout throws, so a Catalog
// either loads completely or not at all.
Catalog::Catalog(const std::filesystem::path& fixtures) {
  detailTemplate_ = readFile(fixtures / "detail.html");
  std::vector<std::filesystem::path> itemFiles;
  if (!std::filesystem::is_directory(fixtures / "items")) {
    throw std::runtime_error("demo market: no fixture items in " + (fixtures / "items").string());
  }
  for (const auto& entry : std::filesystem::directory_iterator(fixtures / "items")) {
    if (entry.path().extension() == ".txt") itemFiles.push_back(entry.path());
  }
  // Sorting by path fixes the item order whatever order the directory yields. Listing rows and the
  // listing recommendation follow this order.
  std::sort(itemFiles.begin(), itemFiles.end());
  for (const auto& file : itemFiles) {
    Item item;
    // The file stem is the offer id that fixtureItem compares against, e.g.
    // items/520000000001.txt.
    item.id = file.stem().string();
    item.fields = parseItemFile(readFile(file));
    // Set after parsing, so a pictureFolder line in the item file is overwritten. renderDetail
    // uses this to pick the picture host.
    item.fields["pictureFolder"] = "fixture";
    if (!item.field("layout").empty() && !detailLayoutNamed(item.field("layout"))) {
      throw std::runtime_error("demo market: " + file.string() + " names no detail layout: " + item.field("layout"));
    }
    // Only these two description forms load a description file, and renderDescription emits a
    // different script for each.
    if (item.field("description") == "content" || item.field("description") == "desc") {
      item.descriptionHtml = readFile(fixtures / "descriptions" / (item.id + ".html"));
    }
    items_.push_back(std::move(item));
  }
  for (const char* name : {"signin", "signed-in", "security-check", "removed", "news", "help"}) {
    pages_[name] = readFile(fixtures / "pages" / (std::string(name) + ".html"));
  }
  const std::pair<ListingLayout, const char*> layoutFiles[] = {{ListingLayout::Plain, "plain"},
                                                               {ListingLayout::Wangpu, "wangpu"},
                                                               {ListingLayout::ShopStreet, "shopstreet"},
                                                               {ListingLayout::NewTmall, "newtmall"}};
  for (const auto& [layout, name] : layoutFiles) {
    Layout parsed;
    parsed.sections = parseSections(readFile(fixtures / "listing" / (std::string(name) + ".html")));
    // listingPage reads these four sections with at(), so checking them here turns a later
    // out_of_range into a clear load error.
    for (const char* section : {"page", "row", "price", "pageCount"}) {
      if (!parsed.sections.count(section)) {
        throw std::runtime_error(std::string("demo market: listing layout ") + name + " lacks section " + section);
      }
    }
    // The first two families come from a browser that writes CR LF; the row patterns expect it.
    parsed.crlf = layout == ListingLayout::Plain || layout == ListingLayout::Wangpu;
    layouts_[layout] = std::move(parsed);
  }
}

// Ids of the fixture items only, in sorted load order.
std::vector<std::string> Catalog::itemIds() const {
  std::vector<std::string> ids;
  for (const auto& item : items_) ids.push_back(item.id);
  return ids;
}

// Linear search over the fixture items. The returned pointer stays valid as long as the Catalog
// does, since items_ does not change after construction.
const Catalog::Item* Catalog::fixtureItem(std::string_view offerId) const {
  for (const auto& item : items_) {
    if (item.id == offerId) return &item;
  }
  return nullptr;
}

// E.g. n = 42 gives "990000000042".
std::string Catalog::syntheticId(int n) { return std::to_string(kSyntheticBase + n); }

// Returns 0 for anything that is not a synthetic id, and callers treat 0 as "no such offer".
// "990000000042" gives 42. Non-digits, other lengths, and values below 1 or above the limit all
// give 0.
int Catalog::syntheticNumber(std::string_view offerId) {
  if (offerId.size() != 12 || !std::all_of(offerId.begin(), offerId.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  long long value = std::stoll(std::string(offerId)) - kSyntheticBase;
  return value >= 1 && value <= kSyntheticLimit ? static_cast<int>(value) : 0;
}

// Every field is derived from n alone, so the same number always produces the same item. For n =
// 42: noun index 2, adjective index 4, catid 1000042, cents 1000 + 1554 = 2554, so refPrice
// "25.54" and quantity 500 + 546 = 1046.
Catalog::Item Catalog::syntheticItem(int n) const {
  Item item;
  item.id = syntheticId(n);
  auto& f = item.fields;
  std::string noun(kNouns[n % kNouns.size()]);
  std::string adjective(kAdjectives[(n / 10) % kAdjectives.size()]);
  f["title"] = adjective + noun + " 款" + std::to_string(n) + " 厂家直销 一件代发";
  f["catid"] = std::to_string(1000000 + n % 997);
  int cents = 1000 + (n * 37) % 9000;
  f["refPrice"] = priceText(cents);
  f["unit"] = "件";
  f["quantity"] = std::to_string(500 + (n * 13) % 9500);
  f["province"] = "浙江";
  f["city"] = "义乌";
  f["pictureFolder"] = "synthetic";

  std::vector<std::string> colours;
  // Four consecutive colours starting at n % 8, wrapping around, e.g. indices 2 to 5 for n = 42.
  for (int k = 0; k < 4; ++k) colours.emplace_back(kColours[(n + k) % kColours.size()]);
  std::string colourList;
  for (const auto& colour : colours) colourList += (colourList.empty() ? "" : ",") + colour;
  const SecondSaleProperty& second = kSecondSaleProperties[n % kSecondSaleProperties.size()];
  std::string secondList;
  for (auto value : second.values) secondList += (secondList.empty() ? "" : ",") + std::string(value);
  f["attributes"] = "品牌:合成" + std::to_string(n % 50) + "，货号:SYN-" + std::to_string(n) + "，颜色:" + colourList +
                    "，" + std::string(second.name) + ":" + secondList + "，材质:棉,涤纶，产地:浙江，风格:简约，适用人群:通用";
  // Tiered prices that fall by 1.00 at 50 pieces and by 2.00 at 200. cents is at least 1000, so
  // the lowest tier stays positive.
  f["priceRange"] = "[[1, " + priceText(cents) + "], [50, " + priceText(cents - 100) + "], [200, " +
                    priceText(cents - 200) + "]]";

  // Six pictured colours, of which the SKUs use the first four (the last two are sold out).
  std::string props = "[{\"prop\":\"颜色\",\"value\":[";
  for (size_t k = 0; k < 6; ++k) {
    // The {{pictures}} placeholder stays in the stored field. renderDetail fills it with the
    // picture host on either layout path.
    props += (k ? "," : "") + std::string("{\"imageUrl\":\"https://{{pictures}}/img/ibank/synthetic/") +
             std::to_string(n) + "-colour-" + std::to_string(k + 1) + ".jpg\",\"name\":\"" +
             std::string(kColours[(n + k) % kColours.size()]) + "\"}";
  }
  props += "]},{\"prop\":\"" + std::string(second.name) + "\",\"value\":[";
  for (size_t k = 0; k < second.values.size(); ++k) {
    props += (k ? "," : "") + std::string("{\"name\":\"") + std::string(second.values[k]) + "\"}";
  }
  props += "]}]";
  f["skuProps"] = props;

  std::string map = "{";
  int sku = 0;
  // Four colours times five values gives 20 SKUs. The keys join colour and value with "&gt;",
  // which is the form changeSku searches for. skuId is 4000000000 + n × 100 + sku, e.g. 4000004201
  // for the first SKU of n = 42.
  for (const auto& colour : colours) {
    for (auto size : second.values) {
      ++sku;
      map += (sku > 1 ? "," : "") + std::string("\"") + colour + "&gt;" + std::string(size) +
             "\":{\"canBookCount\":" + std::to_string(100 + (n + sku * 7) % 400) + ",\"discountPrice\":\"" +
             priceText(cents + (sku % 5) * 50) + "\",\"saleCount\":" + std::to_string((n + sku) % 60) +
             ",\"skuId\":" + std::to_string(4000000000LL + n * 100LL + sku) + ",\"specId\":\"syn" + std::to_string(n) +
             "s" + std::to_string(sku) + "\"}";
    }
  }
  f["skuMap"] = map + "}";

  std::string pictures;
  for (int k = 1; k <= 6; ++k) pictures += (k > 1 ? " " : "") + std::to_string(n) + "-main-" + std::to_string(k) + ".jpg";
  f["mainPictures"] = pictures;

  // About 30 KB of description naming 20 pictures, in both resource forms by turns.
  f["description"] = n % 2 ? "content" : "desc";
  // Odd numbers use the content form with an explicit http: scheme. Even numbers use the desc form
  // with scheme-relative image addresses.
  std::string scheme = n % 2 ? "http:" : "";
  std::string html;
  for (int k = 1; k <= 20; ++k) {
    html += "<p><span style=\"font-size:14px;color:#404040;line-height:1.8;\">";
    for (int sentence = 0; sentence < 12; ++sentence) {
      html += "精选优质面料，做工精细，细节" + std::to_string(k) + "经过多道工序检验，品质有保障，适合日常使用和送礼，欢迎批发选购。";
    }
    html += "</span></p>\n<p><img src=\"" + scheme + "//{{http}}/img/ibank/synthetic/" + std::to_string(n) + "-desc-" +
            std::to_string(k) + ".jpg\" width=\"750\" alt=\"细节" + std::to_string(k) + "\"/></p>\n";
  }
  item.descriptionHtml = html;
  return item;
}

// An item's own layout field overrides the market's layout. Mixed then chooses by a hash of the
// offer id, so one offer always gets the same one of the three layouts.
DetailLayout Catalog::layoutOf(const Item& item, DetailLayout marketLayout) {
  const DetailLayout chosen = detailLayoutNamed(item.field("layout")).value_or(marketLayout);
  if (chosen != DetailLayout::Mixed) return chosen;
  constexpr std::array<DetailLayout, 3> drawn = {DetailLayout::Classic, DetailLayout::Component, DetailLayout::Current};
  return drawn[hashOf(item.id) % drawn.size()];
}

Catalog::DetailPage Catalog::renderDetail(const Item& item, const MarketHosts& hosts, std::string_view filler,
                                          DetailLayout marketLayout) const {
  std::map<std::string, std::string> fields = item.fields;
  fields["offerId"] = item.id;
  fields["company"] = std::string(kCompany);
  fields["http"] = hosts.http;
  fields["https"] = hosts.https;
  fields["pictures"] = hosts.pictures;
  // Synthetic pictures come from the picture host, while fixture pictures come from the https host
  // under the "fixture" folder.
  const std::string pictureHost = item.field("pictureFolder") == "synthetic" ? hosts.pictures : hosts.https;
  const std::string folder = "https://" + pictureHost + "/img/ibank/" + item.field("pictureFolder") + "/";
  const bool described = item.field("description") == "content" || item.field("description") == "desc";
  // The same address is used as descriptionUrl by the newer layouts and as data-tfs-url in the
  // classic template.
  const std::string descriptionUrl = "http://" + hosts.http + "/desc/" + item.id + ".js";

  // A taken-down offer answers the same page whatever layout its live page had.
  if (item.field("removed") == "yes") return {withCrlf(fill(pages_.at("removed"), fields)), DetailLayout::Classic};

  // Component and Current pages are built from OfferFacts. Only the Classic layout falls through
  // to the template below.
  if (const DetailLayout layout = layoutOf(item, marketLayout); layout != DetailLayout::Classic) {
    const std::map<std::string, std::string> addresses = {
        {"http", hosts.http}, {"https", hosts.https}, {"pictures", hosts.pictures}};
    OfferFacts offer;
    offer.offerId = item.id;
    offer.title = item.field("title");
    offer.categoryId = item.field("catid");
    offer.refPrice = item.field("refPrice");
    offer.unit = item.field("unit");
    offer.quantity = item.field("quantity");
    // An absent or empty minOrder defaults to "1", the same default the classic price block uses.
    offer.minOrder = item.field("minOrder").empty() ? std::string("1") : item.field("minOrder");
    offer.province = item.field("province");
    offer.city = item.field("city");
    offer.attributes = item.field("attributes");
    offer.priceRange = item.field("priceRange");
    // Only the three host placeholders are filled here, since these builders never see the fields
    // map.
    offer.skuProps = fill(item.field("skuProps"), addresses);
    offer.skuMap = fill(item.field("skuMap"), addresses);
    for (const auto& name : splitOn(item.field("mainPictures"), " ")) {
      if (!name.empty()) offer.mainPictures.push_back(folder + name);
    }
    if (described) offer.descriptionUrl = descriptionUrl;
    return {layout == DetailLayout::Component ? componentPage(offer, filler) : currentPage(offer, filler), layout};
  }

  std::string mainPictures;
  // Each main picture gets 400x400 and 60x60 preview addresses made by inserting the size before
  // the extension. picture() removes that size again when serving.
  for (const auto& name : splitOn(item.field("mainPictures"), " ")) {
    if (name.empty()) continue;
    auto dot = name.rfind('.');
    std::string stem = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    mainPictures += "<li class=\"tab-trigger\" data-imgs='{\"preview\":\"" + folder + stem + ".400x400" + extension +
                    "\",\"original\":\"" + folder + name + "\"}'>\n<div class=\"vertical-img\"><a class=\"box-img\" "
                    "href=\"#\" hidefocus=\"true\"><img src=\"" + folder + stem + ".60x60" + extension +
                    "\" alt=\"{{title}}\" /></a></div>\n</li>\n";
  }

  std::string priceBlock;
  std::string script;
  if (!item.field("priceRange").empty()) {
    priceBlock = "<div class=\"price-range\">批发价格见下表（按起批量）</div>";
    script += "  \"priceRange\":" + item.field("priceRange") + ",\n";
  } else {
    // The single-price form: the minimum order after "&ge;" and the price in its value span.
    priceBlock = "<div class=\"price-single\">\n<span class=\"price-num\"><span class=\"fd-cny\">&yen;</span>\n"
                 "    <span class=\"value\">{{refPrice}}</span></span>\n<span class=\"amount\">&ge;" +
                 (item.field("minOrder").empty() ? std::string("1") : item.field("minOrder")) +
                 "</span><span class=\"unit\">{{unit}}起批</span>\n</div>";
  }
  if (!item.field("skuProps").empty()) script += "  \"skuProps\":" + item.field("skuProps") + ",\n";
  if (!item.field("skuMap").empty()) script += "  \"skuMap\":" + item.field("skuMap") + ",\n";

  std::string attributeTable;
  // Pairs are split on the full-width comma and each pair on its first ASCII colon. Values that
  // hold ASCII commas, like "棉,涤纶", stay whole.
  for (const auto& pair : splitOn(item.field("attributes"), "，")) {
    auto colon = pair.find(':');
    if (colon == std::string::npos) continue;
    attributeTable += "<tr><td class=\"de-feature\">" + pair.substr(0, colon) + "</td><td class=\"de-value\">" +
                      pair.substr(colon + 1) + "</td></tr>\n";
  }

  fields["mainPictures"] = mainPictures;
  fields["priceBlock"] = priceBlock;
  fields["skuScript"] = script;
  fields["attributeTable"] = attributeTable;
  fields["tfsAttribute"] = described ? "data-tfs-url=\"" + descriptionUrl + "\"" : "";
  // Two rounds: the pieces above carry fields of their own ({{title}}, {{https}}, ...).
  std::string page = fill(fill(detailTemplate_, fields), fields);
  // Replaced last and outside fill, so the large filler text is never searched for field
  // placeholders.
  replaceAll(page, "{{filler}}", filler);
  return {withCrlf(page), DetailLayout::Classic};
}

std::optional<Catalog::DetailPage> Catalog::detailPage(std::string_view offerId, const MarketHosts& hosts,
                                                       DetailLayout layout) const {
  // Fixtures win over the other two id schemes, so a fixture file can shadow any random or
  // synthetic id.
  if (const Item* item = fixtureItem(offerId)) return renderDetail(*item, hosts, "", layout);
  if (const auto seed = randomItemSeed(offerId)) {
    Item item;
    item.id = std::string(offerId);
    item.fields = randomItemFields(randomItem(*seed));
    return renderDetail(item, hosts, "", layout);
  }
  int n = syntheticNumber(offerId);
  if (n == 0) return std::nullopt;
  // Recommendation rows bring the page to the size of a real detail page (about 300 KB as GBK).
  std::string filler;
  filler.reserve(320 * 1024);
  for (int row = 1; row <= 1500; ++row) {
    // Keeps every linked id in 1..kSyntheticLimit, so each recommendation link parses back through
    // syntheticNumber to a synthetic offer.
    int other = (n + row) % kSyntheticLimit + 1;
    std::string name = std::string(kAdjectives[row % kAdjectives.size()]) + std::string(kNouns[row % kNouns.size()]) +
                       " 款" + std::to_string(other);
    filler += "<li class=\"rec-item\"><a href=\"https://" + hosts.https + "/offer/" + syntheticId(other) +
              ".html\" title=\"" + name + "\" target=\"_blank\">" + name + " 热销推荐</a><em class=\"rec-price\">" +
              priceText(1000 + (other * 37) % 9000) + "</em><span class=\"rec-sold\">成交" +
              std::to_string(row % 300) + "件</span></li>\n";
  }
  return renderDetail(syntheticItem(n), hosts, filler, layout);
}

namespace {

// Sets one member of one SKU in the SKU map's text: `"key":{"canBookCount":120,...}`.
void changeSku(std::string& skuMap, const std::string& key, const std::string& member, const std::string& value) {
  // Callers write keys with a plain '>', while the map text stores "&gt;", so the key is converted
  // before searching.
  std::string pageKey;
  for (char c : key) pageKey += c == '>' ? std::string("&gt;") : std::string(1, c);
  const std::size_t entry = skuMap.find("\"" + pageKey + "\":{");
  if (entry == std::string::npos) return;
  const std::size_t open = skuMap.find('{', entry);
  // The first '}' after the entry closes it. This works because SKU entries in the map hold no
  // nested objects.
  const std::size_t close = skuMap.find('}', open);
  const bool quoted = member == "discountPrice";
  const std::string name = "\"" + member + "\":";
  const std::size_t at = skuMap.find(name, open);
  const std::string text = quoted ? "\"" + value + "\"" : value;
  // A member missing from this SKU's braces is appended just before the closing brace, e.g.
  // `,"discountPrice":"9.50"`.
  if (at == std::string::npos || at > close) {
    skuMap.insert(close, "," + name + text);
    return;
  }
  const std::size_t start = at + name.size();
  // For the quoted price, the search starts past the opening quote and the value runs to the next
  // ',' or '}'. The whole old text, quotes included, is replaced. E.g. canBookCount 120 becomes 5
  // in `"canBookCount":120,`.
  const std::size_t end = std::min(skuMap.find_first_of(",}", start + (quoted ? 1 : 0)), close);
  skuMap.replace(start, end - start, text);
}

}  // namespace

std::optional<Catalog::DetailPage> Catalog::changedDetailPage(std::string_view offerId,
                                                              const std::map<std::string, std::string>& changes,
                                                              const MarketHosts& hosts, DetailLayout layout) const {
  // Only fixture offers can be changed. Random and synthetic ids give no page.
  const Item* fixture = fixtureItem(offerId);
  if (!fixture) return std::nullopt;
  // Changes go to a copy, so the loaded fixture stays the same for later requests.
  Item item = *fixture;
  for (const auto& [name, value] : changes) {
    if (name.starts_with("sku-quantity:")) {
      // 13 and 10 are the lengths of the "sku-quantity:" and "sku-price:" prefixes. The rest of
      // the name is the SKU key.
      changeSku(item.fields["skuMap"], name.substr(13), "canBookCount", value);
    } else if (name.starts_with("sku-price:")) {
      changeSku(item.fields["skuMap"], name.substr(10), "discountPrice", value);
    } else {
      // Any other change name replaces or adds an item field directly.
      item.fields[name] = value;
    }
  }
  return renderDetail(item, hosts, "", layout);
}

// Renders a page for caller-supplied fields with no fixture behind them, keeping only the text and
// not the layout used.
std::string Catalog::itemPage(std::string_view offerId, std::map<std::string, std::string> fields,
                              const MarketHosts& hosts, DetailLayout layout) const {
  Item item;
  item.id = std::string(offerId);
  item.fields = std::move(fields);
  return renderDetail(item, hosts, "", layout).text;
}

std::string Catalog::renderDescription(const Item& item, const MarketHosts& hosts) const {
  // Only the two scheme hosts are filled. The description text has no {{pictures}} placeholder to
  // fill.
  std::string html = fill(item.descriptionHtml, {{"http", hosts.http}, {"https", hosts.https}});
  // The script holds the markup on one line, as a string literal of its form.
  std::string line;
  for (char c : html) {
    if (c != '\n' && c != '\r') line += c;
  }
  if (item.field("description") == "content") {
    std::string escaped;
    for (char c : line) {
      // Escapes for a double-quoted literal; the slash is escaped too, so "</" never appears
      // inside the script text.
      if (c == '"' || c == '/' || c == '\\') escaped += '\\';
      escaped += c;
    }
    return "var offer_details={\"content\":\"" + escaped + "\"};";
  }
  std::string escaped;
  for (char c : line) {
    // The desc form is a single-quoted literal, so only single quotes and backslashes need
    // escaping.
    if (c == '\'' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return "var desc='" + escaped + "';";
}

std::optional<std::string> Catalog::descriptionScript(std::string_view offerId, const MarketHosts& hosts) const {
  if (const Item* item = fixtureItem(offerId)) {
    auto form = item->field("description");
    // A fixture without a description form has no script. This stays consistent with renderDetail,
    // which gives it no description address.
    if (form != "content" && form != "desc") return std::nullopt;
    return renderDescription(*item, hosts);
  }
  int n = syntheticNumber(offerId);
  if (n == 0) return std::nullopt;
  return renderDescription(syntheticItem(n), hosts);
}

std::string Catalog::listingPage(const ListingSetup& setup, int page, const MarketHosts& hosts) const {
  const Layout& layout = layouts_.at(setup.layout);
  // Negative page counts become 0, which makes every page empty. perPage is at least 1, so row
  // indexes stay well defined.
  int pages = std::max(0, setup.pages);
  int perPage = std::max(1, setup.itemsPerPage);
  std::vector<const Item*> listed;
  for (const auto& item : items_) {
    if (item.field("removed") != "yes" && item.field("listed") != "no") listed.push_back(&item);
  }

  auto row = [&](const std::string& url, const std::string& name, const std::string& price, const std::string& picture) {
    std::string priceHtml = price.empty() ? "" : fill(layout.sections.at("price"), {{"value", price}});
    return fill(layout.sections.at("row"), {{"url", url}, {"name", name}, {"price", priceHtml}, {"picture", picture}});
  };
  // Indexes beyond the listed fixtures continue into synthetic items numbered from 1. For example,
  // with 3 listed and 10 per page, page 2 slot 0 is index 10, which is synthetic item 8.
  auto offerRow = [&](int index, bool withPrice) {
    std::string id;
    std::string name;
    std::string price;
    if (index < static_cast<int>(listed.size())) {
      id = listed[index]->id;
      name = listed[index]->field("title");
      price = listed[index]->field("refPrice");
    } else {
      Item synthetic = syntheticItem(index - static_cast<int>(listed.size()) + 1);
      id = synthetic.id;
      name = synthetic.field("title");
      price = synthetic.field("refPrice");
    }
    return row("https://" + hosts.https + "/offer/" + id + ".html", name, withPrice ? price : "",
               "https://" + hosts.https + "/img/ibank/listing/" + id + ".220x220.jpg");
  };

  std::string rows;
  // A page number outside 1..pages gives no rows, but the page frame is still rendered.
  if (page >= 1 && page <= pages) {
    for (int slot = 0; slot < perPage; ++slot) {
      int index = (page - 1) * perPage + slot;
      // Page 1 shows what real listings hold besides offers: an advertisement row without an
      // offer address (third place), and a last row whose price is not shown.
      if (page == 1 && slot == 2) {
        rows += row("http://" + hosts.http + "/page/creditdetail.htm?memberId=kestrune", "诚信通档案 实力商家", "0.00",
                    "https://" + hosts.https + "/img/ibank/listing/credit.jpg") + "\n";
      }
      // Only page 1's last slot leaves out the price, and only its slot 2 is preceded by the
      // advertisement row, so the advert lands third.
      rows += offerRow(index, !(page == 1 && slot == perPage - 1)) + "\n";
    }
    // Drops the newline after the last row so the page section controls what follows the rows.
    if (!rows.empty()) rows.pop_back();
  }
  // Filled twice: first with the page count here, then with the current page number in the fields
  // below.
  std::string pageCount = pages > 1 ? fill(layout.sections.at("pageCount"), {{"pages", std::to_string(pages)}}) : "";
  std::map<std::string, std::string> fields = {
      {"shop", std::string(kCompany)},
      {"http", hosts.http},
      {"https", hosts.https},
      {"count", std::to_string(pages * perPage)},
      {"page", std::to_string(page)},
      {"rows", rows},
      {"pageCount", fill(pageCount, {{"page", std::to_string(page)}})},
      // Below the pager the shop recommends an offer again; harvesting must not take it.
      {"recommend", listed.empty() ? "" : offerRow(0, true)},
  };
  if (setup.filledByScript) {
    // The rows as a string literal, with no line break or quote of their own left in it, so the
    // listing patterns find nothing in the script's text.
    std::string literal;
    for (char c : fields["rows"]) {
      if (c == '\n') {
        literal += "\\n";
      } else if (c == '\r') {
        literal += "\\r";
      } else if (c == '"' || c == '\\' || c == '<' || c == '\'') {
        char escaped[8];
        // Each character that could end the string or start a tag becomes a \xNN escape, e.g. '<'
        // becomes \x3c.
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
        literal += escaped;
      } else {
        literal += c;
      }
    }
    fields["rows"] = "<script>(function (list) { setTimeout(function () { list.innerHTML = \"" + literal +
                     "\"; }, 300); })(document.currentScript.parentNode);</script>";
  }
  std::string text = fill(layout.sections.at("page"), fields);
  // Applied after filling, so rows and fields get CR LF too for the Plain and Wangpu layouts.
  return layout.crlf ? withCrlf(text) : text;
}

// An unknown page name gives an empty string instead of throwing.
std::string Catalog::page(std::string_view name, const std::map<std::string, std::string>& fields) const {
  auto it = pages_.find(std::string(name));
  return it == pages_.end() ? std::string() : fill(it->second, fields);
}

std::string Catalog::spacerGif() {
  // A fixed 49-byte GIF served for the name spacer.gif, with the size checked at compile time.
  static const unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x91, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21,
                                        0xf9, 0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x54, 0x01, 0x00, 0x3b};
  static_assert(sizeof bytes == 49);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

PictureAnswer Catalog::picture(std::string_view fileName) {
  // The size is removed before the query string, so "a.400x400.jpg?v=1" becomes "a.jpg?v=1" and
  // then "a.jpg".
  std::string name = withoutSize(fileName);
  auto query = name.find('?');
  if (query != std::string::npos) name.erase(query);
  // The lowercased name is only for matching. The generators receive the original case, which goes
  // into the picture bytes.
  std::string lower = LowerAscii(name);
  // Names starting with "missing" get a 404 page, and names starting with "empty" get a 200 with
  // no body.
  if (lower.rfind("missing", 0) == 0) {
    return {404, "text/html",
            "<html><head><title>404 Not Found</title></head><body><h1>404 Not Found</h1>"
            "<p>The requested picture was not found on this server.</p></body></html>"};
  }
  if (lower.rfind("empty", 0) == 0) return {200, "image/jpeg", ""};
  if (lower == "spacer.gif") return {200, "image/gif", spacerGif()};
  std::string extension = extensionOf(lower);
  if (extension == "png") return {200, "image/png", pngPicture(name)};
  if (extension == "gif") return {200, "image/gif", gifPicture(name)};
  if (extension == "tif" || extension == "tiff") return {200, "image/tiff", tiffPicture(name)};
  // Extensions not handled above go to rarerPicture. If it has no answer, the name is served as a
  // JPEG.
  if (auto rarer = rarerPicture(name, extension)) return *rarer;
  return {200, "image/jpeg", jpegPicture(name)};
}

}  // namespace kestrune::demo
