// How much reading one detail page into its offer costs in each layout: a synthetic item of the
// demo market (a page of real size, about 300 KB with its recommendation rows) in the classic,
// component and current layouts, from the text the detail stage holds (UTF-8) to the typed offer.
#include <benchmark/benchmark.h>

#include <string>

#include "acquire/pages/offer_page.h"
#include "base/encoding.h"
#include "tools/demo-market/catalog.h"
#include "tools/demo-market/market.h"

namespace {

using kestrune::demo::DetailLayout;

std::string pageIn(DetailLayout layout) {
  static const kestrune::demo::Catalog catalog(DEMO_MARKET_FIXTURES);
  const auto page = catalog.detailPage(kestrune::demo::DemoMarket::syntheticItemId(7),
                                       {"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3"}, layout);
  if (!page) return {};
  return page->layout == DetailLayout::Classic ? kestrune::GbkToUtf8(page->text) : page->text;
}

void BM_ReadOfferPage(benchmark::State& state) {
  const auto layout = static_cast<DetailLayout>(state.range(0));
  const std::string page = pageIn(layout);
  std::size_t skus = 0;
  for (auto _ : state) {
    const auto offer = kestrune::readOfferPage(page);
    skus = offer ? offer->skus.size() : 0;
    benchmark::DoNotOptimize(skus);
  }
  state.SetLabel(std::string(kestrune::demo::detailLayoutName(layout)));
  state.counters["page_KB"] = static_cast<double>(page.size()) / 1024;
  state.counters["skus"] = static_cast<double>(skus);
}
BENCHMARK(BM_ReadOfferPage)
    ->Arg(static_cast<int>(DetailLayout::Classic))
    ->Arg(static_cast<int>(DetailLayout::Component))
    ->Arg(static_cast<int>(DetailLayout::Current))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
