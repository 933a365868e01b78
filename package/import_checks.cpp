/*
 * Checks one package row against what a shop tool's import refuses. importRowOf reads the kind's
 * own columns into an ImportRow. checkImportRow then runs the title, category, picture,
 * price-and-SKU and description checks in that order, each adding to one Findings list that is
 * handed out once at the end. skusOf parses either the Taobao SKU list or the Business Assistant
 * JSON array into PackageSku values, for the checks and for callers alike. cutImportTitle shortens
 * a title by the same GBK width the title check measures.
 */
#include "package/import_checks.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/picture_type.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace kestrune {

namespace {

// Only ASCII letters and digits count, so bytes of a multi-byte UTF-8 character never join a word
// and cutImportTitle keeps only ASCII words whole.
bool wordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A price as the import takes it: digits with at most two decimals.
std::optional<double> priceOf(std::string_view text) {
  // The text is split at its first '.': "12.5" passes, while "12." (a point with no cents),
  // "1.234", "-1" and "1.2.3" all fail the digit tests before any parsing.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view cents = point == std::string_view::npos ? "" : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || !digits(whole) || !digits(cents) || cents.size() > 2 ||
      (point != std::string_view::npos && cents.empty())) {
    return std::nullopt;
  }
  double value = 0;
  // The digit tests already restrict the text to digits and one point, so from_chars consumes all
  // of it.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> quantityOf(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing text such as "12a"; a leading '-' parses, so a negative value is
  // caught by its sign.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

using Sku = PackageSku;

// The Taobao SKU list: "price:quantity::" then the SKU's sale values, each closed by ';'.
std::vector<Sku> taobaoSkus(std::string_view list) {
  // For example, "10:5::1627207:28320;20509:28316;" opens one SKU at "10:5::" with price "10" and
  // quantity "5". The part without "::" then appends to that SKU, giving values
  // "1627207:28320;20509:28316;". A final ';' ends the loop exactly at the end of the text, and an
  // empty list gives no SKUs.
  std::vector<Sku> skus;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(';', at);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view part = list.substr(at, end - at);
    const std::size_t values = part.find("::");
    // A first part without "::" still opens a SKU, whose head holds its price and quantity and
    // whose values stay empty.
    if (values != std::string_view::npos || skus.empty()) {
      Sku sku;
      const std::string_view head = part.substr(0, values);
      const std::size_t colon = head.find(':');
      sku.price = std::string(head.substr(0, colon));
      if (colon != std::string_view::npos) sku.quantity = std::string(head.substr(colon + 1));
      if (values != std::string_view::npos) sku.values = std::string(part.substr(values + 2)) + ";";
      skus.push_back(std::move(sku));
    } else {
      skus.back().values += std::string(part) + ";";
    }
    at = end + 1;
  }
  return skus;
}

// The Business Assistant SKU array; nullopt when it is no JSON array.
std::optional<std::vector<Sku>> businessSkus(std::string_view array) {
  // Parsing without exceptions yields a discarded value on bad JSON, which is no array.
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(array, nullptr, false);
  if (!parsed.is_array()) return std::nullopt;
  const auto text = [](const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return std::string();
    // Numbers and other non-strings keep their JSON spelling, so a price of 12.5 becomes "12.5".
    return value.dump();
  };
  std::vector<Sku> skus;
  for (const nlohmann::ordered_json& entry : parsed) {
    // One non-object entry makes the whole array unreadable.
    if (!entry.is_object()) return std::nullopt;
    Sku sku;
    if (entry.contains("discountPrice")) {
      sku.price = text(entry["discountPrice"]);
    } else if (entry.contains("price")) {
      sku.price = text(entry["price"]);
    }
    if (entry.contains("amountOnSale")) sku.quantity = text(entry["amountOnSale"]);
    if (entry.contains("specAttributes") && entry["specAttributes"].is_object()) {
      // The ordered JSON keeps document order, so the values join in the order the entry lists
      // them; the feature names themselves are dropped.
      for (const auto& [feature, value] : entry["specAttributes"].items()) {
        if (!sku.values.empty()) sku.values += "/";
        sku.values += text(value);
      }
    }
    skus.push_back(std::move(sku));
  }
  return skus;
}

// Findings keeps the order in which the checks report. take moves the list out, so it is called
// once, at the end of checkImportRow.
class Findings {
 public:
  void warn(std::string code, std::string words) {
    list_.push_back({std::move(code), std::move(words), FindingSeverity::Warning});
  }
  void refuse(std::string code, std::string words) {
    list_.push_back({std::move(code), std::move(words), FindingSeverity::Refused});
  }
  std::vector<ImportFinding> take() { return std::move(list_); }

 private:
  std::vector<ImportFinding> list_;
};

std::string inQuotes(std::string_view text) { return "“" + std::string(text) + "”"; }

