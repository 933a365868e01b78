// The rows a package writer writes, handed over one at a time as it writes them, so that the
// whole file is never held in memory: a run makes each row from its finished record only then.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kestrune {

struct PackageRows {
  std::size_t count = 0;
  // Row `index` (from 0) as the kind's row builder built it.
  std::function<std::string(std::size_t index)> row;
};

}  // namespace kestrune
