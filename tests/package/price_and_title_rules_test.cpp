#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "package/price_rule.h"
#include "package/title_rules.h"

namespace kestrune {
namespace {

PriceRule rule(std::string_view factor, std::string_view add, std::string_view ending) {
  auto made = makePriceRule(factor, add, ending);
  EXPECT_TRUE(made.has_value()) << factor << " " << add << " " << ending;
  return made.value_or(PriceRule{});
}

TEST(PriceRule, NewPriceIsFactorTimesPricePlusAmountThenTheEnding) {
  struct Case {
    std::string_view factor, add, ending, price, expected;
  };
  const Case cases[] = {
      {"1", "0", "none", "50", "50.00"},  // applied only when a rule changes something
      {"1.5", "0", "none", "12.30", "18.45"},
      {"1.1", "0", "none", "10", "11.00"},           // exact decimal, no 10.999999
      {"1", "0.005", "none", "1.00", "1.01"},         // half a cent rounds up
      {"1", "0.004999", "none", "1.00", "1.00"},
      {"1.3", "5", "none", "9.8", "17.74"},
      {"2", "-1.5", "none", "3", "4.50"},              // an amount may lower the price
      {"1", "0", "0.90", "12.34", "12.90"},
      {"1", "0", "0.90", "12.90", "12.90"},           // already ends so
      {"1", "0", "0.90", "12.91", "13.90"},
      {"1", "0", "0.99", "12.995", "13.99"},          // not below the exact price
      {"1", "0", "0.00", "12.00", "12.00"},
      {"1", "0", "0.00", "12.001", "13.00"},
      {"1.2", "0", "0.90", "0.5", "0.90"},
      {" 1.2 ", " 3 ", "0.99", " 10 ", "15.99"},   // blanks around a number are no fault
      {"1.0000005", "0", "none", "1000000", "1000001.00"},  // beyond six places rounds half up
  };
  for (const Case& c : cases) {
    const auto applied = applyPriceRule(rule(c.factor, c.add, c.ending), c.price);
    ASSERT_TRUE(applied.has_value()) << c.price;
    EXPECT_EQ(*applied, c.expected) << c.factor << " × " << c.price << " + " << c.add << " "
                                    << c.ending;
  }
}

std::string centsText(std::int64_t cents) {
  const std::string hundredths = std::to_string(100 + cents % 100).substr(1);
  return std::to_string(cents / 100) + "." + hundredths;
}

// Prices in cents, factors in hundredths and amounts in cents keep the exact new price an integer
// (in 10^-4), so the expected result can be worked out by plain integer arithmetic.
TEST(PriceRule, EveryResultIsTheExactPriceRoundedOrMovedUpToItsEnding) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> priceCents(0, 100'000'000), factorHundredths(1, 2000),
      addCents(-5000, 500'000);
  const PriceEnding endings[] = {PriceEnding::none, PriceEnding::cents90, PriceEnding::cents99,
                                 PriceEnding::cents00};
  for (int i = 0; i < 20'000; ++i) {
    const std::int64_t price = priceCents(random), factor = factorHundredths(random),
                       add = addCents(random);
    const PriceEnding ending = endings[i % 4];
    const std::int64_t exact = price * factor + add * 100;  // in 10^-4
    const std::string factorText = std::to_string(factor / 100) + "." + std::to_string(factor % 100 / 10) +
                                   std::to_string(factor % 10);
    const std::string addText = (add < 0 ? "-" : "") + centsText(add < 0 ? -add : add);
    const auto applied = applyPriceRule(rule(factorText, addText, priceEndingWord(ending)), centsText(price));
    if (exact < 100) {
      EXPECT_EQ(applied, std::unexpected(PriceNotChanged::notPositive)) << exact;
      continue;
    }
    std::int64_t cents = 0;
    if (ending == PriceEnding::none) {
      cents = (exact + 50) / 100;
    } else {
      const std::int64_t endingCents = ending == PriceEnding::cents90   ? 90
                                       : ending == PriceEnding::cents99 ? 99
                                                                        : 0;
      const std::int64_t atLeast = (exact + 99) / 100;
      cents = atLeast / 100 * 100 + endingCents;
      if (cents < atLeast) cents += 100;
    }
    ASSERT_EQ(applied, centsText(cents))
        << centsText(price) << " × " << factorText << " + " << addText << " " << priceEndingWord(ending);
  }
}

TEST(PriceRule, DecimalTextReadsBackAsTheSameNumber) {
  for (std::string_view text : {"1", "0", "1.5", "-2.25", "0.000001", "999999999.999999"}) {
    const auto value = parseDecimal(text);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_EQ(decimalText(*value), text);
  }
  EXPECT_EQ(decimalText(*parseDecimal("+01.500")), "1.5");
}

TEST(PriceRule, PricesThatAreNoNumberOrFallBelowACentStayAsTheyAre) {
  const PriceRule raise = rule("1.2", "0", "none");
  for (std::string_view text : {"", "面议", "10-12", "¥10", "1.2.3", ".", "-", "1e3", "1234567890"}) {
    EXPECT_EQ(applyPriceRule(raise, text), std::unexpected(PriceNotChanged::notANumber)) << text;
  }
  EXPECT_EQ(applyPriceRule(rule("1", "-20", "none"), "10"),
            std::unexpected(PriceNotChanged::notPositive));
  EXPECT_EQ(applyPriceRule(raise, "0"), std::unexpected(PriceNotChanged::notPositive));
}

TEST(PriceRule, BadInputNamesTheFieldThatIsWrong) {
  struct Case {
    std::string_view factor, add, ending;
    PriceRuleError error;
  };
  const Case cases[] = {
      {"", "0", "none", PriceRuleError::factorNotANumber},
      {"abc", "0", "none", PriceRuleError::factorNotANumber},
      {"0", "0", "none", PriceRuleError::factorNotPositive},
      {"-1.5", "0", "none", PriceRuleError::factorNotPositive},
      {"1", "", "none", PriceRuleError::addNotANumber},
      {"1", "五", "none", PriceRuleError::addNotANumber},
      {"1", "0", "0.95", PriceRuleError::endingUnknown},
      {"1", "0", "", PriceRuleError::endingUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(makePriceRule(c.factor, c.add, c.ending), std::unexpected(c.error))
        << c.factor << "|" << c.add << "|" << c.ending;
  }
  EXPECT_TRUE(rule("1", "0", "none").changesNothing());
  EXPECT_TRUE(rule("1.000", "-0", "none").changesNothing());
  EXPECT_FALSE(rule("1", "0", "0.00").changesNothing());
}

TEST(TitleRules, RemovalsThenReplacementsInOrderThenBlanksSqueezed) {
  struct Case {
    std::string_view remove, replace, title, expected;
  };
  const Case cases[] = {
      {"厂家直销\r\n批发\r\n", "", "厂家直销 2024新款 批发 连衣裙", "2024新款 连衣裙"},
      {"一件代发", "新款==春季新款", "一件代发新款女装", "春季新款女装"},
      {"", "A==B\r\nB==C", "A", "C"},                    // in order: the second sees the first's work
      {" 批发 \n", "", "批发女装", "女装"},                 // blanks around an entry are no part of it
      {"X", "", "a\xE3\x80\x80X\xE3\x80\x80" "b", "a b"},  // full-width blanks squeezed too
      {"", "", "  keep  as is  ", "  keep  as is  "},     // no rules: not even the blanks change
      {"", "no separator here\r\n==nothing", "no separator here", "no separator here"},
  };
  for (const Case& c : cases) {
    const auto applied = applyTitleRules(parseTitleRules(c.remove, c.replace), c.title);
    ASSERT_TRUE(applied.has_value()) << c.title;
    EXPECT_EQ(*applied, c.expected) << c.title;
  }
}

TEST(TitleRules, ARuleThatLeavesNothingGivesNoTitle) {
  EXPECT_EQ(applyTitleRules(parseTitleRules("批发\r\n女装", ""), "批发 女装"), std::nullopt);
  EXPECT_EQ(applyTitleRules(parseTitleRules("", "女装== "), "女装"), std::nullopt);
}

}  // namespace
}  // namespace kestrune
