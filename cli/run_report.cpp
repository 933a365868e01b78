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
  std::vector<ItemOutcome> items = report.items;
  std::sort(items.begin(), items.end(),
            [](const ItemOutcome& a, const ItemOutcome& b) { return a.itemNumber < b.itemNumber; });
  const auto done = std::count_if(items.begin(), items.end(),
                                  [](const ItemOutcome& item) { return item.packaged; });
  const auto failed = static_cast<std::int64_t>(items.size()) - done;

  JsonWriter json;
  json.beginObject();
  json.field("started");
  json.text(isoLocalTime(report.started));
  json.field("ended");
  json.text(isoLocalTime(report.ended));
  json.field("package");
  json.text(report.packagePath);
  json.field("kind");
  json.text(packageKind(report.kind).reportWord);
  json.field("written");
  json.boolean(report.written);
  if (!report.written && !report.failureReason.empty()) {
    json.field("reason");
    json.text(report.failureReason);
  }
  json.field("stopped");
  json.boolean(report.stopped);

  json.field("counts");
  json.beginObject();
  json.field("total");
  json.number(report.totalItems);
  json.field("done");
  json.number(done);
  json.field("failed");
  json.number(failed);
  // Items a stopped run never finished.
  json.field("notReached");
  json.number(std::max<std::int64_t>(0, report.totalItems - done - failed));
  json.endObject();

  json.field("items");
  json.beginArray();
  for (const ItemOutcome& item : items) {
    json.beginObject();
    json.field("number");
    json.number(item.itemNumber);
    json.field("listName");
    json.text(item.listName);
    json.field("offerId");
    json.text(item.offerId);
    json.field("address");
    json.text(item.address);
    json.field("result");
    json.text(item.packaged ? "done" : "failed");
    if (!item.packaged) {
      json.field("reason");
      json.text(item.failureReason);
    }
    json.field("picturesStored");
    json.number(item.picturesStored);
    if (!item.missingPictures.empty()) {
      json.field("missingPictures");
      json.beginArray();
      for (const std::string& address : item.missingPictures) json.text(address);
      json.endArray();
    }
    json.field("seconds");
    json.decimal(item.seconds, 2);
    json.field("skusLeftOut");
    json.number(item.skusLeftOut);
    if (!item.importFindings.empty()) {
      json.field("warnings");
      writeFindings(json, item.importFindings);
    }
    json.endObject();
  }
  json.endArray();
  json.endObject();
  return json.json();
}

std::expected<void, std::string> writeRunReport(const std::filesystem::path& file,
                                                const RunReport& report) {
  return writeFileAtomically(file, runReportJson(report));
}

}  // namespace kestrune::cli
