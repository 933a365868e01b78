// What a generation run tells its front end, and the little it asks of it. The core reports what
// happened (the run started, paused, refused, finished) and never names a button or a caption;
// the window and the command line each decide the words and the widgets.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "package/import_checks.h"

namespace kestrune {

// Where generation stands: idle before any run and after a completed or stopped one, running
// (paused or not), or stopped while the workers of the stopped run are still leaving.
enum class RunState { Idle, Running, Stopped };

// Why "生成数据包" started no run.
enum class RunRefusal {
  EmptyList,     // nothing queued
  TooManyItems,  // more rows than one run takes
  PackageInUse,  // another run, in this program or another, is writing the same package
  JournalUnwritable,  // the run journal beside the package cannot be written; the log says why
  AllCopiedBefore,    // every item was copied before and such items are left out; the log counts them
};

// An earlier run of the same list, package and settings that did not finish: how many of its
// items it finished (they are kept) out of how many.
struct UnfinishedRun {
  int finishedItems = 0;
  int totalItems = 0;
};

// What to do about an unfinished earlier run: go on from it, start afresh, or start nothing.
enum class ResumeChoice { Continue, Restart, Cancel };

struct RunCounts {
  int totalItems = 0;
  int successCount = 0;
  int failureCount = 0;
};

// One item a worker has finished with.
struct ItemOutcome {
  int itemNumber = 0;  // 1-based; the list row itemNumber - 1 while the run goes on
  std::string offerId;
  std::string listName;
  std::string address;  // the list row's address
  bool packaged = false;  // it made a package row
  std::string failureReason;  // why it did not, in the user's words
  int picturesStored = 0;  // picture files its stages stored
  std::vector<std::string> missingPictures;  // main pictures that could not be had, by address
  double seconds = 0;      // from taking the item to finishing it, pauses included
  int skusLeftOut = 0;     // SKUs of the page its package row leaves out (the log names each)
  // What the import checks found on its row; a refused finding made it fail.
  std::vector<ImportFinding> importFindings = {};
};

// The run's items counted by what the import checks found on their rows: under each finding code,
// the items with at least one finding of it (failed items among them, whose refused finding is
// why they failed); and apart from the findings, the packaged items whose rows leave some of
// their page's SKUs out. The controller counts every item it reports, fetched or taken from an
// earlier run's journal, so every front end shows the same numbers for the same run.
struct FindingCounts {
  std::map<std::string, int> itemsByCode;
  int itemsWithFindings = 0;
  int itemsWithSkusLeftOut = 0;

  void count(const ItemOutcome& item) {
    std::set<std::string_view> codes;
    for (const ImportFinding& finding : item.importFindings) {
      if (codes.insert(finding.code).second) ++itemsByCode[finding.code];
    }
    if (!item.importFindings.empty()) ++itemsWithFindings;
    if (item.packaged && item.skusLeftOut > 0) ++itemsWithSkusLeftOut;
  }

  bool operator==(const FindingCounts&) const = default;
};

// An item of the run that made no package row, and why in the user's words.
struct FailedItem {
  int itemNumber = 0;
  std::string offerId;
  std::string listName;
  std::string reason;
};

// How a run that was not stopped ended.
struct RunSummary {
  RunCounts counts;
  // The items counted as failed, by item number: they are not in the package and stay in the list.
  std::vector<FailedItem> failedItems;
  std::string packagePath;
  bool written = false;
  // Why the package could not be written, when it was not; for a run that stopped by itself, why.
  std::string failureReason;
  // A stopped run: the items it finished and kept in its journal, which a run of the same list
  // and package takes instead of fetching them again.
  int itemsKept = 0;
  // What the import checks found on the items finished, and the items packaged without some SKUs.
  FindingCounts findings;
};

class RunFrontEnd {
 public:
  virtual ~RunFrontEnd() = default;

  // The package path the user chose; empty when none was chosen, so the run takes a default.
  virtual std::string chosenPackagePath() = 0;
  // From any thread: runs `task` on the UI thread soon. Must not wait for it.
  virtual void postToUi(std::function<void()> task) = 0;

  // The events below come on the UI thread unless said otherwise.
  virtual void runRefused(RunRefusal /*why*/) {}
  // The run chose a default package path because none was chosen.
  virtual void packagePathChosen(const std::string& /*path*/) {}
  // An unfinished earlier run of the same list and package was found (UI thread, before the run
  // starts). Front ends that cannot ask go on from it.
  virtual ResumeChoice unfinishedRunFound(const UnfinishedRun& /*found*/) {
    return ResumeChoice::Continue;
  }
  // The run starts with `taken` of its `total` items taken from the earlier run's journal.
  virtual void itemsResumed(int /*taken*/, int /*total*/) {}
  // The run is about to start and wants the user signed in to the source marketplace; the call
  // returns when the front end has done what it does about it (the window may ask and show its
  // sign-in window; other front ends rely on the shared cookie store).
  virtual void signInWanted() {}
  virtual void stateChanged(RunState /*state*/) {}
  virtual void pauseChanged(bool /*paused*/) {}
  // Rows left the item list (rows without an id at the start, packaged rows at the end).
  virtual void listRowsRemoved() {}
  // From a worker's thread, at most once a run: the marketplace's security check stands in front
  // of the detail page at `url` in the run's browser too. The window offers to pass it in the
  // visible browser and returns true once the user has; false at once when the front end cannot
  // ask or `stop` is requested (the call must end then).
  virtual bool detailPageSecurityCheckMet(const std::string& /*url*/, std::stop_token /*stop*/) { return false; }
  // On the worker's thread, once per item taken; must not block.
  virtual void itemDone(const ItemOutcome& /*outcome*/) {}
  // The run completed: the package was written or could not be. stateChanged(Idle) follows.
  virtual void runFinished(const RunSummary& /*summary*/) {}
  // A stopped run's workers have all left; no package was written (summary.written is false and
  // the counts are those reached). A run also stops by itself when its journal cannot be written;
  // summary.failureReason then says why. stateChanged(Idle) follows unless a new run has started.
  virtual void runStopped(const RunSummary& /*summary*/) {}
};

}  // namespace kestrune
