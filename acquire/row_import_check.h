// The import checks on each row a run makes, before the row joins the package: a title the
// marketplace would cut is cut when the settings say so, every finding is one log line of the
// item, and a row the import would refuse makes the item fail, so that it stays in the list and
// is not counted as copied. The same checks over a package file from anywhere are here too; the
// checks themselves are package/import_checks.h.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "acquire/stage_context.h"
#include "package/import_checks.h"
#include "package/item_record.h"
#include "package/package_file.h"

namespace kestrune {

// The findings on the row `record` makes; none for an item that has failed already.
std::vector<ImportFinding> checkRowForImport(ItemRecord& record, const StageContext& context);

// Where the pictures of a package read from `packageFile` lie, by its kind.
PicturePlace picturePlaceOf(const PackageFile& package, const std::filesystem::path& packageFile);

// The name of a row's category where the program knows it: the source marketplace's categories
// (those of Business Assistant rows) are in its category table; empty otherwise.
std::string packageCategoryName(const PackageFile& package, const std::string& categoryId);

// The findings on each row of a package read from `packageFile`, in row order.
std::vector<std::vector<ImportFinding>> checkPackageRows(const PackageFile& package,
                                                         const std::filesystem::path& packageFile);

}  // namespace kestrune
