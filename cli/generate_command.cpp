#include "cli/generate_command.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <optional>
#include <system_error>

#include "acquire/generation_controller.h"
#include "acquire/settings.h"
#include "acquire/windowless_front_end.h"
#include "cli/console.h"
#include "cli/run_report.h"
#include "items/item_list_file.h"
#include "base/platform_files.h"
#include "base/profile_file.h"
#include "base/utf8_path.h"
#include "package/package_location.h"

namespace kestrune::cli {

namespace {

namespace fs = std::filesystem;

// Why nothing can be written into `folder` (creating it when missing); empty when it can. Tried
// before the run, so a bad --out does not cost the downloads of a whole list first.
std::string folderWriteProblem(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return error.message();
  // A new file of an unguessable name: nothing planted in the folder can be opened through it.
  std::expected<NewFile, std::string> probe = createNewFile(folder, ".kestrune-write-check.", FileAccess::Default);
  if (!probe) return probe.error();
  std::expected<void, std::string> written = probe->write("x");
  if (written) written = probe->close();
  fs::remove(probe->path(), error);
  return written ? std::string() : written.error();
}

// The list's own file names: the list itself and the list of failed items written beside it.
fs::path failedListFile(const std::string& listFile) { return pathFromUtf8(listFile + ".failed.txt"); }

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::equivalent(a, b, error)) return true;
  const fs::path left = fs::weakly_canonical(fs::absolute(a, error), error);
  const fs::path right = fs::weakly_canonical(fs::absolute(b, error), error);
  return left == right;
}

// Why an output file at `path` would destroy the list it is made from: the list itself, or the
// failed-items file that the end of the run writes or removes. Empty when it would not.
std::string clashesWithList(const fs::path& path, const std::string& listFile) {
  if (sameFile(path, pathFromUtf8(listFile))) return "it names the list file itself";
  if (sameFile(path, failedListFile(listFile))) {
    return "it names the file where the failed items of the list are kept";
  }
  return {};
}

// The package path that --out names: absolute, with ".csv" added to a file name without any
// extension. Empty when the file name has nothing before its first ".".
std::optional<std::string> packagePathOf(const std::string& out) {
  fs::path path = fs::absolute(pathFromUtf8(out));
  if (pathText(path.filename()).find('.') == std::string::npos) path += ".csv";
  const PackageLocation location = packageLocationOf(pathText(path));
  if (location.packageBaseName.empty()) return std::nullopt;
  return location.packagePath;
}

// The home's settings; a stored price part that is no good is told and left at its default.
Settings settingsOfHome(const fs::path& home) {
  std::vector<PriceRuleError> ignored;
  Settings settings = readSettings(ProfileFile::load(settingsFile(home)), Settings{}, &ignored);
  for (PriceRuleError error : ignored) {
    switch (error) {
      case PriceRuleError::factorNotANumber:
      case PriceRuleError::factorNotPositive:
        tell("options.ini [PRICE] factor is no number above 0; this run uses 1");
        break;
      case PriceRuleError::addNotANumber:
        tell("options.ini [PRICE] add is no number; this run uses 0");
        break;
      case PriceRuleError::endingUnknown:
        tell("options.ini [PRICE] ending is none of none, 0.90, 0.99, 0.00; this run uses none");
        break;
    }
  }
  return settings;
}

// "1 item", "3 items".
std::string itemsText(std::int64_t items) { return std::to_string(items) + (items == 1 ? " item" : " items"); }

// "312/1000 items, 309 copied, 3 failed, about 4 min 10 s left".
std::string runStatusText(const RunProgress& progress) {
  std::string text = std::to_string(progress.itemsDone) + "/" +
                     std::to_string(progress.totalItems) + " items, " +
                     std::to_string(progress.successCount) + " copied, " +
                     std::to_string(progress.failureCount) + " failed";
  if (const std::optional<std::int64_t> left = secondsLeft(progress)) {
    const std::int64_t hours = *left / 3600;
    const std::int64_t minutes = *left % 3600 / 60;
    const std::int64_t seconds = *left % 60;
    text += ", about ";
    if (hours > 0) {
      text += std::to_string(hours) + " h " + std::to_string(minutes) + " min";
    } else if (minutes > 0) {
      text += std::to_string(minutes) + " min " + std::to_string(seconds) + " s";
    } else {
      text += std::to_string(seconds) + " s";
    }
    text += " left";
  }
  return text;
}

}  // namespace

