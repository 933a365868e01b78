// What the run journal costs: one finished item put into the journal (its entry built from the
// record, with the sizes of its picture files, appended and waited for on the disk), in time and
// bytes per item, and the same next to a whole run of synthetic items from the demo market on
// this machine (no added latency: the harshest case, a real marketplace takes far longer per
// item), as the share of a worker's time per item that the journal takes. The journal lies
// beside the package, in the temporary folder here: on a RAM-backed /tmp the wait for the disk
// costs nothing, so point TMPDIR at a real disk to see it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "acquire/generation_controller.h"
#include "acquire/run_journal.h"
#include "acquire/windowless_front_end.h"
#include "bench/bench_market.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// An item as a synthetic one comes out of a run: a record with a description of about 26 KB,
// eleven picture files and a finding of the import checks.
struct SampleItem {
  ItemRecord record;
  std::vector<ImportFinding> findings;
};

SampleItem sampleItem(const fs::path& pictureFolder) {
  SampleItem item;
  item.record.itemNumber = 1;
  item.record.offerId = "990000000001";
  item.record.title = "样品";
  for (int i = 0; i < 11; ++i) {
    const fs::path file = pictureFolder / ("0123456789abcdef0123456789abcd" + std::to_string(10 + i) + ".tbi");
    std::ofstream(file, std::ios::binary) << std::string(20000, 'p');
    item.record.storedPictureFiles.push_back(file);
  }
  item.record.description.assign(26000, 'r');
  item.findings = {{"description-picture-missing", "描述里的图片不在数据包里：样品/0123456789abcdef.jpg",
                    FindingSeverity::Warning}};
  return item;
}

// Seconds per item of putting items into a journal, and the bytes each adds.
struct JournalCost {
  double seconds = 0;
  double bytes = 0;
};

JournalCost measureJournal(const fs::path& root, int items) {
  fs::create_directories(root / "pkg");
  const SampleItem sample = sampleItem(root / "pkg");
  const std::string package = (root / "pkg.csv").string();
  JournalStart start;
  for (int i = 0; i < items; ++i) start.offerIds.push_back(std::to_string(990000000000LL + i));
  auto opening = openRunJournal(package, root / "pkg", start,
                                [](const UnfinishedRun&) { return ResumeChoice::Restart; }, nullptr);
  if (!opening) return {};
  const auto before = fs::file_size(journalPathOf(package));
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < items; ++i) {
    ItemRecord record = sample.record;
    record.itemNumber = i + 1;
    benchmark::DoNotOptimize(opening->journal->recordItem(journalItemOf(record, root / "pkg", sample.findings)));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto after = fs::file_size(journalPathOf(package));
  (void)opening->journal->remove();
  return {seconds / items, static_cast<double>(after - before) / items};
}

void BM_JournalPerItem(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / "kestrune-journal-bench";
  fs::remove_all(root);
  for (auto _ : state) {
    const JournalCost cost = measureJournal(root, 200);
    state.SetIterationTime(cost.seconds);
    state.counters["us_per_item"] = cost.seconds * 1e6;
    state.counters["bytes_per_item"] = cost.bytes;
  }
  fs::remove_all(root);
}
BENCHMARK(BM_JournalPerItem)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A whole run of 200 synthetic items (the journal writes every one of them) next to the journal's
// own cost per item measured in the same folder right after. Each of the five workers spends
// WorkerCount x run_ms_per_item on an item, and waits for the journal once per item: the share is
// that wait against the worker's time per item. The writes of the five never overlap, so the
// disk is busy with them for journal_ms_per_item / run_ms_per_item of the run, which a worker
// feels only when two finish at the same moment.
void BM_RunAndItsJournal(benchmark::State& state) {
  constexpr int Items = 200;
  const fs::path root = fs::temp_directory_path() / "kestrune-journal-run-bench";
  if (auto error = prepareBenchHome(root)) {
    state.SkipWithError(error->c_str());
    return;
  }
  for (auto _ : state) {
    ItemList list;
    appendSyntheticItems(list, Items);
    SettingsSnapshot settings;
    const fs::path package = root / "package.csv";
    WindowlessFrontEnd frontEnd(package.string());
    GenerationController controller(list, settings, frontEnd, nullptr, root / "home");
    const auto started = std::chrono::steady_clock::now();
    controller.startGeneration();
    frontEnd.runUntilIdle(controller, std::chrono::minutes(10));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(wall);

    const JournalCost journal = measureJournal(root / "journal", Items);
    // Five workers share the run's time; the journal's writes are one after the other.
    const double runPerItem = wall / Items;
    state.counters["items_ok"] = frontEnd.summary() ? frontEnd.summary()->counts.successCount : -1;
    state.counters["run_ms_per_item"] = runPerItem * 1e3;
    state.counters["journal_ms_per_item"] = journal.seconds * 1e3;
    state.counters["journal_bytes_per_item"] = journal.bytes;
    state.counters["journal_share_pct"] =
        100 * journal.seconds / (runPerItem * GenerationController::WorkerCount);
    state.counters["journal_disk_busy_pct"] = 100 * journal.seconds / runPerItem;
  }
  fs::remove_all(root);
}
BENCHMARK(BM_RunAndItsJournal)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kestrune
