// How long the per-item category work takes that needs no network: the name lookup in a category
// table of the deployment's size (about 374 KB, 21,311 lines) for an id near its end, and a fresh
// catalogue read from the cache (a 300 KB file), which every item of a category repeats.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "acquire/stages/category_mapping.h"
#include "base/encoding.h"
#include "base/program_home.h"

namespace {

const std::string& deploymentSizedTable() {
  static const std::string table = [] {
    std::string text;
    for (int line = 0; line < 21311; ++line) {
      if (!text.empty()) text += "\r\n";
      text += std::to_string(line % 5 == 0 ? 2000 + line % 1072 : 120000000 + line) + "," +
              (line % 2 == 0 ? "宠物及园艺用品" : "狗狗及用品");
    }
    return kestrune::Utf8ToGbk(text);
  }();
  return table;
}

void CategoryNameNearTheEnd(benchmark::State& state) {
  const std::string& table = deploymentSizedTable();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrune::categoryNameIn(table, "120021309"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table.size()));
}
BENCHMARK(CategoryNameNearTheEnd);

void FreshCatalogueFromTheCache(benchmark::State& state) {
  const auto home = std::filesystem::temp_directory_path() / "kestrune-catalogue-bench";
  std::filesystem::create_directories(kestrune::optionsFolder(home));
  std::string catalogue = "{\"item_props\":[";
  while (catalogue.size() < 300'000) {
    catalogue += "{\"name_alias\":\"红色\",\"pid\":1627207,\"prop_name\":\"颜色分类\",\"sort_order\":2,"
                 "\"status\":\"normal\",\"vid\":28326},\n";
  }
  std::ofstream(kestrune::optionsFolder(home) / "50000671.txt", std::ios::binary) << catalogue;
  kestrune::Endpoints endpoints;
  std::mutex cacheLock;
  kestrune::StageContext context;
  context.endpoints = &endpoints;
  context.home = home;
  context.cacheLock = &cacheLock;
  kestrune::ItemRecord record;
  for (auto _ : state) {
    record.targetCategoryId = "50000671";
    kestrune::loadPropertyCatalogue(record, context);
    benchmark::DoNotOptimize(record.propertyCatalogue.size());
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(FreshCatalogueFromTheCache);

}  // namespace