int runGenerate(const Arguments& arguments, const fs::path& home) {
  const fs::path listFile = pathFromUtf8(arguments.listFile);
  const auto read = readItemListFile(listFile);
  if (!read) {
    return fail(BadInput, "cannot read the list " + arguments.listFile + ": " + read.error());
  }
  if (read->empty()) return fail(NotDone, "the list " + arguments.listFile + " holds no items");

  std::string chosenPath;
  if (!arguments.outFile.empty()) {
    const std::optional<std::string> path = packagePathOf(arguments.outFile);
    if (!path) {
      return fail(BadInput, "--out " + arguments.outFile + ": the file name needs a name before its first '.'");
    }
    chosenPath = *path;
    const std::string clash = clashesWithList(pathFromUtf8(chosenPath), arguments.listFile);
    if (!clash.empty()) return fail(BadInput, "--out " + arguments.outFile + ": " + clash);
    const std::string folder = packageLocationOf(chosenPath).outputFolder;
    const std::string problem = folderWriteProblem(pathFromUtf8(folder));
    if (!problem.empty()) {
      return fail(NotDone, "cannot write the package into " + folder + ": " + problem);
    }
  }

  fs::path reportFile;
  if (!arguments.reportFile.empty()) {
    reportFile = fs::absolute(pathFromUtf8(arguments.reportFile));
    std::string clash = clashesWithList(reportFile, arguments.listFile);
    if (clash.empty() && !chosenPath.empty() && sameFile(reportFile, pathFromUtf8(chosenPath))) {
      clash = "it names the package";
    }
    std::error_code error;
    if (clash.empty() && fs::is_directory(reportFile, error)) clash = "it is a folder";
    if (!clash.empty()) return fail(BadInput, "--report " + arguments.reportFile + ": " + clash);
    const std::string problem = folderWriteProblem(reportFile.parent_path());
    if (!problem.empty()) {
      return fail(NotDone, "cannot write the report into " + pathText(reportFile.parent_path()) +
                               ": " + problem);
    }
  }

  SettingsSnapshot settings;
  Settings current = settingsOfHome(home);
  if (arguments.kind) current.packageChoice = *arguments.kind;
  if (arguments.priceFactor) current.priceRule.factor = *arguments.priceFactor;
  if (arguments.priceAdd) current.priceRule.add = *arguments.priceAdd;
  if (arguments.priceEnding) current.priceRule.ending = *arguments.priceEnding;
  if (arguments.newOnly) current.skipCopiedItems = *arguments.newOnly;
  if (arguments.outerIdIsOfferId) current.outerIdIsOfferId = *arguments.outerIdIsOfferId;
  if (arguments.partialSkus) current.partialSkus = true;
  settings.setCurrent(current);
  settings.setOutputKind(current.packageChoice);

  ItemList list;
  list.appendRows(*read);
  // A package without --out is named after its list (today.txt gives "today-…-2个宝贝.csv").
  list.setName(pathText(listFile.stem()));
  StandardErrorLog log(arguments.quiet ? LogDetail::OutcomesOnly : LogDetail::Everything);
  // This thread is the run's UI thread: it carries out the work that workers post, between
  // checks for Ctrl-C and redraws of the status line.
  WindowlessFrontEnd frontEnd(chosenPath);
  // Without --resume or --restart an unfinished earlier run is not touched: the command says so.
  frontEnd.setResumeChoice(arguments.resume.value_or(ResumeChoice::Cancel));
  RunReport report;
  report.kind = settings.outputKind();
  report.totalItems = static_cast<int>(read->size());
  bool stopAsked = false;
  bool stopped = false;
  {
    GenerationController controller(list, settings, frontEnd, &log, home);
    watchForInterrupt();
    startStatusLine();
    report.started = std::time(nullptr);
    controller.startGeneration();
    if (controller.state() != RunState::Running) {
      clearStatusLine();
      if (frontEnd.unfinishedRun() && !arguments.resume) {
        return fail(BadInput, "an earlier run of " + frontEnd.packagePath() + " did not finish (" +
                                  std::to_string(frontEnd.unfinishedRun()->finishedItems) + "/" +
                                  std::to_string(frontEnd.unfinishedRun()->totalItems) +
                                  " items done): add --resume to go on from it or --restart to start afresh");
      }
      if (frontEnd.refusal() == RunRefusal::PackageInUse) {
        return fail(NotDone, "another run is writing " + frontEnd.packagePath() +
                                 " right now; no package was written");
      }
      if (frontEnd.refusal() == RunRefusal::AllCopiedBefore) {
        tell("every item of the list was copied before and --new-only leaves them out; nothing to copy");
        return Done;
      }
      if (frontEnd.refusal() == RunRefusal::JournalUnwritable) {
        return fail(NotDone, "the run journal beside " + frontEnd.packagePath() +
                                 " cannot be written (see above); no package was written");
      }
      return fail(NotDone, "no package was written");
    }
    if (frontEnd.itemsResumed() > 0) {
      tell(std::to_string(frontEnd.itemsResumed()) + " of " + std::to_string(list.rowCount()) +
           " items are taken from the earlier run");
    }
    // Rows without an id left the list before the workers started.
    report.totalItems = list.rowCount();
    // A stopped run becomes idle once its workers have left and the stop has been logged.
    while (controller.state() != RunState::Idle) {
      frontEnd.runPostedTasks(std::chrono::milliseconds(250));
      if (const std::optional<RunProgress> progress = controller.progress()) {
        std::string status = runStatusText(*progress);
        if (frontEnd.itemsResumed() > 0) {
          status += " (" + std::to_string(frontEnd.itemsResumed()) + " from the earlier run)";
        }
        showStatus(status);
      }
      if (interrupted() && !stopAsked) {
        stopAsked = true;
        tell("stopping...");
        controller.stopGeneration();
        stopped = controller.state() == RunState::Stopped;
      }
    }
    clearStatusLine();
  }
  report.ended = std::time(nullptr);
  report.packagePath = frontEnd.packagePath();
  report.stopped = stopped || frontEnd.stopSummary().has_value();
  report.items = frontEnd.outcomes();
  if (frontEnd.summary()) {
    report.written = frontEnd.summary()->written;
    report.failureReason = frontEnd.summary()->failureReason;
  }
  bool reportWritten = true;
  if (!reportFile.empty()) {
    const auto written = writeRunReport(reportFile, report);
    if (!written) {
      reportWritten = false;
      tell("cannot write the report to " + pathText(reportFile) + ": " + written.error());
    }
  }

  if (const std::optional<RunSummary>& stop = frontEnd.stopSummary()) {
    std::string message = stop->failureReason.empty() ? "stopped" : "stopped: " + stop->failureReason;
    message += "; no package was written";
    if (stop->itemsKept > 0) {
      message += "; " + std::to_string(stop->itemsKept) + "/" + std::to_string(stop->counts.totalItems) +
                 " items are done and kept: run the same command with --resume to go on";
    }
    return fail(NotDone, message);
  }
  if (stopped) return fail(NotDone, "stopped; no package was written");
  if (!frontEnd.summary()) return fail(NotDone, "no package was written");
  if (!frontEnd.summary()->written) {
    return fail(NotDone, "the package could not be written to " + frontEnd.summary()->packagePath +
                             ": " + frontEnd.summary()->failureReason);
  }
  const RunCounts counts = frontEnd.summary()->counts;

  // After the run the list holds exactly the items that failed.
  const fs::path failedFile = failedListFile(arguments.listFile);
  const std::vector<ItemRow> failed = list.rows();
  if (!failed.empty()) {
    const auto written = writeItemListFile(failedFile, failed);
    if (!written) {
      tell("cannot write the failed items to " + pathText(failedFile) + ": " + written.error());
    } else {
      tell(std::to_string(failed.size()) + " failed items are in " + pathText(failedFile));
    }
  } else {
    // A list of failures from an earlier run would only mislead now.
    std::error_code ignored;
    fs::remove(failedFile, ignored);
  }

  std::cout << frontEnd.packagePath() << std::endl;
  const FindingCounts& findings = frontEnd.summary()->findings;
  if (findings.itemsWithFindings > 0) {
    std::string kinds;
    for (const auto& [code, items] : findings.itemsByCode) {
      kinds += (kinds.empty() ? "" : ", ") + code + " on " + itemsText(items);
    }
    tell(itemsText(findings.itemsWithFindings) + " with import findings: " + kinds + " (see above; check-package " +
         frontEnd.packagePath() + " lists those in the package)");
  }
  if (findings.itemsWithSkusLeftOut > 0) {
    tell(itemsText(findings.itemsWithSkusLeftOut) + " copied with some SKUs left out (see above for each and why)");
  }
  if (counts.successCount == 0) {
    return fail(NotDone, "none of the " + std::to_string(counts.totalItems) +
                             " items could be copied; the package holds no items");
  }
  // A script that asked for the report reads it next; without it the run is not done for it.
  if (!reportWritten) return NotDone;
  if (counts.failureCount > 0) {
    return fail(PartlyDone, "the package lacks " + std::to_string(counts.failureCount) + " of the " +
                                std::to_string(counts.totalItems) + " items (see above why)");
  }
  return Done;
}

}  // namespace kestrune::cli
