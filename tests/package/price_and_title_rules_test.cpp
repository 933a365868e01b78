#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <random>
#include <string>
#include <vector>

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
  // Rounded up into a tenth whole digit: no number, as ten digits typed are.
  EXPECT_EQ(parseDecimal("999999999.9999999"), std::nullopt);
  EXPECT_EQ(parseDecimal("-999999999.9999995"), std::nullopt);
  EXPECT_EQ(decimalText(*parseDecimal("999999999.9999994")), "999999999.999999");

  // Every number accepted, mostly nines so that rounding carries, reads back from its text.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("decimal text property seed %u\n", seed);
  std::mt19937 random(seed);
  for (int i = 0; i < 20'000; ++i) {
    const auto digits = [&](std::size_t longest) {
      std::string text(std::uniform_int_distribution<std::size_t>(0, longest)(random), '9');
      for (char& c : text) {
        if (random() % 4 == 0) c = static_cast<char>('0' + random() % 10);
      }
      return text;
    };
    std::string text = std::string(random() % 3 == 0 ? "-" : "") + digits(10);
    if (random() % 2 == 0) text += "." + digits(9);
    const auto value = parseDecimal(text);
    if (!value) continue;
    EXPECT_EQ(parseDecimal(decimalText(*value)), value) << text << " -> " << decimalText(*value);
  }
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
      {"特价", "新款==特价新款", "新款", "特价新款"},     // removals first: the replacement's 特价 stays
      {"", "A==B\r\nB==C", "A", "C"},                    // in order: the second sees the first's work
      {"", "B==BB", "ABAB", "ABBABB"},                   // what a rule puts in, it never searches again
      {"ab", "", "aabb", "ab"},                          // nor what its removal brings together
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

std::string repeated(std::string_view text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += text;
  return result;
}

// A ruled title is refused, and the page's kept, when nothing is left or when the rules make it
// longer than the shop's 30 Chinese characters and than the page's own title.
TEST(TitleRules, RulesThatLeaveNothingOrGrowTheTitleTooLongAreRefused) {
  struct Case {
    std::string remove, replace, title;
    std::expected<std::string, TitleRulesRefusal> expected;
  };
  const std::string doubling = repeated("B==BB\r\n", 22);  // once took 46 s and 4 MiB a title
  const Case cases[] = {
      {"批发\r\n女装", "", "批发 女装", std::unexpected(TitleRulesRefusal::nothingLeft)},
      {"", "女装== ", "女装", std::unexpected(TitleRulesRefusal::nothingLeft)},
      {"", doubling, "B", std::unexpected(TitleRulesRefusal::tooLong)},
      {"", repeated("B==BB\r\n", 5), "B", repeated("B", 32)},
      {"", repeated("B==BB\r\n", 6), "B", std::unexpected(TitleRulesRefusal::tooLong)},  // 64
      {"", "裙==连衣裙", repeated("款", 29) + "裙", std::unexpected(TitleRulesRefusal::tooLong)},
      {"", "裙==衣裙", repeated("款", 28) + "裙", repeated("款", 28) + "衣裙"},  // exactly 30
      // A page title already longer than the shop's may keep its length, not grow.
      {"款", "", repeated("款", 40) + "裙", "裙"},
      {"", "款==新", repeated("款", 40), repeated("新", 40)},
      {"", "款==新款", repeated("款", 40), std::unexpected(TitleRulesRefusal::tooLong)},
      // Grown past what any title needs and cut back by a later rule: refused all the same.
      {"", "a==" + repeated("x", 5000) + "\r\n" + repeated("x", 5000) + "==", "a",
       std::unexpected(TitleRulesRefusal::tooLong)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applyTitleRules(parseTitleRules(c.remove, c.replace), c.title), c.expected)
        << c.replace.substr(0, 40) << " | " << c.title;
  }
  EXPECT_EQ(titleWidth("ab款\xE3\x80\x80"), 6u);
}

