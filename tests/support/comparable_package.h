// A package in a form two runs can compare: UTF-8 text, the header first and the rows sorted
// (workers finish items in any order), with what only the clock, the random draw or the run's
// folder decide masked: clock-made picture names, description picture names (made from the
// market's address), the market's port and drawn custom ids.
#pragma once

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/text.h"
#include "support/business_package_reader.h"

namespace kestrune::testing {

// The package as UTF-8 text with the header first and the rows sorted; what only the clock, the
// random draw or the run's folder decide is masked.
inline std::string comparablePackage(const std::string& bytes, bool taobao, const std::filesystem::path& root) {
  std::string text;
  if (taobao) {
    text = GbkToUtf8(bytes);
  } else {
    if (bytes.size() < 4) return "unreadable business package\n";
    const auto decoded = Utf16LeToUtf8(std::string_view(bytes).substr(2, bytes.size() - 4));
    if (!decoded) return "unreadable business package\n";
    text = *decoded;
  }
  text = ReplaceAll(text, root.string(), "<root>");
  text = std::regex_replace(text, std::regex("[0-9a-f]{32}"), "<name>");
  // Description pictures are named from their address, which holds the market's port.
  text = std::regex_replace(text, std::regex("/[0-9a-f]{16}\\."), "/<picture>.");
  text = std::regex_replace(text, std::regex("127\\.0\\.0\\.1:[0-9]+"), "<market>");
  text = std::regex_replace(text, std::regex("\\b999[0-9]{5}\\b"), "<custom>");

  // The header: three lines (each ended by a line feed in both kinds).
  std::size_t headerEnd = 0;
  for (int line = 0; line < 3 && headerEnd != std::string::npos; ++line) {
    headerEnd = text.find('\n', headerEnd);
    if (headerEnd != std::string::npos) ++headerEnd;
  }
  if (headerEnd == std::string::npos) return text;
  // A row ends with CR LF outside quotes.
  std::vector<std::string> rows;
  bool quoted = false;
  std::size_t start = headerEnd;
  for (std::size_t at = headerEnd; at < text.size(); ++at) {
    if (text[at] == '"') quoted = !quoted;
    if (!quoted && text[at] == '\n' && at > 0 && text[at - 1] == '\r') {
      rows.push_back(text.substr(start, at + 1 - start));
      start = at + 1;
    }
  }
  if (start < text.size()) rows.push_back(text.substr(start));
  std::ranges::sort(rows);
  std::string out = text.substr(0, headerEnd);
  for (const std::string& row : rows) out += row;
  return out;
}

}  // namespace kestrune::testing
