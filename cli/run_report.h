// The report of one "generate" run for the script that started it (--report FILE): when the run
// started and ended, the package and its kind, the counts (items by finding code and those copied
// with only some SKUs among them), and what became of each item it finished with (done or failed
// and why, pictures stored, seconds taken, findings), as JSON. The failed items' list file beside
// the item list is written elsewhere and stays as it is.
#pragma once

#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "acquire/run_events.h"
#include "acquire/settings.h"

namespace kestrune::cli {

struct RunReport {
  std::time_t started = 0;
  std::time_t ended = 0;
  std::string packagePath;
  OutputKind kind = DefaultOutputKind;
  bool written = false;         // the package file was written
  bool stopped = false;         // the run was stopped before its end
  std::string failureReason;    // why the package could not be written, when it was not
  int totalItems = 0;
  std::vector<ItemOutcome> items;  // in any order; the report lists them by item number
};

// A moment as ISO 8601 local time with the offset from UTC: 2026-12-11T03:54:01+08:00.
std::string isoLocalTime(std::time_t moment);

std::string runReportJson(const RunReport& report);

// Writes the report as a whole file; the error is the system's word for why it could not be.
std::expected<void, std::string> writeRunReport(const std::filesystem::path& file,
                                                const RunReport& report);

}  // namespace kestrune::cli
