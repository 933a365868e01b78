// What the Business Assistant stages cost per item on a page of real size (a synthetic offer of
// the demo market, about 300 KB with twenty SKUs): the attribute passes, whose form request and
// level requests go to the demo market over HTTPS on this machine, and the price and SKU texts,
// which need no network. Both run once per item on a worker.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "acquire/stages/business_offer.h"
#include "acquire/stages/detail_page.h"
#include "base/operation_log.h"
#include "base/program_home.h"
#include "tools/demo-market/market.h"
#include "web/endpoints.h"
#include "web/fetch.h"

namespace kestrune {
namespace {

struct BusinessSetup {
  demo::DemoMarket market;
  std::filesystem::path home = std::filesystem::temp_directory_path() / "kestrune-business-bench";
  Endpoints endpoints;
  MemoryLogSink log;
  StageContext context;
  ItemRecord page;  // a synthetic item with its detail page read

  BusinessSetup() {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(optionsFolder(home));
    market.start();
    market.writeEndpoints(home);
    configureWebAccess(home);
    endpoints = loadEndpoints(home);
    context.workerNumber = 1;
    context.totalItems = 1;
    context.endpoints = &endpoints;
    context.home = home;
    context.logSink = &log;
    page.itemNumber = 1;
    page.offerId = demo::DemoMarket::syntheticItemId(7);
    readDetailPage(page, context);
  }
};

BusinessSetup& setup() {
  static BusinessSetup* shared = new BusinessSetup();
  return *shared;
}

void BusinessAttributesPerItem(benchmark::State& state) {
  BusinessSetup& s = setup();
  for (auto _ : state) {
    ItemRecord record = s.page;
    readBusinessAttributes(record, s.context);
    benchmark::DoNotOptimize(record.offerAttributes);
  }
  state.counters["page_KB"] = static_cast<double>(s.page.pageText.size()) / 1024;
}
BENCHMARK(BusinessAttributesPerItem)->Unit(benchmark::kMillisecond);

void BusinessPricesPerItem(benchmark::State& state) {
  BusinessSetup& s = setup();
  ItemRecord attributes = s.page;
  readBusinessAttributes(attributes, s.context);
  for (auto _ : state) {
    ItemRecord record = attributes;
    readBusinessPrices(record);
    benchmark::DoNotOptimize(record.skuMapJson);
  }
}
BENCHMARK(BusinessPricesPerItem)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune
