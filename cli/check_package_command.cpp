#include "cli/check_package_command.h"

#include <iostream>

#include "acquire/package_kinds.h"
#include "acquire/row_import_check.h"
#include "base/utf8_path.h"
#include "cli/console.h"

namespace kestrune::cli {

void writeFindings(JsonWriter& json, const std::vector<ImportFinding>& findings) {
  json.beginArray();
  for (const ImportFinding& finding : findings) {
    json.beginObject();
    json.field("code");
    json.text(finding.code);
    json.field("words");
    json.text(finding.words);
    json.field("refused");
    json.boolean(finding.severity == FindingSeverity::Refused);
    json.endObject();
  }
  json.endArray();
}

int runCheckPackage(const Arguments& arguments) {
  const std::filesystem::path file = pathFromUtf8(arguments.packageFile);
  const std::expected<PackageFile, std::string> package = readPackageFile(file);
  if (!package) return fail(BadInput, pathText(file) + ": " + package.error());
  const std::vector<std::vector<ImportFinding>> findings = checkPackageRows(*package, file);

  int refusedRows = 0;
  int rowsWithFindings = 0;
  for (const std::vector<ImportFinding>& row : findings) {
    if (refused(row)) ++refusedRows;
    if (!row.empty()) ++rowsWithFindings;
  }

  if (arguments.json) {
    JsonWriter json;
    json.beginObject();
    json.field("package");
    json.text(pathText(file));
    json.field("kind");
    json.text(packageKind(package->kind).reportWord);
    json.field("items");
    json.number(static_cast<std::int64_t>(package->rows.size()));
    json.field("itemsWithFindings");
    json.number(rowsWithFindings);
    json.field("itemsRefused");
    json.number(refusedRows);
    json.field("rows");
    json.beginArray();
    for (std::size_t i = 0; i < findings.size(); ++i) {
      if (findings[i].empty()) continue;
      json.beginObject();
      json.field("number");
      json.number(static_cast<std::int64_t>(i + 1));
      json.field("title");
      json.text(importRowOf(*package, package->rows[i]).title);
      json.field("warnings");
      writeFindings(json, findings[i]);
      json.endObject();
    }
    json.endArray();
    json.endObject();
    std::cout << json.json();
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
