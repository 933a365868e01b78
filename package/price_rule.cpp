#include "package/price_rule.h"

#include <array>
#include <utility>

namespace kestrune {

namespace {

constexpr std::int64_t kMillion = 1'000'000;
// Whole digits a price, a factor or an amount may have: enough for any real price, small enough
// that a price times a factor has its whole part inside 64 bits.
constexpr std::size_t kMaxWholeDigits = 9;
constexpr std::int64_t kLargestWhole = 1'000'000'000;  // the first number with ten whole digits

bool isBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::array<std::pair<PriceEnding, std::string_view>, 4> kEndingWords{{
    {PriceEnding::none, "none"},
    {PriceEnding::cents90, "0.90"},
    {PriceEnding::cents99, "0.99"},
    {PriceEnding::cents00, "0.00"},
}};

}  // namespace

std::optional<Decimal> parseDecimal(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (whole.size() > kMaxWholeDigits) return std::nullopt;
  std::int64_t value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  std::int64_t scale = kMillion;
  std::int64_t fractionPart = 0;
  bool roundUp = false;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    const char c = fraction[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (i < 6) {
      scale /= 10;
      fractionPart += (c - '0') * scale;
    } else if (i == 6) {
      roundUp = c >= '5';
    }
  }
  const std::int64_t millionths = value * kMillion + fractionPart + (roundUp ? 1 : 0);
  // Rounding can carry into a tenth whole digit (999999999.9999999 is 1000000000), which the
  // number's text then holds and which would not be read back.
  if (millionths >= kLargestWhole * kMillion) return std::nullopt;
  return Decimal{negative ? -millionths : millionths};
}

std::string decimalText(Decimal value) {
  const std::int64_t magnitude = value.millionths < 0 ? -value.millionths : value.millionths;
  std::string text = value.millionths < 0 ? "-" : "";
  text += std::to_string(magnitude / kMillion);
  std::string fraction = std::to_string(kMillion + magnitude % kMillion).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

std::string_view priceEndingWord(PriceEnding ending) {
  for (const auto& [known, word] : kEndingWords) {
    if (known == ending) return word;
  }
  return {};
}

std::optional<PriceEnding> priceEndingFromWord(std::string_view word) {
  for (const auto& [ending, known] : kEndingWords) {
    if (known == word) return ending;
  }
  return std::nullopt;
}

bool PriceRule::changesNothing() const {
  return factor.millionths == kMillion && add.millionths == 0 && ending == PriceEnding::none;
}

std::expected<PriceRule, PriceRuleError> makePriceRule(std::string_view factor,
                                                       std::string_view add,
                                                       std::string_view endingWord) {
  PriceRule rule;
  const auto parsedFactor = parseDecimal(factor);
  if (!parsedFactor) return std::unexpected(PriceRuleError::factorNotANumber);
  if (parsedFactor->millionths <= 0) return std::unexpected(PriceRuleError::factorNotPositive);
  rule.factor = *parsedFactor;
  const auto parsedAdd = parseDecimal(add);
  if (!parsedAdd) return std::unexpected(PriceRuleError::addNotANumber);
  rule.add = *parsedAdd;
  const auto ending = priceEndingFromWord(endingWord);
  if (!ending) return std::unexpected(PriceRuleError::endingUnknown);
  rule.ending = *ending;
  return rule;
}

std::expected<std::string, PriceNotChanged> applyPriceRule(const PriceRule& rule,
                                                           std::string_view priceText) {
  const auto price = parseDecimal(priceText);
  if (!price) return std::unexpected(PriceNotChanged::notANumber);

  // The exact new price as whole units and a fraction in 10^-12 (exact for a product of two
  // six-place numbers plus a six-place amount), in 64 bits: nine whole digits times nine stay
  // below 10^18, and no compiler needs a wider integer type.
  constexpr std::int64_t kUnit = 1'000'000'000'000;  // one whole unit in 10^-12
  constexpr std::int64_t kCent = kUnit / 100;
  const std::int64_t magnitude = price->millionths < 0 ? -price->millionths : price->millionths;
  const std::int64_t priceWhole = magnitude / kMillion, priceFraction = magnitude % kMillion;
  const std::int64_t factorWhole = rule.factor.millionths / kMillion;
  const std::int64_t factorFraction = rule.factor.millionths % kMillion;
  const std::int64_t middle = priceWhole * factorFraction + priceFraction * factorWhole;
  std::int64_t whole = priceWhole * factorWhole + middle / kMillion;
  std::int64_t fraction = middle % kMillion * kMillion + priceFraction * factorFraction;
  whole += fraction / kUnit;
  fraction %= kUnit;
  if (price->millionths < 0 && (whole != 0 || fraction != 0)) {
    whole = fraction == 0 ? -whole : -whole - 1;
    fraction = fraction == 0 ? 0 : kUnit - fraction;
  }
  // The amount's fraction may be negative; it moves the whole part by at most one.
  whole += rule.add.millionths / kMillion;
  fraction += rule.add.millionths % kMillion * kMillion;
  if (fraction < 0) {
    fraction += kUnit;
    --whole;
  } else if (fraction >= kUnit) {
    fraction -= kUnit;
    ++whole;
  }
  if (whole < 0 || (whole == 0 && fraction < kCent)) {
    return std::unexpected(PriceNotChanged::notPositive);
  }

  std::int64_t cents = 0;
  if (rule.ending == PriceEnding::none) {
    cents = (fraction + kCent / 2) / kCent;
  } else {
    // The smallest price not below the exact one whose cents are the ending's.
    cents = rule.ending == PriceEnding::cents90 ? 90 : rule.ending == PriceEnding::cents99 ? 99 : 0;
    if (fraction > cents * kCent) ++whole;
  }
  if (cents == 100) {
    cents = 0;
    ++whole;
  }
  std::string text = std::to_string(whole);
  text += '.';
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  return text;
}

}  // namespace kestrune
