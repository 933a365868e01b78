// What the run benchmarks share: the demo market they download from (started once per benchmark
// process, on free ports, and left running until the process ends), a fresh program home that
// points at it, and the list of synthetic items they copy.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "items/item_list.h"
#include "tools/demo-market/market.h"
#include "web/fetch.h"

namespace kestrune {

inline demo::DemoMarket& benchMarket() {
  static demo::DemoMarket* market = [] {
    auto* started = new demo::DemoMarket();
    started->start();
    return started;
  }();
  return *market;
}

// Empties `root` and makes root/home a program home whose endpoints name the market; requests
// then trust its certificate. Returns an error message when the endpoints cannot be written.
inline std::optional<std::string> prepareBenchHome(const std::filesystem::path& root) {
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "home" / "options");
  if (auto error = benchMarket().writeEndpoints(root / "home")) return error;
  configureWebAccess(root / "home");
  return std::nullopt;
}

// Synthetic items 1 to count, as list rows.
inline void appendSyntheticItems(ItemList& list, int count) {
  for (int n = 1; n <= count; ++n) {
    const std::string id = demo::DemoMarket::syntheticItemId(n);
    list.appendRow("宝贝" + id, "", "", id);
  }
}

}  // namespace kestrune
