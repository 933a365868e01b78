/*
 * Runs the import checks on one item's row during a run, and on every row of a package file read
 * from disk. For a run, the title may be cut first, then the row is built by the output kind,
 * written as a one-row package, parsed back and checked. Every finding becomes an outcome log
 * line, and any refused finding fails the record. For a package file, the picture place comes from
 * its kind and path, and the same checks run row by row.
 */
#include "acquire/row_import_check.h"

#include <string>

#include "acquire/package_kinds.h"
#include "acquire/settings.h"
#include "acquire/stages/category_mapping.h"
#include "package/package_file.h"

namespace kestrune {

namespace {

// What the checks found and changed shows in a quiet log too: it is news about the package.
void logOutcome(const ItemRecord& record, const StageContext& context, std::string_view message) {
  // Each line names the worker and the item's place, e.g. worker 2, item 3/20, so lines from
  // workers running side by side can still be told apart.
  context.log("  线程：" + std::to_string(context.workerNumber) + "  第：" + std::to_string(record.itemNumber) +
                  "/" + std::to_string(context.totalItems) + " 个宝贝 " + std::string(message) + "\r\n",
              LogLineKind::Outcome);
}

}  // namespace

std::vector<ImportFinding> checkRowForImport(ItemRecord& record, const StageContext& context) {
  // A failed record makes no row, so it gets no findings and is left untouched.
  if (!record.importable()) return {};
  const PackageKind& kind = packageKind(context.outputKind);
  const TitleOverflow overflow =
      context.settings ? context.settings->current().titleOverflow : TitleOverflow::KeepAndWarn;
  // Length is counted by importTitleLength, not by byte size, so the decision follows the import's
  // own measure.
  if (overflow == TitleOverflow::Cut && importTitleLength(record.title) > LongestImportTitle) {
    record.title = cutImportTitle(record.title);
    logOutcome(record, context, "标题超长，已截断为：" + record.title);
  }

  // The row is read back as the import tool will read it from the file.
  const std::expected<PackageFile, std::string> read =
      parsePackageFile(packageBytesOfRow(context.outputKind, kind.buildRow(record)));
  std::vector<ImportFinding> findings;
  // Exactly one row must come back. A parse error, or zero or several rows, falls to the
  // unreadable branch.
  if (read && read->rows.size() == 1) {
    findings = checkImportRow(importRowOf(*read, read->rows.front()),
                              {context.pictureFolder, std::string(kind.pictureSuffix), kind.mainPictureCount});
  } else {
    // An unreadable row counts as Refused, so the item fails instead of entering a package that
    // would not import.
    findings.push_back({"row-unreadable", "数据包的行读不回来：" + (read ? std::string("行数不对") : read.error()),
                        FindingSeverity::Refused});
  }

  // Refused findings are joined with a full-width semicolon into one failure reason. Warnings are
  // only logged.
  std::string refusedWords;
  for (const ImportFinding& finding : findings) {
    logOutcome(record, context, "导入检查：" + finding.words);
    if (finding.severity != FindingSeverity::Refused) continue;
    if (!refusedWords.empty()) refusedWords += "；";
    refusedWords += finding.words;
  }
  if (!refusedWords.empty()) record.fail("导入时会被拒绝（" + refusedWords + "）");
  return findings;
}

PicturePlace picturePlaceOf(const PackageFile& package, const std::filesystem::path& packageFile) {
  const PackageKind& kind = packageKind(package.kind);
  return {packagePictureFolder(packageFile), std::string(kind.pictureSuffix), kind.mainPictureCount};
}

std::string packageCategoryName(const PackageFile& package, const std::string& categoryId) {
  // Taobao Assistant rows carry the target marketplace's category, which no table here names.
  if (package.kind != OutputKind::BusinessAssistant || categoryId.empty()) return {};
  return categoryNameIn(categoryTableText(), categoryId);
}

std::vector<std::vector<ImportFinding>> checkPackageRows(const PackageFile& package,
                                                         const std::filesystem::path& packageFile) {
  const PicturePlace place = picturePlaceOf(package, packageFile);
  std::vector<std::vector<ImportFinding>> findings;
  findings.reserve(package.rows.size());
  // One findings vector per row, so index i matches package.rows[i]. The place is computed once
  // because every row shares it.
  for (const PackageFileRow& row : package.rows) findings.push_back(checkImportRow(importRowOf(package, row), place));
  return findings;
}

}  // namespace kestrune