void checkTitle(const ImportRow& row, Findings& findings) {
  // This is only a warning, since the marketplace shortens the title rather than refusing the row.
  const std::size_t length = importTitleLength(row.title);
  if (length > LongestImportTitle) {
    findings.warn("title-too-long", "标题长 " + std::to_string(length) + "（汉字算 2），超过 " +
                                        std::to_string(LongestImportTitle) + "，上架时会被截短");
  }
}

void checkCategory(const ImportRow& row, Findings& findings) {
  // A category id of "0" counts as no category.
  if (row.categoryId.empty() || row.categoryId == "0") findings.refuse("category-missing", "没有类目");
}

// What is wrong with one picture file; empty when nothing is.
std::optional<ImportFinding> pictureFault(const std::filesystem::path& file, std::string_view name) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  // Any error reading the size, not only absence, is reported as a missing file.
  if (error) return ImportFinding{"picture-file-missing", "图片文件不在数据包里：" + std::string(name), FindingSeverity::Refused};
  if (size > LargestPictureBytes) {
    return ImportFinding{"picture-too-large",
                         "图片 " + std::string(name) + " 有 " + std::to_string((size + 1023) / 1024) +
                             " KB，超过 " + std::to_string(LargestPictureBytes >> 20) + " MB",
                         FindingSeverity::Refused};
  }
  std::ifstream in(file, std::ios::binary);
  std::string head(16, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than 16 bytes, or one that failed to open, leaves a shorter or empty head, so
  // pictureTypeOf sees only bytes actually read.
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  const std::string type = pictureTypeOf(head);
  if (type != "jpg" && type != "png" && type != "gif" && type != "bmp") {
    return ImportFinding{"picture-not-image", "文件 " + std::string(name) + " 不是图片",
                         FindingSeverity::Refused};
  }
  return std::nullopt;
}

void checkPictures(const ImportRow& row, const PicturePlace& place, Findings& findings) {
  const std::vector<std::string> main = pictureNames(row.pictureList, PictureRole::Main);
  // The import takes a row without pictures; the item cannot go on sale until it has one.
  if (main.empty()) findings.warn("pictures-missing", "没有主图，上架前要补上");
  // Extra main pictures are a warning, because only the first mainPictureCount of them are
  // imported.
  if (main.size() > place.mainPictureCount) {
    findings.warn("pictures-too-many", "主图 " + std::to_string(main.size()) + " 张，只有前 " +
                                           std::to_string(place.mainPictureCount) + " 张会导入");
  }
  std::error_code error;
  if (!std::filesystem::is_directory(place.folder, error)) {
    // One line for the folder rather than one for each of its pictures.
    if (!row.pictureList.empty()) {
      findings.refuse("picture-folder-missing", "图片文件夹不存在：" + pathText(place.folder));
    }
    return;
  }
  std::vector<std::string> names = main;
  // Sale-property pictures are checked for their files as well, after the main ones.
  for (std::string& name : pictureNames(row.pictureList, PictureRole::SaleProperty)) names.push_back(std::move(name));
  for (const std::string& name : names) {
    const std::string fileName = name + place.suffix;
    if (auto fault = pictureFault(place.folder / pathFromUtf8(fileName), fileName)) {
      findings.refuse(std::move(fault->code), std::move(fault->words));
    }
  }
}

// Whether two SKUs with the same sale values are a finding: the Taobao list names each value by
// its ids; the Business Assistant array names them by feature ids that are empty when the form
// gave none, so there equal values say nothing.
enum class SameValues { Checked, NotChecked };

void checkNumbers(const std::vector<Sku>& skus, std::int64_t highestQuantity, SameValues sameValues,
                  Findings& findings) {
  // A row with too many SKUs is still checked SKU by SKU, so each bad price or quantity gets its
  // own finding.
  if (skus.size() > MostSkus) {
    findings.refuse("skus-too-many", "SKU 有 " + std::to_string(skus.size()) + " 个，最多 " +
                                         std::to_string(MostSkus) + " 个");
  }
  std::set<std::string> seen;
  for (std::size_t i = 0; i < skus.size(); ++i) {
    const Sku& sku = skus[i];
    const std::string which = "第 " + std::to_string(i + 1) + " 个 SKU ";
    const std::optional<double> price = priceOf(sku.price);
    if (!price || *price <= 0 || *price > HighestPrice) {
      findings.refuse("sku-price-invalid", which + "的价格 " + inQuotes(sku.price) + " 导入不了");
    }
    const std::optional<std::int64_t> quantity = quantityOf(sku.quantity);
    if (!quantity || *quantity > highestQuantity) {
      findings.refuse("sku-quantity-invalid", which + "的数量 " + inQuotes(sku.quantity) + " 导入不了");
    }
    // set::insert reports false when the values were already seen, so the second of two equal SKUs
    // is refused and the first is not.
    if (sameValues == SameValues::Checked && !seen.insert(sku.values).second) {
      findings.refuse("sku-duplicate", which + "和前面的 SKU 销售属性相同");
    }
  }
}

