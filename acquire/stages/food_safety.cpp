#include "acquire/stages/food_safety.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/civil_date.h"
#include "base/text.h"

namespace kestrune {
namespace {

constexpr std::string_view kContact = "厂家联系方式:";
constexpr std::string_view kDesignCode = "产品标准号:";
constexpr std::string_view kFactory = "厂名:";
constexpr std::string_view kFactorySite = "厂址:";
constexpr std::string_view kFoodAdditive = "食品添加剂:";
constexpr std::string_view kMix = "配料表:";
constexpr std::string_view kPeriod = "保质期:";
constexpr std::string_view kPlanStorage = "储藏方法:";
constexpr std::string_view kLicence = "生产许可证编号:";
constexpr std::string_view kProductionDate = "生产日期:";
// Marks a food item without being a food-safety fact itself.
constexpr std::string_view kFruitKind = "水果种类:";
constexpr std::string_view kFullWidthBlank = "\u3000";
// Between the first and the last production date of a range.
constexpr std::string_view kRangeSeparator = " 至 ";

// Any one of these attributes makes the item a food item.
constexpr std::array<std::string_view, 4> kFoodMarkers = {kFoodAdditive, kMix, kFruitKind, kLicence};

// The pairs that leave attributeText, in this order.
constexpr std::array<std::string_view, 10> kRemovedMarkers = {
    kContact, kDesignCode, kFactory,    kFactorySite, kFoodAdditive,
    kMix,     kPeriod,     kPlanStorage, kLicence,     kProductionDate};

// One pair of attributeText that a marker names: where it stands (its ";" included) and its value.
struct NamedPair {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view value;
};

// The pairs whose name is the marker's, in order. A marker counts only where a name begins (blanks
// before a name aside), so "厂名:" is not read out of a pair named "生产厂名", and taking such a
// pair out can never leave half a name behind.
std::vector<NamedPair> pairsNamed(std::string_view text, std::string_view marker) {
  std::vector<NamedPair> pairs;
  for (std::size_t begin = 0, end; (end = text.find(';', begin)) != std::string_view::npos;
       begin = end + 1) {
    std::string_view pair = text.substr(begin, end - begin);
    while (pair.starts_with(" ") || pair.starts_with(kFullWidthBlank)) {
      pair.remove_prefix(pair.starts_with(" ") ? 1 : kFullWidthBlank.size());
    }
    if (pair.starts_with(marker)) pairs.push_back({begin, end + 1, pair.substr(marker.size())});
  }
  return pairs;
}

// The value of the first pair the marker names; empty when there is none.
std::string pairValue(std::string_view attributeText, std::string_view marker) {
  const std::vector<NamedPair> pairs = pairsNamed(attributeText, marker);
  return pairs.empty() ? std::string() : std::string(pairs.front().value);
}

// Deletes every pair the marker names that holds this value.
std::string removePairs(std::string_view attributeText, std::string_view marker,
                        std::string_view value) {
  std::string text(attributeText);
  const std::vector<NamedPair> pairs = pairsNamed(attributeText, marker);
  for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
    if (pair->value == value) text.erase(pair->begin, pair->end - pair->begin);
  }
  return text;
}

bool readNumber(std::string_view text, std::size_t& at, int minDigits, int maxDigits, int& value) {
  int digits = 0;
  value = 0;
  while (at < text.size() && digits < maxDigits && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    ++at;
    ++digits;
  }
  return digits >= minDigits && (at == text.size() || text[at] < '0' || text[at] > '9');
}

bool skipText(std::string_view text, std::size_t& at, std::string_view expected) {
  if (text.substr(at, expected.size()) != expected) return false;
  at += expected.size();
  return true;
}

// A day count read from year, month and day digits joined by "-" or "/" (2016-01-01, 2016/1/1)
// or written 2016年1月1日; anything else, impossible days included, is no date.
std::optional<std::int64_t> readDate(std::string_view value) {
  const std::string text = Trim(value);
  std::size_t at = 0;
  int year = 0, month = 0, day = 0;
  if (!readNumber(text, at, 4, 4, year)) return std::nullopt;
  std::string_view afterMonth;
  if (skipText(text, at, "-")) {
    afterMonth = "-";
  } else if (skipText(text, at, "/")) {
    afterMonth = "/";
  } else if (skipText(text, at, "年")) {
    afterMonth = "月";
  } else {
    return std::nullopt;
  }
  if (!readNumber(text, at, 1, 2, month) || !skipText(text, at, afterMonth) ||
      !readNumber(text, at, 1, 2, day)) {
    return std::nullopt;
  }
  if (afterMonth == "月") skipText(text, at, "日");
  if (at != text.size() || month < 1 || month > 12 || day < 1) return std::nullopt;
  const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // A day past the month's end would roll into the next month.
  if (civilFromDays(days).day != day) return std::nullopt;
  return days;
}

// yyyy-mm-dd; empty when there is no date.
std::string dateText(std::optional<std::int64_t> days, int laterBy = 0) {
  if (!days) return {};
  const CivilDate date = civilFromDays(*days + laterBy);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

// The production range gives the production dates and the stocking dates derived from its end:
// from the day after to eight days after.
std::string datesText(std::string_view productionDate) {
  const std::size_t separator = productionDate.find(kRangeSeparator);
  const std::string_view rangeEnd =
      separator == std::string_view::npos ? std::string_view()
                                          : productionDate.substr(separator + kRangeSeparator.size());
  if (rangeEnd.empty()) return ";product_date_start:;stock_date_end:;stock_date_start:;";
  const std::optional<std::int64_t> end = readDate(rangeEnd);
  const std::optional<std::int64_t> start = readDate(productionDate.substr(0, separator));
  return dateText(end) + ";product_date_start:" + dateText(start) +
         ";stock_date_end:" + dateText(end, 8) + ";stock_date_start:" + dateText(end, 1);
}

}  // namespace

void extractFoodParams(ItemRecord& record) {
  record.attributeText = ReplaceAll(record.attributeText, "&amp；", "&");
  record.foodParams.clear();
  const std::string& pairs = record.attributeText;
  bool food = false;
  for (std::string_view marker : kFoodMarkers) food = food || !pairsNamed(pairs, marker).empty();
  if (!food) return;

  const std::string factory = pairValue(pairs, kFactory);
  const std::string params =
      "contact:" + pairValue(pairs, kContact) + ";design_code:" + pairValue(pairs, kDesignCode) +
      ";factory:" + factory + ";factory_site:" + pairValue(pairs, kFactorySite) +
      ";food_additive:" + pairValue(pairs, kFoodAdditive) + ";mix:" + pairValue(pairs, kMix) +
      ";period:" + pairValue(pairs, kPeriod) + ";plan_storage:" + pairValue(pairs, kPlanStorage) +
      ";prd_license_no:" + pairValue(pairs, kLicence) +
      ";product_date_end:" + datesText(pairValue(pairs, kProductionDate)) +
      ";supplier:" + factory + ";";
  // The package's food column is not quoted, so a comma would split it.
  record.foodParams = ReplaceAll(params, ",", "，");

  for (std::string_view marker : kRemovedMarkers) {
    record.attributeText =
        removePairs(record.attributeText, marker, pairValue(record.attributeText, marker));
  }
}

}  // namespace kestrune
