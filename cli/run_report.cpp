/*
 * Turns a RunReport into JSON text and writes it as a whole file. isoLocalTime gives the start and
 * end moments with their UTC offset. runReportJson sorts a copy of the items, derives the done,
 * failed and not-reached counts and the finding tallies, then adds one entry per item.
 * writeRunReport only hands that text to writeFileAtomically and passes its error string through.
 */
#include "cli/run_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "acquire/package_kinds.h"
#include "base/atomic_file.h"
#include "base/civil_date.h"
#include "base/platform_environment.h"
#include "cli/check_package_command.h"
#include "cli/json_writer.h"

namespace kestrune::cli {

std::string isoLocalTime(std::time_t moment) {
  const std::tm local = localTimeOf(moment);
  // The offset is how far the local calendar reading runs ahead of the moment itself.
  const std::int64_t localSeconds =
      daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday)) * 86400 +
      local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  // The offset is local calendar seconds minus the moment. For example, a local reading of 08:00
  // at 00:00 UTC gives 28800 s, which is 480 minutes and prints as "+08:00". A difference of -330
  // minutes prints as "-05:30", with the absolute value split into hours and minutes.
  const std::int64_t offsetMinutes = (localSeconds - static_cast<std::int64_t>(moment)) / 60;
  const std::int64_t offset = std::llabs(offsetMinutes);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offsetMinutes < 0 ? '-' : '+', static_cast<int>(offset / 60),
                static_cast<int>(offset % 60));
  return text;
}

std::string runReportJson(const RunReport& report) {
  // The items are sorted on a copy, so the report itself is unchanged; std::sort is not stable, so
  // items sharing a number may come in any order.
  std::vector<ItemOutcome> items = report.items;
  std::sort(items.begin(), items.end(),
            [](const ItemOutcome& a, const ItemOutcome& b) { return a.itemNumber < b.itemNumber; });
  const auto done = std::count_if(items.begin(), items.end(),
                                  [](const ItemOutcome& item) { return item.packaged; });
  // Every listed item that was not packaged counts as failed, so done plus failed always equals
  // the number of items listed.
  const auto failed = static_cast<std::int64_t>(items.size()) - done;
  FindingCounts findings;
  for (const ItemOutcome& item : items) findings.count(item);

  Json json = {{"started", isoLocalTime(report.started)},
               {"ended", isoLocalTime(report.ended)},
               {"package", report.packagePath},
               {"kind", packageKind(report.kind).reportWord},
               {"written", report.written}};
  // A reason appears only for a package that was not written and only when one was given, so a
  // written package's report has no "reason" key.
  if (!report.written && !report.failureReason.empty()) json["reason"] = report.failureReason;
  json["stopped"] = report.stopped;
  json["counts"] = {{"total", report.totalItems},
                    {"done", done},
                    {"failed", failed},
                    // Items a stopped run never finished.
                    {"notReached", std::max<std::int64_t>(0, report.totalItems - done - failed)},
                    // Items copied with only some of their page's SKUs.
                    {"partialSkus", findings.itemsWithSkusLeftOut},
                    // Items by the code of a finding they have, each item once per code.
                    {"findings", findings.itemsByCode}};

  Json list = Json::array();
  for (const ItemOutcome& item : items) {
    Json entry = {{"number", item.itemNumber},
                  {"listName", item.listName},
                  {"offerId", item.offerId},
                  {"address", item.address},
                  {"result", item.packaged ? "done" : "failed"}};
    // Optional fields are left out when they are empty, while picturesStored, seconds and
    // skusLeftOut are always present.
    if (!item.packaged) entry["reason"] = item.failureReason;
    entry["picturesStored"] = item.picturesStored;
    if (!item.missingPictures.empty()) entry["missingPictures"] = item.missingPictures;
    entry["seconds"] = hundredths(item.seconds);
    entry["skusLeftOut"] = item.skusLeftOut;
    if (!item.importFindings.empty()) entry["warnings"] = findingsJson(item.importFindings);
    list.push_back(std::move(entry));
  }
  json["items"] = std::move(list);
  return jsonText(json);
}

std::expected<void, std::string> writeRunReport(const std::filesystem::path& file,
                                                const RunReport& report) {
  return writeFileAtomically(file, runReportJson(report));
}

}  // namespace kestrune::cli
