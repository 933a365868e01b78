// What the history of copied items costs: one finished item written (its page's snapshot taken,
// one transaction waited for on the disk) in time and processor time per item, next to a whole
// 1000-item run of synthetic items from the demo market; and a check of 1000 copied items at
// 100 ms a page, against the time the page hosts' five-at-once limit allows (1000 x 0.1 s / 5).
// The history lies in the temporary folder: point TMPDIR at a real disk to see the disk's wait.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "acquire/generation_controller.h"
#include "acquire/pages/offer_page.h"
#include "acquire/run_history.h"
#include "acquire/supplier_check.h"
#include "acquire/windowless_front_end.h"
#include "base/encoding.h"
#include "bench/bench_market.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

double processorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// A synthetic item as a worker holds it when it is done: its whole page (about 300 KB) read.
ItemRecord sampleRecord() {
  FetchOptions page;
  page.url = benchMarket().secureBaseUrl() + "/offer/" + demo::DemoMarket::syntheticItemId(1) + ".html";
  ItemRecord record;
  record.offerId = demo::DemoMarket::syntheticItemId(1);
  record.title = "样品";
  record.pageText = GbkToUtf8(FetchTimed(page).body);
  record.offer = readClassicPage(record.pageText);
  return record;
}

struct HistoryCost {
  double seconds = 0;    // per item
  double processor = 0;  // per item
  double snapshot = 0;   // per item, the snapshot alone
};

HistoryCost measureHistory(const fs::path& home, const ItemRecord& sample, int items) {
  fs::create_directories(home);
  auto history = RunHistory::open(home, nullptr);
  if (!history) return {};
  HistoryCost cost;
  auto started = std::chrono::steady_clock::now();
  double processor = processorSeconds();
  for (int i = 0; i < items; ++i) {
    ItemRecord record = sample;
    record.offerId = std::to_string(990000000000LL + i);
    history->recordItem(record, "https://example/offer/" + record.offerId + ".html", OutputKind::TaobaoAssistant,
                        (home / "pkg.csv").string());
  }
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / items;
  cost.processor = (processorSeconds() - processor) / items;
  started = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(snapshotOfOffer(sample.offer));
  cost.snapshot = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 50;
  return cost;
}

void BM_HistoryPerItem(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / "kestrune-history-bench";
  if (auto error = prepareBenchHome(root)) {
    state.SkipWithError(error->c_str());
    return;
  }
  const ItemRecord sample = sampleRecord();
  for (auto _ : state) {
    fs::remove_all(root / "history");
    const HistoryCost cost = measureHistory(root / "history", sample, 1000);
    state.SetIterationTime(cost.seconds * 1000);
    state.counters["us_per_item"] = cost.seconds * 1e6;
    state.counters["cpu_us_per_item"] = cost.processor * 1e6;
    state.counters["snapshot_us"] = cost.snapshot * 1e6;
  }
  fs::remove_all(root);
}
BENCHMARK(BM_HistoryPerItem)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A whole run of 1000 synthetic items (each written into the history) and the history's own
// processor time for as many items, measured right after: its share of the run's processor time.
void BM_RunAndItsHistory(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const fs::path root = fs::temp_directory_path() / "kestrune-history-run-bench";
  if (auto error = prepareBenchHome(root)) {
    state.SkipWithError(error->c_str());
    return;
  }
  const ItemRecord sample = sampleRecord();
  for (auto _ : state) {
    ItemList list;
    appendSyntheticItems(list, items);
    SettingsSnapshot settings;
    WindowlessFrontEnd frontEnd((root / "package.csv").string());
    GenerationController controller(list, settings, frontEnd, nullptr, root / "home");
    const auto started = std::chrono::steady_clock::now();
    const double processor = processorSeconds();
    controller.startGeneration();
    frontEnd.runUntilIdle(controller, std::chrono::minutes(30));
    const double runProcessor = processorSeconds() - processor;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(wall);

    const HistoryCost history = measureHistory(root / "history", sample, items);
    state.counters["items_ok"] = frontEnd.summary() ? frontEnd.summary()->counts.successCount : -1;
    state.counters["run_cpu_ms_per_item"] = runProcessor / items * 1e3;
    state.counters["history_cpu_ms_per_item"] = history.processor * 1e3;
    state.counters["history_ms_per_item"] = history.seconds * 1e3;
    state.counters["history_cpu_share_pct"] = 100 * history.processor / (runProcessor / items);
  }
  fs::remove_all(root);
}
BENCHMARK(BM_RunAndItsHistory)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A check of 1000 copied items whose pages each take 100 ms to answer: the five pages at once the
// page hosts allow should be the only limit, so the check takes about 1000 x 0.1 s / 5 = 20 s.
void BM_CheckAtLatency(benchmark::State& state) {
  constexpr int Items = 1000;
  constexpr double Latency = 0.1;
  const fs::path root = fs::temp_directory_path() / "kestrune-check-bench";
  if (auto error = prepareBenchHome(root)) {
    state.SkipWithError(error->c_str());
    return;
  }
  std::vector<CopiedItem> copies;
  for (int n = 1; n <= Items; ++n) {
    CopiedItem copied;
    copied.offerId = demo::DemoMarket::syntheticItemId(n);
    copies.push_back(copied);
  }
  benchMarket().setLatency(std::chrono::milliseconds(static_cast<int>(Latency * 1000)));
  for (auto _ : state) {
    benchMarket().clearRequests();
    const auto started = std::chrono::steady_clock::now();
    const std::vector<ItemCheck> checks = checkSuppliers(copies, root / "home", {});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(wall);
    int read = 0;
    for (const ItemCheck& check : checks) read += check.verdict != CheckVerdict::Unreadable;
    const double bound = Items * Latency / GenerationController::WorkerCount;
    state.counters["pages_read"] = read;
    state.counters["seconds"] = wall;
    state.counters["five_at_once_bound_s"] = bound;
    state.counters["over_bound_pct"] = 100 * (wall - bound) / bound;
    state.counters["peak_at_once"] = benchMarket().traffic(benchMarket().httpsPort()).peakRequestsAtOnce;
  }
  benchMarket().setLatency(std::chrono::milliseconds(0));
  fs::remove_all(root);
}
BENCHMARK(BM_CheckAtLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kestrune
