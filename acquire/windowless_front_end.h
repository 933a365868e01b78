// A run's front end without a window: the command line, the benchmarks and the tests. There is no
// save-path box, no sign-in window and no control to update (a sign-in made in the window program
// reaches every front end through the shared cookie store). Work the run posts for the UI thread
// waits in a queue until the owner's thread carries it out, as a UI loop would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "acquire/run_events.h"

namespace kestrune {

class GenerationController;

class WindowlessFrontEnd : public RunFrontEnd {
 public:
  explicit WindowlessFrontEnd(std::string chosenPath = {}) : chosenPath_(std::move(chosenPath)) {}

  std::string chosenPackagePath() override { return chosenPath_; }
  void postToUi(std::function<void()> task) override;
  void packagePathChosen(const std::string& path) override { defaultPath_ = path; }
  void runFinished(const RunSummary& summary) override { summary_ = summary; }
  void runStopped(const RunSummary& summary) override { stopSummary_ = summary; }
  void runRefused(RunRefusal why) override { refusal_ = why; }
  // Answered with the choice set beforehand (going on unless told otherwise); the run found is
  // kept for the caller to tell about.
  ResumeChoice unfinishedRunFound(const UnfinishedRun& found) override {
    unfinished_ = found;
    return resumeChoice_;
  }
  void itemsResumed(int taken, int /*total*/) override { itemsResumed_ = taken; }
  // Keeps the outcome (workers' threads), for a report of the run.
  void itemDone(const ItemOutcome& outcome) override;

  // Carries out the posted work, waiting up to `wait` for some to arrive.
  void runPostedTasks(std::chrono::milliseconds wait);
  // Carries out posted work until `controller` has no run going; false when that takes longer
  // than `limit`.
  bool runUntilIdle(const GenerationController& controller, std::chrono::milliseconds limit);

  // The package path of the latest run: the chosen one, or the default the run picked.
  std::string packagePath() const { return chosenPath_.empty() ? defaultPath_ : chosenPath_; }
  // How the latest completed run ended; empty before one completes.
  const std::optional<RunSummary>& summary() const { return summary_; }
  // How the latest stopped run ended; empty before one stops.
  const std::optional<RunSummary>& stopSummary() const { return stopSummary_; }
  // Why the latest start was refused, if it was.
  const std::optional<RunRefusal>& refusal() const { return refusal_; }
  void setResumeChoice(ResumeChoice choice) { resumeChoice_ = choice; }
  // The unfinished earlier run the latest start found, if any, and the items taken from it.
  const std::optional<UnfinishedRun>& unfinishedRun() const { return unfinished_; }
  int itemsResumed() const { return itemsResumed_; }
  // Every item's outcome so far, in the order the items were finished.
  std::vector<ItemOutcome> outcomes() const;

 private:
  std::string chosenPath_;
  std::string defaultPath_;
  std::optional<RunSummary> summary_;
  std::optional<RunSummary> stopSummary_;
  std::optional<RunRefusal> refusal_;
  ResumeChoice resumeChoice_ = ResumeChoice::Continue;
  std::optional<UnfinishedRun> unfinished_;
  int itemsResumed_ = 0;

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;

  mutable std::mutex outcomesMutex_;
  std::vector<ItemOutcome> outcomes_;
};

}  // namespace kestrune
