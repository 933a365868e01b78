// The shop's own price: the wholesale price a page gives, times a factor, plus an amount, then
// moved up to the cents the shop likes its prices to end on. The arithmetic is exact decimal, so
// 12.30 × 1.5 is 18.45 and never 18.449999; the texts that carry prices through the package
// are left to the stages and writers that own them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A decimal number held in millionths, as typed or as a page gives it.
struct Decimal {
  std::int64_t millionths = 0;
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

// "12", "-3.5", " 0.90 ": an optional sign, digits, an optional point with digits, blanks
// around; beyond six places the number is rounded half up. Anything else (a range "10-12", a
// currency sign, an empty text, more than nine whole digits, also after rounding) is no number.
std::optional<Decimal> parseDecimal(std::string_view text);

// The shortest text that parses back to the value: "1", "1.5", "-0.25".
std::string decimalText(Decimal value);

enum class PriceEnding { none, cents90, cents99, cents00 };

// The ending's word in the settings file and on the command line: "none", "0.90", "0.99",
// "0.00"; and back. An unknown word is no ending.
std::string_view priceEndingWord(PriceEnding ending);
std::optional<PriceEnding> priceEndingFromWord(std::string_view word);

enum class PriceRuleError { factorNotANumber, factorNotPositive, addNotANumber, endingUnknown };

struct PriceRule {
  Decimal factor{1'000'000};
  Decimal add{};
  PriceEnding ending = PriceEnding::none;

  // The rule as shipped changes no price, and no price text is rewritten under it (a page's
  // "9.8" stays "9.8"), so a package made with it is the package made without any rule.
  bool changesNothing() const;
};

// The rule from the three texts the user typed; the error names the first field that is wrong.
std::expected<PriceRule, PriceRuleError> makePriceRule(std::string_view factor,
                                                       std::string_view add,
                                                       std::string_view endingWord);

enum class PriceNotChanged { notANumber, notPositive };

// The new price as text with two decimals ("18.45"). A text that is no number, or a result
// below one cent (a negative amount larger than the price), leaves the price to the caller as
// it stands.
std::expected<std::string, PriceNotChanged> applyPriceRule(const PriceRule& rule,
                                                           std::string_view priceText);

}  // namespace kestrune
