#include "acquire/generation_controller.h"

#include "acquire/detail_browser.h"

#include "acquire/stages/catalogue_index.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <system_error>

#include "acquire/copy_history.h"
#include "acquire/item_pipeline.h"
#include "acquire/run_items.h"
#include "acquire/run_history.h"
#include "acquire/package_kinds.h"
#include "acquire/row_import_check.h"
#include "acquire/run_journal.h"
#include "acquire/stage_context.h"
#include "acquire/stages/description.h"
#include "web/endpoints.h"
#include "web/request_pacing.h"
#include "base/platform_environment.h"
#include "base/utf8_path.h"
#include "package/package_location.h"
#include "package/record_bytes.h"

namespace kestrune {

struct GenerationController::ActiveRun {
  GenerationRun run;
  RunGate gate;
  Endpoints endpoints;
  // Each target category's catalogue, parsed once for all workers.
  CatalogueIndexes catalogues;
  // The browser that reads the detail pages plain requests cannot; null when the endpoints say
  // never.
  std::unique_ptr<DetailPageBrowser> detailBrowser;
  // The list's items when the run started; item n is items[n - 1].
  std::vector<RunItem> items;
  // The offer ids of the items packaged so far: the rows that leave the list once the package
  // is written.
  std::mutex packagedMutex;
  std::set<std::string, std::less<>> packaged;
  // Workers that have not yet returned; the last one to leave a stopped run reports the stop.
  std::atomic<int> workersLeft{WorkerCount};
  // Whether the run made its picture folder (rather than finding it), so a stop may take it away.
  bool madePictureFolder = false;
  RunningTime runningTime{RunningTime::Clock::now()};
  // The run's journal beside the package (held until the run ends), the items taken from an
  // earlier run's journal (by item number), and whether a journal write has failed.
  std::unique_ptr<RunJournal> journal;
  std::vector<bool> fromJournal;
  int itemsResumed = 0;  // set before the workers start
  std::atomic<bool> journalFailed{false};
  std::string journalFailure;  // why, set by the first worker whose write failed
  // The items that made no row, as they are finished.
  std::mutex failedMutex;
  std::vector<FailedItem> failed;
  // What the import checks found on the items reported so far.
  mutable std::mutex findingsMutex;
  FindingCounts findings;
  // The history of copied items, written item by item; null when it cannot be opened.
  std::unique_ptr<RunHistory> history;
  bool outerIdIsOfferId = false;

