// What the shop tools refuse at import, checked on one package row before the shop keeper finds
// out the hard way: a title the marketplace cuts off, a missing category, pictures that are
// missing, too many or too large, prices and quantities the format does not take, a description
// that is too long or links to a picture the package lacks. The checks read a row as the package
// file holds it, so a package from anywhere can be checked; the words for the user are here, what
// to do about a finding is for the run, the viewer and the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/output_kind.h"
#include "package/package_file.h"

namespace kestrune {

// How bad a finding is: the row imports, but not as the shop keeper would want it; or the import
// refuses the row.
enum class FindingSeverity { Warning, Refused };

struct ImportFinding {
  std::string code;   // stable, for scripts ("title-too-long")
  std::string words;  // for the user
  FindingSeverity severity = FindingSeverity::Warning;

  bool operator==(const ImportFinding&) const = default;
};

// The limits the checks hold rows to. Each is what the marketplace behind the kind's shop tool
// takes, or the widest value its file format carries.
inline constexpr std::size_t LongestImportTitle = 60;            // GBK bytes
inline constexpr std::uintmax_t LargestPictureBytes = 3 << 20;   // 3 MB, every picture file
inline constexpr std::size_t MostSkus = 600;
inline constexpr std::size_t LongestSaleValue = 30;              // GBK bytes, a custom sale value
inline constexpr std::size_t LongestDescription = 25000;         // characters
inline constexpr double HighestPrice = 99999999.99;
inline constexpr std::int64_t HighestTaobaoQuantity = 999999;
inline constexpr std::int64_t HighestBusinessQuantity = 99999999;

// A title's length as the marketplace counts it: its GBK bytes, so a Chinese or full-width
// character counts two and an ASCII one counts one.
std::size_t importTitleLength(std::string_view title);

// The title cut to LongestImportTitle at the last whole word (a run of ASCII letters and digits)
// or character that fits, trailing blanks dropped. A title that fits comes back as it is; a
// single word longer than the limit is cut inside it rather than dropped.
std::string cutImportTitle(std::string_view title);

// The fields of one row that the checks read, by what they mean, whichever kind wrote it.
struct ImportRow {
  OutputKind kind = OutputKind::TaobaoAssistant;
  std::string title;
  std::string categoryId;
  std::string price;        // Taobao: the item price
  std::string quantity;     // Taobao: the item's stock; Business Assistant: the supply amount
  std::string description;
  std::string pictureList;
  std::string skus;         // Taobao: the SKU list; Business Assistant: the SKU array
  std::string priceRanges;  // Business Assistant: "from:price`from:price"
};

ImportRow importRowOf(const PackageFile& package, const PackageFileRow& row);

// One SKU of a row. `values` tells it from the row's other SKUs: the Taobao sale values as the
// list holds them ("1627207:28320;20509:28316;"), the Business Assistant ones joined by "/".
struct PackageSku {
  std::string price;
  std::string quantity;
  std::string values;
};

// The row's SKUs in row order; nullopt when the Business Assistant SKU array is no JSON array.
std::optional<std::vector<PackageSku>> skusOf(const ImportRow& row);

// Where a row's pictures lie and how many main pictures its kind takes.
struct PicturePlace {
  std::filesystem::path folder;
  std::string suffix;  // of main and sale-value picture files (".tbi", ".ali")
  std::size_t mainPictureCount = 0;
};

// Every finding on the row, in the order: title, category, pictures, SKUs and prices,
// description.
std::vector<ImportFinding> checkImportRow(const ImportRow& row, const PicturePlace& pictures);

bool refused(const std::vector<ImportFinding>& findings);

}  // namespace kestrune
