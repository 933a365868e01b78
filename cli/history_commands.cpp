/*
 * Implements the history and check commands over the copy history kept in a home. runHistory opens
 * the history through openHistory and prints every entry, either as one indented JSON array built
 * by entryJson or as tab-separated lines with local times, followed by a count on standard error.
 * runCheck takes the latest copy of each item since an optional cutoff and releases the history.
 * It then reads the supplier pages on this thread, with Ctrl-C wired to a stop source and a status
 * line counting pages. Afterwards it tallies the verdicts, tells each item that is not unchanged,
 * and writes a JSON report and, if asked, a list of items to copy again.
 */
#include "cli/history_commands.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <thread>

#include "acquire/copy_history.h"
#include "acquire/package_kinds.h"
#include "acquire/supplier_check.h"
#include "base/atomic_file.h"
#include "base/civil_date.h"
#include "base/platform_environment.h"
#include "base/utf8_path.h"
#include "cli/console.h"
#include "items/item_list_file.h"

namespace kestrune::cli {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// "2026-12-13T07:10:44Z": a report read by scripts says its times in UTC.
std::string utcText(std::int64_t seconds) {
  // Floor division, so negative seconds fall on the day before instead of rounding toward zero: -1
  // gives (-1 - 86399) / 86400 = -1, and time becomes 86399, that is 23:59:59.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  // time is always within 0..86399 here, so the hour, minute and second fields below never go past
  // two digits.
  const std::int64_t time = seconds - days * 86400;
  const CivilDate date = civilFromDays(days);
  char text[40];
  // The result is 20 characters for a four-digit year; snprintf cuts anything longer at the
  // 40-byte buffer rather than writing past it.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year, date.month, date.day,
                static_cast<int>(time / 3600), static_cast<int>(time / 60 % 60), static_cast<int>(time % 60));
  return text;
}

// "2026-12-13 15:10" on the user's clock.
std::string localText(std::int64_t seconds) {
  // The format writes 16 characters for a four-digit year, well inside the 32-byte buffer.
  const std::tm local = localTimeOf(static_cast<std::time_t>(seconds));
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Hands back only the history; when the opener had to move a damaged file aside, the user is told
// why and where, and the command goes on with the new history instead of failing.
std::expected<std::unique_ptr<CopyHistory>, std::string> openHistory(const fs::path& home) {
  auto opened = CopyHistory::open(historyFileIn(home));
  if (!opened) return std::unexpected(opened.error());
  if (!opened->movedAside.empty()) {
    tell("the history of copied items was damaged (" + opened->damage + "); it was moved to " +
         pathText(opened->movedAside) + " and a new one started");
  }
  return std::move(opened->history);
}

// One entry as a history --json object; copiedAt goes out in UTC, and every outcome other than
// Packaged is written as "failed".
json entryJson(const CopiedItem& item) {
  json skus = json::array();
  for (const SkuSnapshot& sku : item.snapshot.skus) {
    skus.push_back({{"sku", sku.key}, {"price", sku.price}, {"quantity", sku.quantity}});
  }
  return {{"offerId", item.offerId},
          {"title", item.title},
          {"address", item.address},
          {"kind", std::string(packageKind(item.kind).reportWord)},
          {"package", item.packagePath},
          {"packageWritten", item.packageWritten},
          {"copiedAt", utcText(item.copiedAt)},
          {"outcome", item.outcome == CopyOutcome::Packaged ? "copied" : "failed"},
          {"failureReason", item.failureReason},
          {"price", item.snapshot.price},
          {"priceRanges", item.snapshot.priceRanges},
          {"quantity", item.snapshot.totalQuantity},
          {"skus", skus},
          {"mainPictures", item.snapshot.mainPictures}};
}

// An empty vector gives an empty array, so checkJson always writes the SKU change keys for a
// changed item.
json changesJson(const std::vector<SkuChange>& changes) {
  json list = json::array();
  for (const SkuChange& change : changes) list.push_back({{"sku", change.key}, {"before", change.before}, {"now", change.now}});
  return list;
}

// These words are the JSON "result" values and the first word of the notices in runCheck; a value
// outside the four cases comes out as "unreadable".
std::string_view verdictWord(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::Unchanged: return "unchanged";
    case CheckVerdict::Changed: return "changed";
    case CheckVerdict::Gone: return "gone";
    case CheckVerdict::Unreadable: return "unreadable";
  }
  return "unreadable";
}

