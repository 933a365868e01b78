#include "package/business_package.h"

#include <array>

#include "base/encoding.h"
#include "package/record_lists.h"

namespace kestrune {

namespace {

struct BusinessColumn {
  std::string_view name;
  std::string_view caption;
  std::string ItemRecord::*field;  // null for a field with a fixed or a written value
  std::string_view fixed;
  bool quoted;
  // A list field written from the record's typed values.
  std::string (*written)(const ItemRecord&) = nullptr;
};

using F = std::string ItemRecord::*;

// The import tool reads fields by position. "postCategryId" is spelled as the tool spells it.
// The offer id is always "0": the tool gives the offer a new id of its own.
constexpr std::array<BusinessColumn, 25> Columns{{
    {"offerId", "产品ID", F{}, "0", false},
    {"subject", "标题", &ItemRecord::title, "", true},
    {"postCategryId", "类目", &ItemRecord::sourceCategoryId, "", false},
    {"imageList", "产品图片", F{}, "", true, &pictureListText},
    {"sendGoodsAddressId", "发货地址", F{}, "", false},
    {"freightTemplateId", "运费设置", F{}, "", false},
    {"termOfferProcess", "有效期", &ItemRecord::validThru, "", false},
    {"details", "产品详情", &ItemRecord::description, "", true},
    {"details(sub)", "产品详情（sub）", F{}, "", true},
    {"productFeatureList", "产品属性", F{}, "", true, &offerAttributesText},
    {"customizedFeatureList", "自定义类目属性", F{}, "0", false},
    {"skuArray", "SKU属性", &ItemRecord::skuMapJson, "", true},
    {"skuPics", "SKU图片", &ItemRecord::skuImagesJson, "", true},
    {"productUnitWeight", "单位重量", F{}, "", false},
    {"amount", "供货总量", &ItemRecord::quantity, "", false},
    {"amountOnSale", "可售数量", &ItemRecord::quantity, "", false},
    {"priceRanges", "价格区间", F{}, "", false, &priceRangesText},
    {"unitPrice", "单价", F{}, "0", false},
    {"isSupportOnlineTrade", "是否支持网上交易", F{}, "1", false},
    {"isSupportMix", "是否支持混批", F{}, "0", false},
    {"isSkuOffer", "是否SKU信息", F{}, "1", false},
    {"isSkuTradeSupported", "是否规格报价", F{}, "", false, &priceRangeFormText},
    {"isProcessingOffer", "是否加工定制", F{}, "0", false},
    {"isPicAuthOffer", "是否图片授权", F{}, "0", false},
    {"isPriceAuthOffer", "是否价格授权", F{}, "0", false},
}};

// The tool writes its header lines with a line feed alone; only the rows end in CR LF.
constexpr std::string_view HeaderFirstLine = "appname:alizhuli;version:6.2.9.11627;loginid:wmx";

void appendField(std::string& row, std::string_view value, bool quoted) {
  // A bare field is quoted only when its text would otherwise end the field or the row.
  if (!quoted && value.find_first_of("\t\"\r\n") == std::string_view::npos) {
    row += value;
    return;
  }
  row += '"';
  for (char c : value) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

// UTF-16LE code units of the text, without the closing zero unit.
std::string utf16Units(std::string_view text) {
  std::string units = Utf8ToUtf16(text);
  units.resize(units.size() - 2);
  return units;
}

}  // namespace

std::string businessPackageHeader() {
  std::string lines(HeaderFirstLine);
  lines += '\n';
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    if (i > 0) lines += '\t';
    lines += Columns[i].name;
  }
  lines += '\n';
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    if (i > 0) lines += '\t';
    lines += Columns[i].caption;
  }
  lines += '\n';
  return "\xFF\xFE" + utf16Units(lines);
}

std::string buildBusinessRow(const ItemRecord& record) {
  std::string row;
  row.reserve(512 + record.description.size() + record.title.size() + record.skuMapJson.size());
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    const BusinessColumn& column = Columns[i];
    if (i > 0) row += '\t';
    const std::string written = column.written ? column.written(record) : std::string();
    const std::string_view value = column.field     ? std::string_view(record.*column.field)
                                   : column.written ? std::string_view(written)
                                                    : column.fixed;
    appendField(row, value, column.quoted);
  }
  row += "\r\n";
  return row;
}

std::expected<void, std::string> writeBusinessPackage(const std::filesystem::path& packagePath,
                                                      const PackageRows& packageRows) {
  return writeFileAtomically(packagePath, [&](const FilePieceAppender& append) {
    std::expected<void, std::string> done = append(businessPackageHeader());
    for (std::size_t i = 0; done && i < packageRows.count; ++i) {
      done = append(utf16Units(packageRows.row(i)));
    }
    // The tool expects one zero code unit at the end of the file.
    if (done) done = append(std::string_view("\0\0", 2));
    return done;
  });
}

}  // namespace kestrune
