// kestrune-cli check-package: the import checks over a package file of either kind, wherever it
// was made, so that a script learns before the import which rows the shop tool would refuse.
#pragma once

#include <vector>

#include "cli/arguments.h"
#include "cli/json_writer.h"
#include "package/import_checks.h"

namespace kestrune::cli {

int runCheckPackage(const Arguments& arguments);

// The findings as a JSON array of {code, words, refused}; the run report uses it too.
Json findingsJson(const std::vector<ImportFinding>& findings);

}  // namespace kestrune::cli