void checkTaobaoPrices(const ImportRow& row, Findings& findings) {
  const std::optional<double> price = priceOf(row.price);
  if (!price || *price <= 0 || *price > HighestPrice) {
    findings.refuse("price-invalid", "宝贝价格 " + inQuotes(row.price) + " 导入不了");
  }
  const std::optional<std::int64_t> quantity = quantityOf(row.quantity);
  if (!quantity || *quantity > HighestTaobaoQuantity) {
    findings.refuse("quantity-invalid", "宝贝数量 " + inQuotes(row.quantity) + " 导入不了");
  }
  // For the Taobao kind, skusOf always returns a list, so the dereference holds.
  const std::vector<Sku> skus = *skusOf(row);
  checkNumbers(skus, HighestTaobaoQuantity, SameValues::Checked, findings);
  if (!price || skus.empty()) return;
  std::optional<double> lowest, highest;
  for (const Sku& sku : skus) {
    const std::optional<double> skuPrice = priceOf(sku.price);
    // SKUs with unreadable prices were already refused in checkNumbers and are left out of the
    // range. If no SKU price is readable, lowest stays empty and no range finding follows.
    if (!skuPrice) continue;
    lowest = std::min(lowest.value_or(*skuPrice), *skuPrice);
    highest = std::max(highest.value_or(*skuPrice), *skuPrice);
  }
  // With SKU prices 10 and 12.5, an item price of 9.9 is refused and 11 passes.
  if (lowest && (*price < *lowest || *price > *highest)) {
    findings.refuse("price-outside-skus", "宝贝价格 " + row.price + " 不在 SKU 价格范围内");
  }
}

void checkBusinessPrices(const ImportRow& row, Findings& findings) {
  const std::optional<std::int64_t> quantity = quantityOf(row.quantity);
  if (!quantity || *quantity > HighestBusinessQuantity) {
    findings.refuse("quantity-invalid", "供货总量 " + inQuotes(row.quantity) + " 导入不了");
  }
  const std::optional<std::vector<Sku>> skus = row.skus.empty() ? std::optional<std::vector<Sku>>() : skusOf(row);
  // An item priced per SKU needs no price ranges: every SKU has its own price.
  const bool pricedPerSku = skus && !skus->empty() &&
                            std::ranges::all_of(*skus, [](const Sku& sku) { return !sku.price.empty(); });
  // "from:price`from:price": the quantities from which each price holds, rising.
  std::int64_t lastFrom = 0;
  std::size_t at = 0;
  bool good = !row.priceRanges.empty();
  // The test allows at to equal the size, so a trailing '`' yields an empty last range, and
  // quantityOf of empty text fails it.
  while (good && at <= row.priceRanges.size()) {
    std::size_t end = row.priceRanges.find('`', at);
    if (end == std::string::npos) end = row.priceRanges.size();
    const std::string_view range = std::string_view(row.priceRanges).substr(at, end - at);
    const std::size_t colon = range.find(':');
    const std::optional<std::int64_t> from = quantityOf(range.substr(0, colon));
    const std::optional<double> price =
        colon == std::string_view::npos ? std::nullopt : priceOf(range.substr(colon + 1));
    const double priceValue = price.value_or(0);
    // Each from must exceed the one before it, starting above 0: "1:2.5`10:2" passes, while
    // "10:2`5:1" and "0:3" fail.
    good = from && *from > lastFrom && priceValue > 0 && priceValue <= HighestPrice;
    if (from) lastFrom = *from;
    at = end + 1;
  }
  // Empty price ranges are refused only when some SKU lacks its own price, or when the row has no
  // readable SKUs.
  const bool rangesNeeded = !row.priceRanges.empty() || !pricedPerSku;
  if (!good && rangesNeeded) {
    findings.refuse("price-ranges-invalid", "价格区间 " + inQuotes(row.priceRanges) + " 导入不了");
  }
  if (row.skus.empty()) return;
  if (!skus) {
    findings.refuse("skus-unreadable", "SKU 属性读不懂");
    return;
  }
  // A SKU without a price of its own sells at the price ranges.
  std::vector<Sku> priced = *skus;
  for (Sku& sku : priced) {
    // Here 0.01 passes the price test in checkNumbers, so a SKU without a price is judged on its
    // quantity alone. The copy leaves the row itself untouched.
    if (sku.price.empty()) sku.price = "0.01";
  }
  // Equal sale values are not refused here, since empty feature ids can make distinct SKUs look
  // the same.
  checkNumbers(priced, HighestBusinessQuantity, SameValues::NotChecked, findings);
}

