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

#include <chrono>
#include <fstream>
#include <iterator>

#include "acquire/generation_controller.h"
#include "acquire/windowless_front_end.h"
#include "base/encoding.h"
#include "base/operation_log.h"
#include "base/text.h"
#include "support/business_package_reader.h"
#include "tools/demo-market/market.h"
#include "web/fetch.h"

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

// A whole run of `list` against `market` in a home of its own under the folder `run`: the
// package, comparable, then each item's outcome ("-- outcomes", sorted). Empty when the run did
// not end in time.
inline std::string runToComparablePackage(demo::DemoMarket& market, const std::filesystem::path& run, ItemList& list,
                                          const Settings& settings, OutputKind kind) {
  std::filesystem::create_directories(run / "home" / "options");
  if (market.writeEndpoints(run / "home").has_value()) return {};
  configureWebAccess(run / "home");
  SettingsSnapshot snapshot;
  snapshot.setCurrent(settings);
  snapshot.setOutputKind(kind);
  const bool taobao = kind == OutputKind::TaobaoAssistant;
  const std::filesystem::path package = run / (taobao ? "package.csv" : "package.txt");
  WindowlessFrontEnd frontEnd(package.string());
  MemoryLogSink log;
  {
    GenerationController controller(list, snapshot, frontEnd, &log, run / "home");
    controller.startGeneration();
    if (!frontEnd.runUntilIdle(controller, std::chrono::seconds(600))) return {};
  }
  std::ifstream in(package, std::ios::binary);
  std::string kept = comparablePackage({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, taobao, run);
  std::vector<std::string> outcomes;
  for (const ItemOutcome& outcome : frontEnd.outcomes()) {
    outcomes.push_back(outcome.offerId + " packaged " + std::to_string(outcome.packaged) + " left out " +
                       std::to_string(outcome.skusLeftOut) + " " + outcome.failureReason + "\n");
  }
  std::ranges::sort(outcomes);
  kept += "-- outcomes\n";
  for (const std::string& line : outcomes) kept += line;
  return kept;
}

}  // namespace kestrune::testing
