// Any bytes as a package file (a file cut off, edited by hand or not a package at all): reading
// never crashes, every row it reads lies inside the file, a save without edits gives the same
// bytes back, and the checks run over every row read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "package/import_checks.h"
#include "package/package_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto package = kestrune::parsePackageFile(bytes);
  if (!package) return 0;
  for (const kestrune::PackageFileRow& row : package->rows) {
    if (row.offset + row.length > bytes.size()) std::abort();
    const kestrune::ImportRow view = kestrune::importRowOf(*package, row);
    (void)kestrune::skusOf(view);
    (void)kestrune::cutImportTitle(view.title);
  }
  if (kestrune::editedPackageBytes(*package, {}) != bytes) std::abort();
  return 0;
}