void checkDescription(const ImportRow& row, const PicturePlace& place, Findings& findings) {
  std::size_t characters = 0;
  // Characters are counted by the lengths of their UTF-8 lead bytes, so "价a" (3 + 1 bytes) counts
  // two.
  for (std::size_t at = 0; at < row.description.size(); at += Utf8SequenceLength(static_cast<unsigned char>(row.description[at]))) {
    ++characters;
  }
  if (characters > LongestDescription) {
    findings.refuse("description-too-long", "描述有 " + std::to_string(characters) + " 个字，最多 " +
                                                std::to_string(LongestDescription) + " 个");
  }
  std::error_code error;
  // Without the folder there is nothing to look in; checkPictures already refuses a missing folder
  // when the row names pictures.
  if (!std::filesystem::is_directory(place.folder, error)) return;
  for (const std::string& file : descriptionPictureFiles(row.description)) {
    if (!std::filesystem::is_regular_file(place.folder / pathFromUtf8(file), error)) {
      // A missing description picture is only a warning: the row still imports.
      findings.warn("description-picture-missing", "描述里的图片不在数据包里：" + file);
    }
  }
}

}  // namespace

std::size_t importTitleLength(std::string_view title) { return Utf8ToGbk(title).size(); }

std::string cutImportTitle(std::string_view title) {
  if (importTitleLength(title) <= LongestImportTitle) return std::string(title);
  std::size_t width = 0;
  std::size_t fits = 0;  // bytes of the title that fit
  while (fits < title.size()) {
    // The last sequence is clipped to the bytes left, so a title ending in a broken character is
    // never read past its end.
    const std::size_t length = std::min(Utf8SequenceLength(static_cast<unsigned char>(title[fits])), title.size() - fits);
    const std::size_t next = importTitleLength(title.substr(fits, length));
    // Characters are added while the total GBK width stays within the limit. A two-unit character
    // that would reach 61 stops the loop at 59.
    if (width + next > LongestImportTitle) break;
    width += next;
    fits += length;
  }
  std::size_t cut = fits;
  // Inside an ASCII word: back to where the word starts, unless the word is all there is.
  if (cut < title.size() && wordCharacter(title[cut]) && wordCharacter(title[cut - 1])) {
    std::size_t start = cut;
    while (start > 0 && wordCharacter(title[start - 1])) --start;
    if (start > 0) cut = start;
  }
  // Trailing ASCII spaces are dropped first, then any trailing copies of the three-byte sequence
  // the second loop matches.
  std::string cutTitle(title.substr(0, cut));
  while (!cutTitle.empty() && cutTitle.back() == ' ') cutTitle.pop_back();
  while (cutTitle.ends_with("\xE3\x80\x80")) cutTitle.resize(cutTitle.size() - 3);
  return cutTitle;
}

ImportRow importRowOf(const PackageFile& package, const PackageFileRow& row) {
  ImportRow view;
  view.kind = package.kind;
  const auto field = [&](std::string_view name) { return package.field(row, name); };
  // Any kind other than TaobaoAssistant is read with the Business Assistant columns. Taobao rows
  // leave priceRanges empty, and Business rows leave price empty.
  if (package.kind == OutputKind::TaobaoAssistant) {
    view.title = field("title");
    view.categoryId = field("cid");
    view.price = field("price");
    view.quantity = field("num");
    view.description = field("description");
    view.pictureList = field("picture");
    view.skus = field("skuProps");
  } else {
    view.title = field("subject");
    view.categoryId = field("postCategryId");
    view.quantity = field("amountOnSale");
    view.description = field("details");
    view.pictureList = field("imageList");
    view.skus = field("skuArray");
    view.priceRanges = field("priceRanges");
  }
  return view;
}

std::vector<ImportFinding> checkImportRow(const ImportRow& row, const PicturePlace& pictures) {
  Findings findings;
  checkTitle(row, findings);
  checkCategory(row, findings);
  checkPictures(row, pictures, findings);
  if (row.kind == OutputKind::TaobaoAssistant) {
    checkTaobaoPrices(row, findings);
  } else {
    checkBusinessPrices(row, findings);
  }
  checkDescription(row, pictures, findings);
  return findings.take();
}

std::optional<std::vector<PackageSku>> skusOf(const ImportRow& row) {
  // Taobao SKU text always parses, empty text into no SKUs; only the Business array can be
  // unreadable.
  if (row.kind == OutputKind::TaobaoAssistant) return taobaoSkus(row.skus);
  if (row.skus.empty()) return std::vector<PackageSku>{};
  return businessSkus(row.skus);
}

// A single refusal is enough, however many warnings the list holds.
bool refused(const std::vector<ImportFinding>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const ImportFinding& finding) {
    return finding.severity == FindingSeverity::Refused;
  });
}

}  // namespace kestrune
