// A package file of either kind read back from its bytes, whoever wrote it: which kind it is, each
// item's row as fields of text, and where each row and field lies in the file. An edited package
// is the same bytes with only the edited fields and the removed rows changed, so a save without
// edits gives the file back byte for byte. Reading the pictures is left to the checks.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "package/field_span.h"
#include "package/item_record.h"
#include "package/output_kind.h"

namespace kestrune {

struct PackageFileRow {
  std::vector<std::string> fields;  // UTF-8, quotes undone
  std::size_t offset = 0;           // of the row's first byte in the file
  std::size_t length = 0;           // in bytes, its CR LF included
  // Each field's bytes within the row, its quotes included.
  std::vector<FieldSpan> fieldBytes;
};

struct PackageFile {
  OutputKind kind = OutputKind::TaobaoAssistant;
  std::string bytes;                     // the whole file
  std::vector<std::string> columnNames;  // the header's line of column names
  std::vector<PackageFileRow> rows;
  std::size_t bodyOffset = 0;  // the first byte after the header
  std::size_t bodyEnd = 0;     // the first byte after the last row

  // The column of that name in the header; npos when the file has none.
  std::size_t column(std::string_view name) const;
  // The row's field in the named column; empty when the file has no such column.
  const std::string& field(const PackageFileRow& row, std::string_view name) const;
};

// Reads a package from its bytes. The error says what is wrong and where (a file that is no
// package, one cut off in a row, a row with the wrong number of fields).
std::expected<PackageFile, std::string> parsePackageFile(std::string bytes);
std::expected<PackageFile, std::string> readPackageFile(const std::filesystem::path& file);

// The bytes of a package of the kind that holds just `row` (UTF-8, as the kind's row builder made
// it), so that a row can be read back as the import tool will read it before its file exists.
std::string packageBytesOfRow(OutputKind kind, std::string_view row);

// What the user changed: rows taken out, and new titles by row index.
struct PackageEdits {
  std::vector<std::size_t> removedRows;
  std::map<std::size_t, std::string> titles;

  bool empty() const { return removedRows.empty() && titles.empty(); }
};

// The file's bytes with the edits made; every byte the edits do not touch stays as it was.
std::string editedPackageBytes(const PackageFile& package, const PackageEdits& edits);

// The picture folder of a package: beside the file, named as the file up to its first ".".
std::filesystem::path packagePictureFolder(const std::filesystem::path& packageFile);

// The file names in a picture list ("name:1:0:|;name:2:0:1627207:28320|;"): main pictures
// (type 1) or sale-property pictures (type 2), in list order, without the kind's suffix.
std::vector<std::string> pictureNames(std::string_view pictureList, PictureRole role);

// The local pictures a description links to ("file:///…/<picture folder>/<title>/name.jpg"), each
// as its last two parts ("<title>/name.jpg"): where it lies inside the package's picture folder,
// on whichever machine the package now is.
std::vector<std::string> descriptionPictureFiles(std::string_view description);

}  // namespace kestrune