// The rules as they are meant, written the plainest way: each rule one left-to-right pass that
// compares at every position, over the text the rule before it left.
std::expected<std::string, TitleRulesRefusal> plainTitleRules(const TitleRules& rules, const std::string& title) {
  if (rules.empty()) return title;
  const std::size_t longest = std::max<std::size_t>(4096, 2 * title.size());
  std::string text = title;
  const auto pass = [&](const std::string& from, const std::string& to) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      if (text.compare(i, from.size(), from) == 0) {
        out += to;
        i += from.size();
      } else {
        out += text[i++];
      }
    }
    text = out;
    return text.size() <= longest;
  };
  for (const std::string& word : rules.removals) pass(word, "");
  for (const auto& [from, to] : rules.replacements) {
    if (!pass(from, to)) return std::unexpected(TitleRulesRefusal::tooLong);
  }
  // Blanks: split into characters, drop blanks at the ends, a run of two or more becomes " ".
  const std::string fullWidth = "\xE3\x80\x80";
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
    characters.push_back(text.substr(i, length));
    i += length;
  }
  const auto blank = [&](const std::string& c) { return c == " " || c == fullWidth; };
  std::string squeezed;
  std::size_t first = 0, last = characters.size();
  while (first < last && blank(characters[first])) ++first;
  while (last > first && blank(characters[last - 1])) --last;
  for (std::size_t i = first; i < last;) {
    if (!blank(characters[i])) {
      squeezed += characters[i++];
      continue;
    }
    std::size_t end = i;
    while (end < last && blank(characters[end])) ++end;
    squeezed += end - i == 1 ? characters[i] : " ";
    i = end;
  }
  if (squeezed.empty()) return std::unexpected(TitleRulesRefusal::nothingLeft);
  std::size_t width = 0, pageWidth = 0;
  for (std::size_t i = 0; i < squeezed.size(); ++i) {
    const auto byte = static_cast<unsigned char>(squeezed[i]);
    if (byte < 0x80) width += 1; else if ((byte & 0xC0) != 0x80) width += 2;
  }
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) pageWidth += 1; else if ((byte & 0xC0) != 0x80) pageWidth += 2;
  }
  if (width > std::max<std::size_t>(60, pageWidth)) return std::unexpected(TitleRulesRefusal::tooLong);
  return squeezed;
}

// Rule lists drawn from a small alphabet, so that words overlap, contain each other and grow
// the title (B==BB), over titles of up to a few hundred characters: the result is the plain
// reading's, and it is never longer than the bound whatever the rules.
TEST(TitleRules, AnyRuleListGivesWhatThePlainReadingGives) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("title rules property seed %u\n", seed);
  std::mt19937 random(seed);
  const std::string_view alphabet[] = {"A", "B", "a", " ", "\xE3\x80\x80", "新", "款", "#", "="};
  const auto word = [&](std::size_t longest) {
    std::string text;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, longest)(random);
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % std::size(alphabet)];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    TitleRules rules;
    const int removals = static_cast<int>(random() % 4), replacements = static_cast<int>(random() % 30);
    for (int i = 0; i < removals; ++i) rules.removals.push_back(word(3) + "B");
    for (int i = 0; i < replacements; ++i) {
      std::string from = word(2) + std::string(alphabet[random() % 3]);
      // A third of the replacements put back what they take, and more.
      std::string to = random() % 3 == 0 ? word(1) + from + word(2) : word(4);
      rules.replacements.emplace_back(std::move(from), std::move(to));
    }
    const std::string title = word(round % 10 == 0 ? 600 : 40);
    const auto applied = applyTitleRules(rules, title);
    ASSERT_EQ(applied, plainTitleRules(rules, title)) << "round " << round << ": " << title;
    if (applied) {
      EXPECT_LE(titleWidth(*applied), std::max(LongestRuledTitle, titleWidth(title)));
    }
  }
}

}  // namespace
}  // namespace kestrune
