// Turns the queued items of the item list into one import package: checks the list, fixes the
// package path and picture folder, runs five workers over the items, lets the user pause, resume
// or stop them, and, when the last worker is done, writes the package, removes the packaged rows
// and reports the counts. What happens is reported to the front end as RunFrontEnd events.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acquire/generation_run.h"
#include "acquire/run_events.h"
#include "acquire/run_journal.h"
#include "acquire/run_progress.h"
#include "acquire/settings.h"
#include "acquire/stage_context.h"
#include "items/item_list.h"
#include "base/operation_log.h"

namespace kestrune {

// An unfinished run found before any run starts: the package it was making and how far it came.
struct FoundUnfinishedRun {
  std::string packagePath;
  UnfinishedRun progress;
};

class GenerationController {
 public:
  static constexpr int WorkerCount = 5;
  static constexpr int MaxItems = 1000;

  // `home` is the program home: its endpoints file names the hosts, its options folder holds the
  // catalogue cache.
  GenerationController(ItemList& list, SettingsSnapshot& settings, RunFrontEnd& frontEnd,
                       LogSink* log, std::filesystem::path home);
  // Stops a run still going and waits for its workers.
  ~GenerationController();
  GenerationController(const GenerationController&) = delete;
  GenerationController& operator=(const GenerationController&) = delete;

  // The "生成数据包", pause and "停止" buttons; UI thread.
  void startGeneration();
  void togglePause();
  void stopGeneration();

  RunState state() const;
  // The counts of the latest run as they stand (all 0 before the first run).
  RunCounts counts() const;
  // How far the run going on has come; nullopt when none is going on (a stopped run's workers
  // may still be leaving). Cheap enough to ask a few times a second from any thread.
  std::optional<RunProgress> progress() const;
  // Whether the pause button is held down. It stays so across runs until pressed again, and a
  // run started while it is down still runs.
  bool pauseHeld() const { return pauseHeld_; }
  // An unfinished earlier run of the list as it stands, with the settings as they stand, that a
  // run started now would go on from: the one of `lastPackagePath` (the package of the front
  // end's last run, when it knows one) or one in the default package folder. UI thread, no run
  // going on.
  std::optional<FoundUnfinishedRun> findUnfinishedRun(const std::string& lastPackagePath) const;
  // Guards the catalogue cache for as long as the program runs.
  std::mutex& cacheLock() { return cacheLock_; }

 private:
  struct ActiveRun;

  void workerMain(std::shared_ptr<ActiveRun> active, int workerNumber);
  void runWorker(const std::shared_ptr<ActiveRun>& active, int workerNumber);
  void workerLeft(const std::shared_ptr<ActiveRun>& active);
  void completeStopOnUi(const std::shared_ptr<ActiveRun>& active);
  void finishRun(const std::shared_ptr<ActiveRun>& active, int workerNumber, int lastItem);
  void completeOnUi(const std::shared_ptr<ActiveRun>& active, bool written,
                    const std::string& reason);
  StageContext stageContext(ActiveRun& active, int workerNumber);
  // What the run starting now is started with, as its journal keeps it.
  JournalStart journalStartOf(OutputKind kind) const;
  // Counts the items an earlier run finished as done, with their rows, before the workers start.
  void takeFinishedItems(ActiveRun& active, const std::vector<JournalItem>& finished);
  // Tells the front end an item is finished and counts what the import checks found on it; any
  // thread.
  void reportItemDone(ActiveRun& active, const ItemOutcome& outcome);
  // Puts a finished item into the journal; false (and the run stops) when it cannot be written.
  bool recordInJournal(const std::shared_ptr<ActiveRun>& active, const JournalItem& item);
  std::shared_ptr<ActiveRun> activeRun() const;
  // Sets the state and the run going on (null when none) together, then tells the front end.
  void setState(RunState state, const std::shared_ptr<ActiveRun>& active);
  void joinRetiredWorkers();

  ItemList& list_;
  SettingsSnapshot& settings_;
  RunFrontEnd& frontEnd_;
  LogSink* log_;
  std::filesystem::path home_;

  std::mutex cacheLock_;
  std::vector<std::thread> workers_;   // UI thread only; joined at the next start or at the end
  bool pauseHeld_ = false;  // UI thread only
  // Posted UI work checks this, so it never reaches a controller that is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  // Guards state_ and active_: front ends may run posted UI work on a thread of their own.
  mutable std::mutex stateMutex_;
  RunState state_ = RunState::Idle;
  std::shared_ptr<ActiveRun> active_;  // the run going on, if any
  std::shared_ptr<ActiveRun> latest_;  // the latest run started
};

}  // namespace kestrune