// Every check carries the copy's identity, its time in UTC, the result and any reason. Only a
// Changed verdict adds the before/now pairs, each pair only when either side is non-empty, and the
// SKU and picture fields.
json checkJson(const ItemCheck& check) {
  json entry = {{"offerId", check.copied.offerId},
                {"title", check.copied.title},
                {"address", check.copied.address},
                {"package", check.copied.packagePath},
                {"copiedAt", utcText(check.copied.copiedAt)},
                {"result", verdictWord(check.verdict)}};
  if (!check.reason.empty()) entry["reason"] = check.reason;
  if (check.verdict != CheckVerdict::Changed) return entry;
  if (!check.priceBefore.empty() || !check.priceNow.empty()) {
    entry["price"] = {{"before", check.priceBefore}, {"now", check.priceNow}};
  }
  if (!check.rangesBefore.empty() || !check.rangesNow.empty()) {
    entry["priceRanges"] = {{"before", check.rangesBefore}, {"now", check.rangesNow}};
  }
  if (!check.quantityBefore.empty() || !check.quantityNow.empty()) {
    entry["quantity"] = {{"before", check.quantityBefore}, {"now", check.quantityNow}};
  }
  entry["skuPrices"] = changesJson(check.skuPrices);
  entry["skuQuantities"] = changesJson(check.skuQuantities);
  entry["skusAdded"] = check.skusAdded;
  entry["skusGone"] = check.skusGone;
  entry["picturesChanged"] = check.picturesChanged;
  return entry;
}

// One line naming what changed: "price 5.00 -> 5.50 (红色>M); stock 120 -> 0 (红色>M)".
std::string changeLine(const ItemCheck& check) {
  // Parts follow a fixed order: overall price, price ranges, SKU prices, overall stock, SKU
  // stocks, added SKUs, gone SKUs, pictures; they are then joined with "; ".
  std::vector<std::string> parts;
  if (!check.priceBefore.empty() || !check.priceNow.empty()) parts.push_back("price " + check.priceBefore + " -> " + check.priceNow);
  if (!check.rangesBefore.empty() || !check.rangesNow.empty()) {
    parts.push_back("price ranges " + check.rangesBefore + " -> " + check.rangesNow);
  }
  for (const SkuChange& change : check.skuPrices) parts.push_back("price " + change.before + " -> " + change.now + " (" + change.key + ")");
  if (!check.quantityBefore.empty() || !check.quantityNow.empty()) {
    parts.push_back("stock " + check.quantityBefore + " -> " + check.quantityNow);
  }
  for (const SkuChange& change : check.skuQuantities) parts.push_back("stock " + change.before + " -> " + change.now + " (" + change.key + ")");
  for (const std::string& key : check.skusAdded) parts.push_back("SKU added (" + key + ")");
  for (const std::string& key : check.skusGone) parts.push_back("SKU gone (" + key + ")");
  if (check.picturesChanged) parts.push_back("main pictures changed");
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : "; ") + part;
  return line;
}

}  // namespace

int runHistory(const Arguments& arguments, const fs::path& home) {
  auto history = openHistory(home);
  if (!history) return fail(NotDone, "cannot open the history of copied items: " + history.error());
  auto entries = (*history)->entries();
  if (!entries) return fail(NotDone, "cannot read the history of copied items: " + entries.error());
  if (arguments.json) {
    json list = json::array();
    for (const CopiedItem& item : *entries) list.push_back(entryJson(item));
    // Indented by two spaces; invalid UTF-8 in a title becomes U+FFFD instead of making dump
    // throw.
    std::cout << list.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    return Done;
  }
  for (const CopiedItem& item : *entries) {
    std::string outcome = item.outcome == CopyOutcome::Packaged ? "copied" : "failed";
    // An item whose package was never written shows as "copied,unwritten" or "failed,unwritten",
    // so the line does not read as if it were in a package.
    if (!item.packageWritten) outcome += ",unwritten";
    std::cout << localText(item.copiedAt) << "\t" << item.offerId << "\t" << outcome << "\t"
              << packageKind(item.kind).reportWord << "\t" << item.title << "\t" << item.packagePath << "\n";
  }
  tell(std::to_string(entries->size()) + (entries->size() == 1 ? " entry" : " entries") + " in " +
       pathText((*history)->file()));
  return Done;
}