  void notePackaged(const std::string& offerId) {
    std::lock_guard lock(packagedMutex);
    packaged.insert(offerId);
  }
  void noteFailed(FailedItem item) {
    std::lock_guard lock(failedMutex);
    failed.push_back(std::move(item));
  }
  std::vector<FailedItem> failedByNumber() {
    std::lock_guard lock(failedMutex);
    std::vector<FailedItem> sorted = failed;
    std::ranges::sort(sorted, {}, &FailedItem::itemNumber);
    return sorted;
  }
  void countFindings(const ItemOutcome& outcome) {
    std::lock_guard lock(findingsMutex);
    findings.count(outcome);
  }
  FindingCounts findingCounts() const {
    std::lock_guard lock(findingsMutex);
    return findings;
  }
};

namespace {

// A failed item's main and sale-property pictures, which no row names: their names are the
// item's own, so they go. Description pictures are named after their address and may be another
// item's as well; they stay, and a later run of the package takes away those no kept item names.
void discardPictures(ItemRecord& record, const std::filesystem::path& pictureFolder) {
  for (const std::filesystem::path& file : record.storedPictureFiles) {
    std::error_code ignored;
    if (file.parent_path() == pictureFolder) std::filesystem::remove(file, ignored);
  }
  record.storedPictureFiles.clear();
  record.picturesStored = 0;
}

// The marketplace's page hosts see no more requests at once than the workers make one each; a
// server that asks for less slows the whole run, and the run's log says so once, and again when
// it is back to speed.
void paceRun(std::weak_ptr<RunGate> weak, const Endpoints& endpoints, LogSink* log) {
  pacing::startRun(
      {endpoints.sourceDetailHost, endpoints.mallDetailHost}, GenerationController::WorkerCount,
      endpoints.sourceSecurityHost, [weak, log](const pacing::PacingEvent& event) {
        const std::shared_ptr<RunGate> gate = weak.lock();
        if (!gate) return;
        std::string line;
        if (event.kind == pacing::PacingEvent::Kind::Recovered) {
          line = "  服务器应答恢复正常，恢复原来的下载速度\r\n";
        } else {
          const std::string why = event.cause.starts_with("HTTP ")
                                      ? "服务器要求放慢（" + event.cause + "）"
                                      : "服务器返回了拦截页面（" + event.cause + "）";
          line = "  " + why + "，暂停 " + std::to_string(event.pause.count()) +
                 " 秒，之后逐个请求放慢下载\r\n";
        }
        gate->unlessStopped([&] { appendLogLine(log, line); });
      });
}

}  // namespace

GenerationController::GenerationController(ItemList& list, SettingsSnapshot& settings,
                                           RunFrontEnd& frontEnd, LogSink* log,
                                           std::filesystem::path home)
    : list_(list), settings_(settings), frontEnd_(frontEnd), log_(log), home_(std::move(home)) {}

GenerationController::~GenerationController() {
  if (auto active = activeRun()) active->gate.stop();
  alive_.reset();
  joinRetiredWorkers();
}

void GenerationController::joinRetiredWorkers() {
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}

std::shared_ptr<GenerationController::ActiveRun> GenerationController::activeRun() const {
  std::lock_guard lock(stateMutex_);
  return active_;
}

RunState GenerationController::state() const {
  std::lock_guard lock(stateMutex_);
  return state_;
}

RunCounts GenerationController::counts() const {
  std::shared_ptr<ActiveRun> latest;
  {
    std::lock_guard lock(stateMutex_);
    latest = latest_;
  }
  if (!latest) return {};
  std::lock_guard lock(latest->run.runLock);
  // While the run goes on only the items finished so far have failed; at its end every item
  // without a row has, those a stop left undone included.
  return {latest->run.totalItems, latest->run.successCount,
          std::max(latest->run.failureCount, latest->run.itemsFailed)};
}

std::optional<RunProgress> GenerationController::progress() const {
  const std::shared_ptr<ActiveRun> active = activeRun();
  if (!active) return std::nullopt;
  RunProgress progress;
  {
    std::lock_guard lock(active->run.runLock);
    progress.totalItems = active->run.totalItems;
    progress.itemsDone = active->run.itemsDone;
    progress.failureCount = active->run.itemsFailed;
  }
  progress.itemsResumed = active->itemsResumed;
  {
    std::lock_guard lock(active->findingsMutex);
    progress.itemsWithFindings = active->findings.itemsWithFindings;
    progress.itemsWithSkusLeftOut = active->findings.itemsWithSkusLeftOut;
  }
  progress.successCount = progress.itemsDone - progress.failureCount;
  progress.paused = active->gate.paused();
  progress.running = active->runningTime.elapsed(RunningTime::Clock::now());
  return progress;
}

void GenerationController::setState(RunState state,
                                    const std::shared_ptr<ActiveRun>& active) {
  {
    std::lock_guard lock(stateMutex_);
    state_ = state;
    active_ = active;
    if (active) latest_ = active;
  }
  frontEnd_.stateChanged(state);
}

void GenerationController::startGeneration() {
  if (state() == RunState::Running) return;
  // Workers of an earlier run have left (a stop abandoned their requests); reap them.
  joinRetiredWorkers();

  if (list_.rowCount() == 0) {
    frontEnd_.runRefused(RunRefusal::EmptyList);
    return;
  }
  // The kind the settings were last loaded or saved with decides both the run and its default
  // file name.
  const OutputKind kind = settings_.outputKind();
  const PackageKind& package = packageKind(kind);

  // An empty box (a failed "更改") gets a default path just as the hint does, rather than a run
  // that would write to no file at all.
  const JournalStart journalStart = journalStartOf(kind);
  // The items copied before are counted whether or not they are left out.
  std::unique_ptr<RunHistory> history = RunHistory::open(home_, log_);
  const bool skipCopied = settings_.current().skipCopiedItems;
  const int copiedBefore = history ? history->copiedCount(list_, kind) : 0;
  if (copiedBefore > 0 && skipCopied && journalStart.offerIds.empty()) {
    history->tellCopied(copiedBefore, skipCopied);
    frontEnd_.runRefused(RunRefusal::AllCopiedBefore);
    return;
  }
  std::string packagePath = frontEnd_.chosenPackagePath();
  if (packagePath.empty()) {
    const std::filesystem::path folder = desktopFolder() / u8"Kestrune生成数据包";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // The same list goes on in the package its unfinished run left there.
    const std::optional<std::string> unfinished = findUnfinishedPackage(folder, journalStart);
    const std::tm now = localTimeOf(std::time(nullptr));
    const std::string listName = list_.name();
    const int itemCount = static_cast<int>(journalStart.offerIds.size());
    packagePath = unfinished ? *unfinished
                             : defaultPackagePath(desktopFolder(), listName, itemCount, package.fileExtension, now);
    // The same list packaged twice a day would otherwise share a package and its picture folder.
    for (int sequence = 2; !unfinished && sequence <= 100; ++sequence) {
      const PackageLocation location = packageLocationOf(packagePath);
      if (!std::filesystem::exists(pathFromUtf8(packagePath), ignored) &&
          !std::filesystem::exists(pathFromUtf8(location.outputFolder + location.packageBaseName),
                                   ignored)) {
        break;
      }
      packagePath = defaultPackagePath(desktopFolder(), listName, itemCount, package.fileExtension, now, sequence);
    }
    frontEnd_.packagePathChosen(packagePath);
  }
  const PackageLocation location = packageLocationOf(packagePath);

  frontEnd_.signInWanted();

  if (list_.rowCount() > MaxItems) {
    frontEnd_.runRefused(RunRefusal::TooManyItems);
    return;
  }

  std::expected<JournalOpening, JournalRefusal> opening = openRunJournal(
      location.packagePath, pathFromUtf8(location.outputFolder + location.packageBaseName),
      journalStart, [this](const UnfinishedRun& found) { return frontEnd_.unfinishedRunFound(found); },
      log_);
  if (!opening) {
    if (opening.error() == JournalRefusal::HeldElsewhere) frontEnd_.runRefused(RunRefusal::PackageInUse);
    if (opening.error() == JournalRefusal::Unwritable) frontEnd_.runRefused(RunRefusal::JournalUnwritable);
    return;
  }

  if (history) history->tellCopied(copiedBefore, skipCopied);
  if (history && skipCopied) history->leaveOutCopied(list_, kind);

  // The run shows its progress as the selection: it starts from none.
  list_.setSelection({});
  list_.removeRowsWithoutId();
  std::vector<RunItem> items = runItemsOf(list_);
  const int rowCount = static_cast<int>(items.size());
  appendLogLine(log_, "  去除空ID宝贝【实际宝贝数量为" + std::to_string(rowCount) + "  个宝贝】\r\n");
  frontEnd_.listRowsRemoved();

  auto active = std::make_shared<ActiveRun>();
  active->run.packagePath = location.packagePath;
  active->run.outputFolder = location.outputFolder;
  active->run.packageBaseName = location.packageBaseName;
  active->run.outputKind = kind;
  active->run.totalItems = rowCount;
  active->items = std::move(items);
  active->endpoints = loadEndpoints(home_);
  if (active->endpoints.detailPages != DetailPagesThroughBrowser::Never) {
    // The front end is asked from a worker; the run's stop ends its wait.
    RunFrontEnd* frontEnd = &frontEnd_;
    const std::stop_token stop = active->gate.cancelToken();
    active->detailBrowser = std::make_unique<DetailPageBrowser>(
        home_, active->endpoints, log_,
        [frontEnd, stop](const std::string& url) { return frontEnd->detailPageSecurityCheckMet(url, stop); });
  }
  {
    std::error_code ignored;
    active->madePictureFolder = std::filesystem::create_directories(active->run.pictureFolder(), ignored);
  }
  active->journal = std::move(opening->journal);
  active->history = std::move(history);
  active->outerIdIsOfferId = settings_.current().outerIdIsOfferId;
  takeFinishedItems(*active, opening->kept);

  paceRun(std::shared_ptr<RunGate>(active, &active->gate), active->endpoints, log_);
  setState(RunState::Running, active);
  for (int workerNumber = 1; workerNumber <= WorkerCount; ++workerNumber) {
    workers_.emplace_back(&GenerationController::workerMain, this, active, workerNumber);
  }
}

void GenerationController::togglePause() {
  const std::shared_ptr<ActiveRun> active = activeRun();
  pauseHeld_ = !pauseHeld_;
  if (active) {
    if (pauseHeld_) {
      active->gate.pause();
      active->runningTime.pause(RunningTime::Clock::now());
      appendLogLine(log_, "  下载已暂停，正在进行的请求完成后各线程停住\r\n");
    } else {
      active->gate.resume();
      active->runningTime.resume(RunningTime::Clock::now());
      appendLogLine(log_, "  下载继续\r\n");
    }
  }
  frontEnd_.pauseChanged(pauseHeld_);
}

void GenerationController::stopGeneration() {
  const std::shared_ptr<ActiveRun> active = activeRun();
  if (!active) return;
  // Once the package has been written the run completes on its own.
  if (!active->gate.stop()) return;
  // The workers leave by themselves within moments; the last to leave reports the stop, and they
  // are joined at the next start.
  setState(RunState::Stopped, nullptr);
}

void GenerationController::workerLeft(const std::shared_ptr<ActiveRun>& active) {
  if (--active->workersLeft != 0 || !active->gate.stopped()) return;
  std::weak_ptr<int> alive = alive_;
  frontEnd_.postToUi([this, alive, active] {
    if (alive.expired()) return;
    completeStopOnUi(active);
  });
}

void GenerationController::completeStopOnUi(const std::shared_ptr<ActiveRun>& active) {
  const GenerationRun& run = active->run;
  // Pictures already stored stay; a folder the run made and left empty goes with it.
  if (active->madePictureFolder) {
    std::error_code ignored;
    if (std::filesystem::is_empty(run.pictureFolder(), ignored) && !ignored) {
      std::filesystem::remove(run.pictureFolder(), ignored);
    }
  }
  appendLogLine(log_, "  已停止下载，数据包没有生成：" + run.packagePath + "\r\n",
                LogLineKind::Outcome);
  RunSummary summary;
  {
    std::lock_guard lock(active->run.runLock);
    summary.counts = {run.totalItems, run.successCount, run.totalItems - run.successCount};
  }
  summary.packagePath = run.packagePath;
  summary.failureReason = active->journalFailure;
  summary.findings = active->findingCounts();
  // The journal stays beside the package and is let go, so that a later run of the same list goes
  // on from it.
  summary.itemsKept = active->journal->itemsRecorded();
  active->journal.reset();
  if (summary.itemsKept > 0) {
    appendLogLine(log_, "  已完成的 " + std::to_string(summary.itemsKept) + "/" +
                            std::to_string(run.totalItems) +
                            " 个宝贝已记下，用同一列表再次生成这个数据包时可接着生成\r\n",
                  LogLineKind::Outcome);
  }
  // The rows packaged before the stop are selected; no package holds them, and a later "删除"
  // must not take them for done.
  list_.setSelection({});
  frontEnd_.runStopped(summary);
  // A run started since the stop owns the state now.
  if (state() == RunState::Stopped) setState(RunState::Idle, nullptr);
}

std::optional<FoundUnfinishedRun> GenerationController::findUnfinishedRun(const std::string& lastPackagePath) const {
  const JournalStart start = journalStartOf(settings_.outputKind());
  if (start.offerIds.empty()) return std::nullopt;
  std::vector<std::string> packages;
  if (!lastPackagePath.empty()) packages.push_back(lastPackagePath);
  if (auto inDefaultFolder = findUnfinishedPackage(desktopFolder() / u8"Kestrune生成数据包", start)) {
    packages.push_back(std::move(*inDefaultFolder));
  }
  for (const std::string& package : packages) {
    const PackageLocation location = packageLocationOf(package);
    if (auto found = unfinishedRunOf(package, pathFromUtf8(location.outputFolder + location.packageBaseName), start)) {
      return FoundUnfinishedRun{package, *found};
    }
  }
  return std::nullopt;
}

JournalStart GenerationController::journalStartOf(OutputKind kind) const {
  JournalStart start;
  start.kind = kind;
  start.rowSettings = rowSettingsOf(settings_.current());
  // The rows that stay once those without an id, and those copied before when they are to be
  // left out, are removed.
  const std::set<std::string> leftOut =
      settings_.current().skipCopiedItems ? RunHistory::copiedInList(home_, list_, kind) : std::set<std::string>{};
  for (int row = 0; row < list_.rowCount(); ++row) {
    std::string id = list_.rowText(row, IdColumn);
    if (!id.empty() && !leftOut.contains(id)) start.offerIds.push_back(std::move(id));
  }
  return start;
}

void GenerationController::takeFinishedItems(ActiveRun& active,
                                             const std::vector<JournalItem>& finished) {
  GenerationRun& run = active.run;
  active.fromJournal.assign(static_cast<std::size_t>(run.totalItems) + 1, false);
  for (const JournalItem& item : finished) {
    // The journal's items are those of a run started with the same list.
    const RunItem& listed = active.items[static_cast<std::size_t>(item.itemNumber - 1)];
    active.fromJournal[static_cast<std::size_t>(item.itemNumber)] = true;
    if (item.packaged) {
      run.appendFinished(item.record);
      active.notePackaged(listed.offerId);
      list_.markOfferDone(listed.offerId);
    } else {
      active.noteFailed({item.itemNumber, item.offerId, listed.name, item.failureReason});
    }
    run.countItemDone(item.packaged);
    // Reported as the run that finished the item reported it; only the time it took is not kept.
    std::optional<ItemRecord> record;
    if (item.packaged) record = recordFromBytes(item.record);
    reportItemDone(active, {item.itemNumber, item.offerId, listed.name, listed.address, item.packaged,
                            item.failureReason, static_cast<int>(item.pictures.size()),
                            record ? record->missingMainPictures() : std::vector<std::string>{}, 0,
                            record ? record->skusLeftOut : 0, item.findings});
  }
  if (finished.empty()) return;
  active.itemsResumed = static_cast<int>(finished.size());
  appendLogLine(log_, "  接着上次的生成：" + std::to_string(finished.size()) + "/" +
                          std::to_string(run.totalItems) +
                          " 个宝贝取自上次的运行记录，不再下载\r\n",
                LogLineKind::Outcome);
  frontEnd_.itemsResumed(static_cast<int>(finished.size()), run.totalItems);
}

void GenerationController::reportItemDone(ActiveRun& active, const ItemOutcome& outcome) {
  active.countFindings(outcome);
  frontEnd_.itemDone(outcome);
}

bool GenerationController::recordInJournal(const std::shared_ptr<ActiveRun>& active,
                                           const JournalItem& item) {
  const std::expected<void, std::string> recorded = active->journal->recordItem(item);
  if (recorded) return true;
  // An item that is not on disk would be lost to a later run: the run stops rather than go on
  // without its journal. The first worker to fail tells.
  if (active->journalFailed.exchange(true)) return false;
  active->journalFailure =
      "运行记录写入失败：" + pathText(active->journal->path()) + "（" + recorded.error() + "）";
  appendLogLine(log_, "  " + active->journalFailure + "，生成已停止\r\n", LogLineKind::Outcome);
  // As "停止" does; the state changes on the UI thread, before the stop's completion, which the
  // last worker to leave posts after this.
  if (active->gate.stop()) {
    std::weak_ptr<int> alive = alive_;
    frontEnd_.postToUi([this, alive, active] {
      if (alive.expired() || activeRun() != active) return;
      setState(RunState::Stopped, nullptr);
    });
  }
  return false;
}

StageContext GenerationController::stageContext(ActiveRun& active, int workerNumber) {
  StageContext context;
  context.workerNumber = workerNumber;
  context.run = &active.run;
  context.totalItems = active.run.totalItems;
  context.outputKind = active.run.outputKind;
  context.endpoints = &active.endpoints;
  context.settings = &settings_;
  context.home = home_;
  context.pictureFolder = active.run.pictureFolder();
  context.cacheLock = &cacheLock_;
  context.catalogues = &active.catalogues;
  context.detailBrowser = active.detailBrowser.get();
  context.logSink = log_;
  context.gate = &active.gate;
  context.cancel = active.gate.cancelToken();
  return context;
}

void GenerationController::workerMain(std::shared_ptr<ActiveRun> active, int workerNumber) {
  runWorker(active, workerNumber);
  workerLeft(active);
}

void GenerationController::runWorker(const std::shared_ptr<ActiveRun>& active, int workerNumber) {
  GenerationRun& run = active->run;
  const StageContext context = stageContext(*active, workerNumber);

  ItemRecord record;
  int lastItem = 0;
  const std::string total = std::to_string(run.totalItems);
  while (context.proceed()) {
    const std::optional<std::int32_t> itemNumber = run.takeNextItem();
    if (!itemNumber) break;
    if (active->fromJournal[static_cast<std::size_t>(*itemNumber)]) continue;
    lastItem = *itemNumber;
    const auto taken = std::chrono::steady_clock::now();
    const RunItem& item = active->items[static_cast<std::size_t>(*itemNumber - 1)];
    record.clear();
    record.itemNumber = *itemNumber;
    record.offerId = item.offerId;
    record.listName = item.name;
    if (active->outerIdIsOfferId) record.outerId = record.offerId;
    const std::string& address = item.address;
    const std::string position = std::to_string(*itemNumber) + "/" + total;
    context.log("线程：" + std::to_string(workerNumber) + "  开始下载 第：" + position +
                " 个宝贝:" + record.listName + "\r\n");

    if (!runItemStages(record, context)) return;
    std::vector<ImportFinding> findings = checkRowForImport(record, context);
    const bool packaged = record.importable();
    if (!packaged) {
      if (record.failureReason.empty()) record.fail("宝贝页面上没有标题");
      discardPictures(record, context.pictureFolder);
    }
    // The history first: an item the journal holds is in the history too, and an item done again
    // after a kill replaces its own entry.
    if (active->history) active->history->recordItem(record, address, run.outputKind, run.packagePath);
    // The item counts as done only once the journal holds it on disk.
    const JournalItem journalled = journalItemOf(record, context.pictureFolder, findings);
    if (!recordInJournal(active, journalled)) return;
    if (packaged) {
      if (!active->gate.unlessStopped([&] {
            run.appendFinished(journalled.record);
            active->notePackaged(record.offerId);
            list_.markOfferDone(record.offerId);
          })) {
        return;
      }
    }
    if (!packaged) active->noteFailed({*itemNumber, record.offerId, record.listName, record.failureReason});
    run.countItemDone(packaged);
    reportItemDone(*active, {*itemNumber, record.offerId, record.listName, address, packaged, record.failureReason,
                             record.picturesStored, record.missingMainPictures(),
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - taken).count(),
                             record.skusLeftOut, std::move(findings)});
    if (packaged) {
      context.log(" 线程：" + std::to_string(workerNumber) + " 第：" + position +
                  " 个宝贝 下载完成！\r\n");
    } else {
      context.log(" 线程：" + std::to_string(workerNumber) + " 第：" + position +
                  " 个宝贝 下载失败！名称：" + record.listName + " ID：" + record.offerId +
                  " 原因：" + record.failureReason + "\r\n",
                  LogLineKind::Outcome);
    }
  }
  if (active->gate.stopped()) return;

