// The Taobao Assistant 5.x import file: a GBK CSV file with a fixed three-line header and one
// row of 49 columns per copied item. Rows are built by the workers as items succeed and written
// once at the end of the run. The pictures the rows name are stored by the picture stage.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "package/item_record.h"
#include "package/package_rows.h"
#include "base/atomic_file.h"

namespace kestrune {

// The three header lines, each closed by CR LF.
std::string taobaoPackageHeader();

// The record's row: 49 CSV fields and the closing CR LF. Every field reads back exactly as the
// record holds it: quoted columns have their quotes doubled, and a bare column that holds a
// comma, a quote or a line break is quoted too.
std::string buildTaobaoRow(const ItemRecord& record);

// A seller's word (a sale value, an alias, a custom value) as the list columns (skuProps, picture,
// propAlias, input_custom_cpv) hold it: there ';' closes an entry and ':' parts it, so the word's
// own are written full-width ("白色;送腰带" as "白色；送腰带", "A款:红色" as "A款：红色").
std::string listValueText(std::string_view value);

// Writes the header and the rows, as GBK bytes, to `packagePath`, one row at a time so that the
// whole file is never held in memory. An existing file of that name stays as it was when the
// write fails.
// The error is the system's word for why the file could not be written.
std::expected<void, std::string> writeTaobaoPackage(const std::filesystem::path& packagePath,
                                                    const PackageRows& packageRows);

}  // namespace kestrune
