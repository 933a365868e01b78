// Title rules from any two lists over any title: the work and the result stay bounded, a title
// without rules comes back as it is, and a result holds no blank at either end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "package/title_rules.h"

namespace {

// The input is the removals, the replacements and the title, separated by zero bytes.
std::string_view nextPart(std::string_view& input) {
  const std::size_t end = input.find('\0');
  const std::string_view part = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view removals = nextPart(input);
  const std::string_view replacements = nextPart(input);
  const std::string_view title = input;
  const kestrune::TitleRules rules = kestrune::parseTitleRules(removals, replacements);
  const auto ruled = kestrune::applyTitleRules(rules, title);
  if (rules.empty() && (!ruled || *ruled != title)) std::abort();
  if (ruled && !rules.empty()) {
    if (kestrune::titleWidth(*ruled) > std::max(kestrune::LongestRuledTitle, kestrune::titleWidth(title))) {
      std::abort();
    }
    if (ruled->empty() || ruled->front() == ' ' || ruled->back() == ' ') std::abort();
  }
  return 0;
}