  bool last = false;
  {
    std::lock_guard lock(run.runLock);
    last = ++run.finishedWorkers == WorkerCount;
  }
  if (last) finishRun(active, workerNumber, lastItem);
}

void GenerationController::finishRun(const std::shared_ptr<ActiveRun>& active, int workerNumber,
                                      int lastItem) {
  GenerationRun& run = active->run;
  const StageContext context = stageContext(*active, workerNumber);

  {
    std::lock_guard lock(run.runLock);
    run.failureCount = run.totalItems - run.successCount;
  }
  handleDescriptionLinks(run.finished, context);
  context.log(" 线程：" + std::to_string(workerNumber) + " 第：" + std::to_string(lastItem) + "/" +
              std::to_string(run.totalItems) + " 个宝贝 下载完成！成功： " +
              std::to_string(run.successCount) + " 失败：" + std::to_string(run.failureCount) +
              " 正在写文件...\r\n",
              LogLineKind::Outcome);

  std::expected<void, std::string> outcome;
  const PackageKind& package = packageKind(run.outputKind);
  const PackageRows rows{run.finished.size(),
                         [&](std::size_t index) { return package.buildRow(run.finished.record(index)); }};
  if (!active->gate.commit([&] { outcome = package.writePackage(pathFromUtf8(run.packagePath), rows); })) {
    return;
  }
  const bool written = outcome.has_value();
  const std::string reason = written ? std::string() : outcome.error();
  if (written) {
    appendLogLine(log_, " 文件写成功！\r\n", LogLineKind::Outcome);
    appendLogLine(log_, " 数据包存放位置" + run.packagePath + "\r\n", LogLineKind::Outcome);
    if (active->history) active->history->packageWritten(run.packagePath);
    // The package holds everything now; a journal left behind would only offer it again.
    if (const auto removed = active->journal->remove(); !removed) {
      appendLogLine(log_, " 运行记录无法删除：" + pathText(active->journal->path()) + "（" +
                              removed.error() + "）\r\n",
                    LogLineKind::Outcome);
    }
  } else {
    appendLogLine(log_, " 文件写入失败：" + run.packagePath + "（" + reason + "）\r\n",
                  LogLineKind::Outcome);
  }
  // The last lines name every item the package lacks, so that none passes for copied.
  const std::vector<FailedItem> failed = active->failedByNumber();
  if (!failed.empty()) {
    appendLogLine(log_, " 没有放进数据包的宝贝 " + std::to_string(failed.size()) +
                            " 个（留在列表中，可再次生成）：\r\n",
                  LogLineKind::Outcome);
    for (const FailedItem& item : failed) {
      appendLogLine(log_, "  第 " + std::to_string(item.itemNumber) + " 个宝贝 " + item.listName +
                              " ID：" + item.offerId + " 原因：" + item.reason + "\r\n",
                    LogLineKind::Outcome);
    }
  }
  // Every worker has left; a package that could not be written keeps its journal for a later run.
  active->journal.reset();

  std::weak_ptr<int> alive = alive_;
  frontEnd_.postToUi([this, alive, active, written, reason] {
    if (alive.expired()) return;
    completeOnUi(active, written, reason);
  });
}

void GenerationController::completeOnUi(const std::shared_ptr<ActiveRun>& active, bool written,
                                        const std::string& reason) {
  const GenerationRun& run = active->run;
  RunSummary summary;
  summary.counts = {run.totalItems, run.successCount, run.failureCount};
  summary.failedItems = active->failedByNumber();
  summary.packagePath = run.packagePath;
  summary.written = written;
  summary.failureReason = reason;
  summary.findings = active->findingCounts();
  // When the package was not written the list keeps every row, so the same items can be
  // packaged again.
  if (written) {
    {
      std::lock_guard lock(active->packagedMutex);
      list_.removeRowsWithIds(active->packaged);
    }
    frontEnd_.listRowsRemoved();
  } else {
    list_.setSelection({});
  }
  frontEnd_.runFinished(summary);
  setState(RunState::Idle, nullptr);
}

}  // namespace kestrune
