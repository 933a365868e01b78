#include "package/price_rule.h"

#include <array>

namespace kestrune {

namespace {

constexpr std::int64_t kMillion = 1'000'000;
// Whole digits a price, a factor or an amount may have: enough for any real price, small enough
// that a price times a factor stays inside 128 bits with twelve decimal places.
constexpr std::size_t kMaxWholeDigits = 9;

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
  std::int64_t millionths = value * kMillion + fractionPart + (roundUp ? 1 : 0);
  return Decimal{negative ? -millionths : millionths};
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

  // Twelve decimal places: exact for a product of two six-place numbers plus a six-place amount.
  using Wide = __int128;
  constexpr Wide kCentUnits = Wide{10'000'000'000};  // one cent in 10^-12
  const Wide exact = Wide{price->millionths} * rule.factor.millionths +
                     Wide{rule.add.millionths} * kMillion;
  if (exact < kCentUnits) return std::unexpected(PriceNotChanged::notPositive);

  Wide cents = 0;
  if (rule.ending == PriceEnding::none) {
    cents = (exact + kCentUnits / 2) / kCentUnits;
  } else {
    // The smallest price not below the exact one whose cents are the ending's.
    const Wide endingCents = rule.ending == PriceEnding::cents90   ? 90
                             : rule.ending == PriceEnding::cents99 ? 99
                                                                   : 0;
    const Wide wholeUnits = 100 * kCentUnits;
    Wide whole = exact / wholeUnits;
    if ((whole * 100 + endingCents) * kCentUnits < exact) ++whole;
    cents = whole * 100 + endingCents;
  }
  const auto wholePart = static_cast<long long>(cents / 100);
  const auto centPart = static_cast<int>(cents % 100);
  std::string text = std::to_string(wholePart);
  text += '.';
  text += static_cast<char>('0' + centPart / 10);
  text += static_cast<char>('0' + centPart % 10);
  return text;
}

}  // namespace kestrune