int runCheck(const Arguments& arguments, const fs::path& home) {
  auto history = openHistory(home);
  if (!history) return fail(NotDone, "cannot open the history of copied items: " + history.error());
  // Without the day count the cutoff is 0 and every latest copy counts; with 7 days it is now
  // minus 604800 seconds.
  const std::int64_t since =
      arguments.sinceDays ? static_cast<std::int64_t>(std::time(nullptr)) - std::int64_t{*arguments.sinceDays} * 86400 : 0;
  auto copies = (*history)->latestCopies(since);
  if (!copies) return fail(NotDone, "cannot read the history of copied items: " + copies.error());
  history->reset();  // a run in another program may write it meanwhile

  std::stop_source stop;
  std::vector<ItemCheck> checks;
  {
    // The block limits Ctrl-C stopping the work to the page reads, and the status line is cleared
    // before any notice below is told.
    InterruptStops interrupts(stop);
    startStatusLine();
    // The callback only redraws the status, for example "12/40 pages read"; the per-item verdicts
    // are handled after all reads return.
    checks = checkSuppliers(*copies, home, stop.get_token(), [](const ItemCheck&, int done, int total) {
      showStatus(std::to_string(done) + "/" + std::to_string(total) + " pages read");
    });
    clearStatusLine();
  }

  // Indexed by the verdict's value; the report below reads index 0 as unchanged, 1 as changed, 2
  // as gone and 3 as unreadable.
  int counts[4] = {0, 0, 0, 0};
  json items = json::array();
  for (const ItemCheck& check : checks) {
    ++counts[static_cast<int>(check.verdict)];
    items.push_back(checkJson(check));
    if (check.verdict == CheckVerdict::Changed) {
      tell("changed " + check.copied.offerId + " " + check.copied.title + ": " + changeLine(check));
    } else if (check.verdict != CheckVerdict::Unchanged) {
      tell(std::string(verdictWord(check.verdict)) + " " + check.copied.offerId + " " + check.copied.title + ": " +
           check.reason);
    }
  }
  // "checked" is the number of checks returned; the closing line sets it beside the number of
  // copies that were asked for.
  const json report = {{"checked", checks.size()},
                       {"unchanged", counts[0]},
                       {"changed", counts[1]},
                       {"gone", counts[2]},
                       {"unreadable", counts[3]},
                       {"items", items}};
  const std::string text = report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  // Without a report file the JSON goes to standard output; with one it goes only to the file,
  // through writeFileAtomically.
  if (arguments.reportFile.empty()) {
    std::cout << text;
  } else if (auto written = writeFileAtomically(pathFromUtf8(arguments.reportFile), text); !written) {
    return fail(NotDone, "cannot write the report to " + arguments.reportFile + ": " + written.error());
  }
  if (!arguments.listFile.empty()) {
    // The list is written even when it holds no rows; the notice counts its rows as changed items.
    const std::vector<ItemRow> rows = rowsToCopyAgain(checks);
    if (auto written = writeItemListFile(pathFromUtf8(arguments.listFile), rows); !written) {
      return fail(NotDone, "cannot write the list " + arguments.listFile + ": " + written.error());
    }
    tell(std::to_string(rows.size()) + " changed items are in " + arguments.listFile);
  }
  tell("checked " + std::to_string(checks.size()) + " of " + std::to_string(copies->size()) + " items: " +
       std::to_string(counts[0]) + " unchanged, " + std::to_string(counts[1]) + " changed, " +
       std::to_string(counts[2]) + " gone, " + std::to_string(counts[3]) + " not readable now");
  // A stopped check still writes its report, its list and its counts first, then exits NotDone so
  // a script does not take the partial check as whole.
  if (stop.stop_requested()) return fail(NotDone, "stopped");
  return Done;
}

}  // namespace kestrune::cli
