#include "cli/generate_command.h"

#include <chrono>
#include <iostream>
#include <optional>
#include <system_error>

#include "acquire/generation_controller.h"
#include "acquire/settings.h"
#include "acquire/windowless_front_end.h"
#include "cli/console.h"
#include "items/item_list_file.h"
#include "base/platform.h"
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

// Why a package at `packagePath` would destroy the list it is made from: the list itself, or the
// failed-items file that the end of the run writes or removes. Empty when it would not.
std::string packageClashesWithList(const fs::path& packagePath, const std::string& listFile) {
  auto same = [](const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    const fs::path left = fs::weakly_canonical(fs::absolute(a, error), error);
    const fs::path right = fs::weakly_canonical(fs::absolute(b, error), error);
    return left == right;
  };
  if (same(packagePath, pathFromUtf8(listFile))) return "it names the list file itself";
  if (same(packagePath, failedListFile(listFile))) {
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

Settings settingsOfHome(const fs::path& home) {
  return readSettings(ProfileFile::load(settingsFile(home)), Settings{});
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
    const std::string clash = packageClashesWithList(pathFromUtf8(chosenPath), arguments.listFile);
    if (!clash.empty()) return fail(BadInput, "--out " + arguments.outFile + ": " + clash);
    const std::string folder = packageLocationOf(chosenPath).outputFolder;
    const std::string problem = folderWriteProblem(pathFromUtf8(folder));
    if (!problem.empty()) {
      return fail(NotDone, "cannot write the package into " + folder + ": " + problem);
    }
  }

  SettingsSnapshot settings;
  Settings current = settingsOfHome(home);
  if (arguments.kind) current.packageChoice = *arguments.kind;
  settings.setCurrent(current);
  settings.setOutputKind(current.packageChoice);

  ItemList list;
  list.appendRows(*read);
  StandardErrorLog log;
  // This thread is the run's UI thread: it carries out the work that workers post, between
  // checks for Ctrl-C.
  WindowlessFrontEnd frontEnd(chosenPath);
  bool stopAsked = false;
  bool stopped = false;
  {
    GenerationController controller(list, settings, frontEnd, &log, home);
    watchForInterrupt();
    controller.startGeneration();
    if (controller.state() != RunState::Running) {
      return fail(NotDone, "no package was written");
    }
    // A stopped run becomes idle once its workers have left and the stop has been logged.
    while (controller.state() != RunState::Idle) {
      frontEnd.runPostedTasks(std::chrono::milliseconds(100));
      if (interrupted() && !stopAsked) {
        stopAsked = true;
        tell("stopping...");
        controller.stopGeneration();
        stopped = controller.state() == RunState::Stopped;
      }
    }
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
  if (counts.successCount == 0) {
    return fail(NotDone, "none of the " + std::to_string(counts.totalItems) +
                             " items could be copied; the package holds no items");
  }
  return Done;
}

}  // namespace kestrune::cli
