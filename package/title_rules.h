// The shop's own title: words a wholesale title carries that do not belong in a retail shop are
// removed, others replaced, and the blanks left behind squeezed. Only the package's title column
// takes the result; the list and the picture names keep the page's title.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

struct TitleRules {
  std::vector<std::string> removals;
  // "old==new" lines, applied in their order after the removals.
  std::vector<std::pair<std::string, std::string>> replacements;

  bool empty() const { return removals.empty() && replacements.empty(); }
};

// The rules from the two lists as the user keeps them: one entry a line (CR LF or LF). Blank
// lines are no rule; a replacement line without "==" is no rule either, since it names nothing
// to put in place.
TitleRules parseTitleRules(std::string_view removeLines, std::string_view replaceLines);

// The most a shop's title holds: 60 characters, a Chinese one counting as two (30 Chinese
// characters), the way the shop counts its GBK bytes.
inline constexpr std::size_t LongestRuledTitle = 60;

// A title's length as the shop counts it: one for an ASCII character, two for any other.
std::size_t titleWidth(std::string_view title);

enum class TitleRulesRefusal {
  nothingLeft,  // the rules removed the whole title
  tooLong,      // the rules made it longer than LongestRuledTitle and than the page's title
};

// The title with the rules applied, then every run of blanks (ASCII or full-width) squeezed to
// one ASCII blank and the ends trimmed. Each rule is one pass over the text as the rule before it
// left it: what a replacement puts in is never searched again by the same rule, so "B==BB" doubles
// each B once. No rules leave the title exactly as it is. A result with nothing left, or one longer
// than both LongestRuledTitle and the page's title, is refused and the caller keeps the page's
// title; so is a text that any rule grows past 4096 bytes (or twice the page's title, when that
// is longer), which is where work stops, so that rules that feed on themselves can neither hang a
// run nor exhaust its memory.
std::expected<std::string, TitleRulesRefusal> applyTitleRules(const TitleRules& rules,
                                                              std::string_view title);

}  // namespace kestrune
