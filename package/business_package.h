// The Business Assistant import file: UTF-16LE text with a byte-order mark, a fixed three-line
// header and one tab-separated row of 25 fields per copied item. Rows describe the offer in the
// source marketplace's own terms (its category id, feature-id attributes, price steps, SKU map)
// as the Business Assistant stages prepared them, written to text here alone; the main pictures
// the rows name are stored as ".ali" files by the picture stage.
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

// The header as the file holds it: the byte-order mark FF FE and three UTF-16LE lines, each
// ended by a line feed alone (1086 bytes).
std::string businessPackageHeader();

// The record's row as UTF-8 text: 25 tab-separated fields and the closing CR LF. Every field
// reads back exactly as the record holds it: quoted fields have their quotes doubled, and a bare
// field that holds a tab, a quote or a line break is quoted too.
std::string buildBusinessRow(const ItemRecord& record);

// Writes the header, the rows as UTF-16LE and one closing zero code unit to `packagePath`, one
// row at a time so that the whole file is never held in memory. An existing file of that name
// stays as it was when the write fails; the error is the system's word for why.
std::expected<void, std::string> writeBusinessPackage(const std::filesystem::path& packagePath,
                                                      const PackageRows& packageRows);

}  // namespace kestrune
