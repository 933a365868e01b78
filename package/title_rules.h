// The shop's own title: words a wholesale title carries that do not belong in a retail shop are
// removed, others replaced, and the blanks left behind squeezed. Only the package's title column
// takes the result; the list and the picture names keep the page's title.
#pragma once

#include <optional>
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

// The title with the rules applied, then every run of blanks (ASCII or full-width) squeezed to
// one ASCII blank and the ends trimmed. No rules leave the title exactly as it is; a result with
// nothing left is no title at all, and the caller keeps the page's.
std::optional<std::string> applyTitleRules(const TitleRules& rules, std::string_view title);

}  // namespace kestrune
