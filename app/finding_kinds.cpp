/*
 * Turns a map of finding codes to item counts into one line of text. Codes that have a short name
 * come first, in the table's order, followed by any other codes under their own text. The parts
 * are joined with a full-width comma.
 */
#include "app/finding_kinds.h"

#include <QStringList>
#include <algorithm>
#include <string_view>

namespace kestrune {

namespace {

struct FindingKind {
  std::string_view code;
  const char* name;
};

// Every code of package/import_checks.cpp and the run's own row-unreadable, in the order the
// checks run: title, category, pictures, prices and SKUs, description.
constexpr FindingKind FindingKinds[] = {
    {"title-too-long", "标题过长"},
    {"category-missing", "没有类目"},
    {"pictures-missing", "没有主图"},
    {"pictures-too-many", "主图过多"},
    {"picture-folder-missing", "缺图片文件夹"},
    {"picture-file-missing", "缺图片文件"},
    {"picture-too-large", "图片过大"},
    {"picture-not-image", "文件不是图片"},
    {"price-invalid", "价格有误"},
    {"quantity-invalid", "数量有误"},
    {"price-ranges-invalid", "价格区间有误"},
    {"price-outside-skus", "价格超出 SKU 价格范围"},
    {"skus-too-many", "SKU 过多"},
    {"sku-price-invalid", "SKU 价格有误"},
    {"sku-quantity-invalid", "SKU 数量有误"},
    {"sku-duplicate", "SKU 重复"},
    {"skus-unreadable", "SKU 读不懂"},
    {"description-too-long", "描述过长"},
    {"description-picture-missing", "描述缺图片"},
    {"row-unreadable", "数据包的行读不回来"},
};

QString countText(const QString& name, int items) {
  return QStringLiteral("%1 %2 个宝贝").arg(name).arg(items);
}

}  // namespace

QString findingKindsText(const std::map<std::string, int>& itemsByCode) {
  QStringList parts;
  for (const FindingKind& kind : FindingKinds) {
    // The map is keyed by std::string, so the view is copied into one for the lookup.
    const auto found = itemsByCode.find(std::string(kind.code));
    if (found != itemsByCode.end()) parts << countText(QString::fromUtf8(kind.name), found->second);
  }
  // Unnamed codes follow in the map's sorted key order: {"zz": 2, "title-too-long": 3} yields the
  // title-too-long name with 3 first, then zz with 2.
  for (const auto& [code, items] : itemsByCode) {
    const bool named = std::ranges::any_of(FindingKinds, [&](const FindingKind& kind) { return kind.code == code; });
    if (!named) parts << countText(QString::fromStdString(code), items);
  }
  // An empty map gives an empty string.
  return parts.join(QStringLiteral("，"));
}

}  // namespace kestrune
