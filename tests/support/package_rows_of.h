// Rows already made, handed to a package writer as a run hands it the rows it makes one at a
// time; `rows` must outlive the writing.
#pragma once

#include <string>
#include <vector>

#include "package/package_rows.h"

namespace kestrune::testing {

inline PackageRows rowsOf(const std::vector<std::string>& rows) {
  return {rows.size(), [&rows](std::size_t index) { return rows[index]; }};
}

}  // namespace kestrune::testing
