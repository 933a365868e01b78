#include "package/title_rules.h"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::string_view kFullWidthBlank = "\xE3\x80\x80";  // U+3000

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Blanks a user typed around an entry by accident would make it match nothing.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (!line.empty()) result.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return result;
}

// Texts no real title comes near; a rule list that grows a title past this is feeding on itself.
constexpr std::size_t WorkingBytesFloor = 4096;

// One rule over `text`, building the result afresh (linear in the text and the result) and
// giving up as soon as the result would pass `longest` bytes.
bool replaceEach(std::string& text, std::string_view from, std::string_view to, std::size_t longest) {
  if (from.empty()) return true;
  std::size_t at = text.find(from);
  if (at == std::string::npos) return true;
  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;
  for (; at != std::string::npos; at = text.find(from, copied)) {
    if (result.size() + (at - copied) + to.size() > longest) return false;
    result.append(text, copied, at - copied);
    result.append(to);
    copied = at + from.size();
  }
  if (result.size() + (text.size() - copied) > longest) return false;
  result.append(text, copied, std::string::npos);
  text = std::move(result);
  return true;
}

std::size_t blankLengthAt(std::string_view text, std::size_t at) {
  if (text[at] == ' ') return 1;
  if (text.substr(at, kFullWidthBlank.size()) == kFullWidthBlank) return kFullWidthBlank.size();
  return 0;
}

std::string squeezeBlanks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t first = blankLengthAt(text, at);
    if (first == 0) {
      result += text[at++];
      continue;
    }
    std::size_t end = at + first;
    std::size_t blanks = 1;
    while (end < text.size()) {
      const std::size_t next = blankLengthAt(text, end);
      if (next == 0) break;
      end += next;
      ++blanks;
    }
    // A lone blank keeps its own width; a run left behind by a removal becomes one blank.
    const bool atEdge = at == 0 || end == text.size();
    if (!atEdge) result += blanks == 1 ? text.substr(at, first) : std::string_view{" "};
    at = end;
  }
  return result;
}

}  // namespace

TitleRules parseTitleRules(std::string_view removeLines, std::string_view replaceLines) {
  TitleRules rules;
  for (std::string_view line : lines(removeLines)) rules.removals.emplace_back(line);
  for (std::string_view line : lines(replaceLines)) {
    const std::size_t separator = line.find("==");
    if (separator == std::string_view::npos || separator == 0) continue;
    rules.replacements.emplace_back(std::string(line.substr(0, separator)),
                                    std::string(line.substr(separator + 2)));
  }
  return rules;
}

std::size_t titleWidth(std::string_view title) {
  std::size_t width = 0;
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      width += 1;
    } else if ((byte & 0xC0) != 0x80) {
      width += 2;  // the first byte of a character outside ASCII
    }
  }
  return width;
}

std::expected<std::string, TitleRulesRefusal> applyTitleRules(const TitleRules& rules,
                                                              std::string_view title) {
  if (rules.empty()) return std::string(title);
  const std::size_t longest = std::max(WorkingBytesFloor, 2 * title.size());
  std::string result(title);
  for (const std::string& word : rules.removals) replaceEach(result, word, "", longest);
  for (const auto& [from, to] : rules.replacements) {
    if (!replaceEach(result, from, to, longest)) return std::unexpected(TitleRulesRefusal::tooLong);
  }
  result = squeezeBlanks(result);
  if (result.empty()) return std::unexpected(TitleRulesRefusal::nothingLeft);
  if (titleWidth(result) > std::max(LongestRuledTitle, titleWidth(title))) {
    return std::unexpected(TitleRulesRefusal::tooLong);
  }
  return result;
}

}  // namespace kestrune
