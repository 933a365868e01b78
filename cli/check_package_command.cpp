/*
 * Runs the check-package command: reads the package file, runs the import checks on its rows, and
 * reports the rows with findings on standard output, as JSON with --json and as lines of text
 * otherwise. A file that cannot be read as a package ends the command with BadInput after a
 * message on standard error. The exit status is NotDone when any row would be refused, else Done,
 * so hints alone still give Done.
 */
#include "cli/check_package_command.h"

#include <iostream>

#include "acquire/package_kinds.h"
#include "acquire/row_import_check.h"
#include "base/utf8_path.h"
#include "cli/console.h"

namespace kestrune::cli {

// Keeps the findings in their order; refused is true only for the Refused severity, so every other
// severity reads as false.
Json findingsJson(const std::vector<ImportFinding>& findings) {
  Json list = Json::array();
  for (const ImportFinding& finding : findings) {
    list.push_back({{"code", finding.code},
                    {"words", finding.words},
                    {"refused", finding.severity == FindingSeverity::Refused}});
  }
  return list;
}

int runCheckPackage(const Arguments& arguments) {
  const std::filesystem::path file = pathFromUtf8(arguments.packageFile);
  const std::expected<PackageFile, std::string> package = readPackageFile(file);
  if (!package) return fail(BadInput, pathText(file) + ": " + package.error());
  // The loops below read package->rows[i] beside findings[i] and number rows i + 1, which relies
  // on one entry per row in row order.
  const std::vector<std::vector<ImportFinding>> findings = checkPackageRows(*package, file);

  int refusedRows = 0;
  int rowsWithFindings = 0;
  for (const std::vector<ImportFinding>& row : findings) {
    // refusedRows follows refused() and rowsWithFindings any non-empty list, so a row can count in
    // both.
    if (refused(row)) ++refusedRows;
    if (!row.empty()) ++rowsWithFindings;
  }

  if (arguments.json) {
    Json json = {{"package", pathText(file)},
                 {"kind", packageKind(package->kind).reportWord},
                 {"items", package->rows.size()},
                 {"itemsWithFindings", rowsWithFindings},
                 {"itemsRefused", refusedRows},
                 {"rows", Json::array()}};
    for (std::size_t i = 0; i < findings.size(); ++i) {
      // Rows without findings are left out of both outputs but still counted in items.
      if (findings[i].empty()) continue;
      json["rows"].push_back({{"number", i + 1},
                              {"title", importRowOf(*package, package->rows[i]).title},
                              {"warnings", findingsJson(findings[i])}});
    }
    std::cout << jsonText(json);
  } else {
    for (std::size_t i = 0; i < findings.size(); ++i) {
      if (findings[i].empty()) continue;
      std::cout << "第 " << i + 1 << " 个宝贝 " << importRowOf(*package, package->rows[i]).title << "\n";
      for (const ImportFinding& finding : findings[i]) {
        std::cout << "  " << (finding.severity == FindingSeverity::Refused ? "会被拒绝：" : "提示：")
                  << finding.words << " [" << finding.code << "]\n";
      }
    }
    std::cout << package->rows.size() << " 个宝贝，" << rowsWithFindings << " 个宝贝有导入问题，"
              << refusedRows << " 个会被拒绝\n";
  }
  return refusedRows > 0 ? NotDone : Done;
}

}  // namespace kestrune::cli
