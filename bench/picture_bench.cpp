// How a whole generation run performs with every picture downloaded: 1000 synthetic items, each
// with 5 main, 6 sale-property and 20 description pictures, served by the demo market on this
// machine, at 0 ms and at 100 ms added to every request, and with round trips that cost time (100
// ms for each answer and for each round trip of setting up a connection: one for TCP, one more
// for TLS). The argument is how many of one item's picture downloads may be under way at once: 1
// (one after the other, each in its stage's turn) or 6. Reports the connections the market
// accepted per item, the wall time
// against the ideal of five workers waiting in parallel (requests x latency / 5), the processor
// time per item of the whole process (the market serves from the same process, and downloads run
// on threads of their own, so no single thread's time tells the cost), and the peak memory. Run
// each case as a process of its own (--benchmark_filter) for a peak that is its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "acquire/generation_controller.h"
#include "acquire/stages/pictures.h"
#include "acquire/windowless_front_end.h"
#include "base/platform_process.h"
#include "bench/bench_market.h"
#include "web/fetch.h"

namespace kestrune {
namespace {

constexpr int kItems = 1000;

void runWithPictures(benchmark::State& state, std::chrono::milliseconds latency,
                     std::chrono::milliseconds connectionDelay = std::chrono::milliseconds(0)) {
  const int atOnce = static_cast<int>(state.range(0));
  const auto root = std::filesystem::temp_directory_path() / "kestrune-picture-bench";
  demo::DemoMarket& market = benchMarket();
  if (auto error = prepareBenchHome(root)) {
    state.SkipWithError(error->c_str());
    return;
  }
  market.setLatency(latency);
  market.setConnectionDelay(connectionDelay);
  setPictureDownloadsAtOnce(atOnce);

  for (auto _ : state) {
    ItemList list;
    appendSyntheticItems(list, kItems);
    SettingsSnapshot settings;
    settings.update([](Settings& s) { s.downloadDescriptionPictures = true; });
    const auto package = root / "package.csv";
    WindowlessFrontEnd frontEnd(package.string());
    GenerationController controller(list, settings, frontEnd, nullptr, root / "home");
    market.clearRequests();
    const double peakBefore = static_cast<double>(peakResidentBytes()) / 1e6;
    const double cpuBefore = processCpuSeconds();

    const auto started = std::chrono::steady_clock::now();
    controller.startGeneration();
    frontEnd.runUntilIdle(controller, std::chrono::hours(1));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(wall);

    const double requests = static_cast<double>(market.requests().size());
    const double pictureRequests = static_cast<double>(market.requestsTo("/img/").size());
    const double ideal = requests * latency.count() / 1000.0 / 5;
    state.counters["items_ok"] = frontEnd.summary() ? frontEnd.summary()->counts.successCount : -1;
    state.counters["requests_per_item"] = requests / kItems;
    state.counters["picture_requests_per_item"] = pictureRequests / kItems;
    double connections = 0;
    for (int port : {market.httpPort(), market.httpsPort(), market.picturesPort()}) {
      connections += market.traffic(port).connections;
    }
    state.counters["connections_per_item"] = connections / kItems;
    state.counters["wall_s"] = wall;
    state.counters["cpu_ms_per_item"] = (processCpuSeconds() - cpuBefore) * 1000 / kItems;
    state.counters["package_MB"] = static_cast<double>(std::filesystem::file_size(package)) / 1e6;
    // The process peak includes the market serving the pictures; peak_before_MB is the peak
    // before the run (program, libraries, market at rest).
    state.counters["peak_MB"] = static_cast<double>(peakResidentBytes()) / 1e6;
    state.counters["peak_before_MB"] = peakBefore;
    if (ideal > 0) {
      state.counters["ideal_s"] = ideal;
      state.counters["wall_over_ideal"] = wall / ideal;
    }
  }
  market.setLatency(std::chrono::milliseconds(0));
  market.setConnectionDelay(std::chrono::milliseconds(0));
  setPictureDownloadsAtOnce(6);
  std::filesystem::remove_all(root);
}

void BM_PicturesFastNetwork(benchmark::State& state) {
  runWithPictures(state, std::chrono::milliseconds(0));
}
void BM_PicturesSlowNetwork(benchmark::State& state) {
  runWithPictures(state, std::chrono::milliseconds(100));
}

void BM_PicturesRoundTrips(benchmark::State& state) {
  runWithPictures(state, std::chrono::milliseconds(100), std::chrono::milliseconds(100));
}

BENCHMARK(BM_PicturesFastNetwork)->Arg(1)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PicturesSlowNetwork)->Arg(1)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PicturesRoundTrips)->Arg(1)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kestrune
