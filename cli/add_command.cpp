/*
 * Runs the add command. It first checks that the list file can take rows, then harvests items from
 * an address as a single item, a listing or a shop. Progress shows on the status line, and Ctrl-C
 * stops the harvest between pages. Items copied before are reported, and with --new-only those
 * copied into the configured package kind are dropped. The remaining rows are appended to the list
 * file, and the harvest outcome becomes the exit code and message only when no row was added.
 */
#include "cli/add_command.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "acquire/copy_history.h"
#include "acquire/settings.h"
#include "base/platform_environment.h"
#include "cli/console.h"
#include "items/intake.h"
#include "items/item_list_file.h"
#include "web/endpoints.h"
#include "items/renderer.h"
#include "base/utf8_path.h"

namespace kestrune::cli {

namespace {

namespace fs = std::filesystem;

// Any other mode, including an empty or misspelled one, falls back to a single item.
std::string_view intakeMode(const std::string& mode) {
  if (mode == "list") return ListMode;
  if (mode == "shop") return ShopMode;
  return SingleItemMode;
}

// Why rows could not be appended to `file`; empty when they can be tried. Checked before the
// pages are read, so a typing error in the path does not waste a long harvest.
std::string listFileProblem(const fs::path& file) {
  // The error is not checked: a file that does not exist yet has neither folder nor other-file
  // status, so it passes as a new list.
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (fs::is_directory(status)) return "it is a folder";
  if (fs::exists(status) && !fs::is_regular_file(status)) return "it is not a regular file";
  const fs::path folder = fs::absolute(file, error).parent_path();
  if (!fs::is_directory(folder, error)) return "its folder does not exist";
  return {};
}

// Names the rows copied before (with when and where to), and takes out those copied into a
// package of the settings' kind when only new items are wanted.
void markCopiedRows(std::vector<ItemRow>& rows, const fs::path& home, bool newOnly) {
  // Failures to read the history are only reported; the rows stay as they are and the add goes on.
  auto opened = CopyHistory::open(historyFileIn(home));
  if (!opened) {
    tell("cannot read the history of copied items: " + opened.error());
    return;
  }
  std::vector<std::string> ids;
  for (const ItemRow& row : rows) ids.push_back(row.id);
  const auto anyKind = opened->history->copiedAmong(ids);
  if (!anyKind) return tell("cannot read the history of copied items: " + anyKind.error());
  for (const ItemRow& row : rows) {
    const auto mark = anyKind->find(row.id);
    if (mark == anyKind->end()) continue;
    const std::tm when = localTimeOf(static_cast<std::time_t>(mark->second.copiedAt));
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", &when);
    tell("copied before (" + std::string(date) + "): " + row.id + " " + row.name + " into " + mark->second.packagePath);
  }
  if (!newOnly) return;
  // The package kind comes from the settings file in `home`, with default Settings for anything it
  // lacks.
  const OutputKind kind = readSettings(ProfileFile::load(settingsFile(home)), Settings{}).packageChoice;
  const auto sameKind = opened->history->copiedAmong(ids, kind);
  if (!sameKind) return tell("cannot read the history of copied items: " + sameKind.error());
  const std::size_t before = rows.size();
  // Only copies into the same kind are removed; copies into another kind were just named above.
  std::erase_if(rows, [&](const ItemRow& row) { return sameKind->contains(row.id); });
  if (rows.size() < before) {
    tell("left out " + std::to_string(before - rows.size()) + " items copied before (--new-only)");
  }
}

}  // namespace

int runAdd(const Arguments& arguments, const fs::path& home) {
  const fs::path listFile = pathFromUtf8(arguments.listFile);
  const std::string problem = listFileProblem(listFile);
  if (!problem.empty()) {
    return fail(BadInput, "cannot add to the list " + arguments.listFile + ": " + problem);
  }

  ItemList list;
  DirectPageRenderer renderer;
  FixedPageRange ranges(arguments.pages);
  StandardErrorLog log(arguments.quiet ? LogDetail::OutcomesOnly : LogDetail::Everything);
  // Ctrl-C ends a harvest between pages; the items found until then are still added.
  std::stop_source stop;
  // Held in an optional so the handler can be released right after the harvest, before the history
  // is read and the list is written.
  std::optional<InterruptStops> interrupts(std::in_place, stop);

  IntakeServices services{list, renderer, ranges, &log, loadEndpoints(home)};
  services.stop = stop.get_token();
  services.progress = [](const HarvestProgress& progress) {
    showStatus("page " + std::to_string(progress.page) + "/" + std::to_string(progress.pages) +
               ", " + std::to_string(progress.itemsFound) +
               (progress.itemsFound == 1 ? " item found" : " items found"));
  };
  startStatusLine();
  HarvestState state;
  const IntakeOutcome outcome = AddToList(arguments.address, intakeMode(arguments.mode), state, services);
  clearStatusLine();
  interrupts.reset();

  std::vector<ItemRow> rows = list.rows();
  // Counted before removal, so that "found" and "left after --new-only" can be told apart.
  const std::size_t found = rows.size();
  if (!rows.empty()) markCopiedRows(rows, home, arguments.newOnly.value_or(false));
  // Everything found was removed by --new-only. This ends in Done unless the harvest was stopped.
  if (found > 0 && rows.empty()) {
    if (stop.stop_requested()) return fail(NotDone, "stopped");
    tell("every item found was copied before; nothing was added");
    return Done;
  }
  if (!rows.empty()) {
    const auto written = appendItemListFile(listFile, rows);
    if (!written) {
      return fail(NotDone, "cannot write the list " + arguments.listFile + ": " + written.error());
    }
    tell("added " + std::to_string(rows.size()) + (rows.size() == 1 ? " item" : " items") +
         " to " + arguments.listFile);
  }
  // A stopped harvest still writes what it found, yet ends as NotDone.
  if (stop.stop_requested()) return fail(NotDone, "stopped");
  if (!rows.empty()) return Done;

  // Reached only when the harvest produced no rows.
  switch (outcome.result) {
    case IntakeResult::Ignored:
      return fail(BadInput, "the address is empty");
    case IntakeResult::RangeNeeded: {
      std::string message = "the listing has " + std::to_string(outcome.totalPages) +
                            " pages: choose the pages to read with --pages FROM-TO";
      // --pages was given but still did not fit, so the message explains the chosen range against
      // the total page count.
      if (arguments.pages) {
        message = "--pages " + std::to_string(arguments.pages->from) + "-" +
                  std::to_string(arguments.pages->to) + ": " +
                  PageRangeMessage(outcome.totalPages, arguments.pages->from, arguments.pages->to);
      }
      return fail(BadInput, message);
    }
    case IntakeResult::NoItems:
      return fail(NotDone, "the listing shows no items; nothing was added");
    default:
      return fail(NotDone, "no item was found at the address; nothing was added");
  }
}

}  // namespace kestrune::cli
