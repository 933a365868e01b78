// kestrune-cli history and check: the history of copied items as a list, and what the suppliers
// changed since the items were copied.
#pragma once

#include <filesystem>

#include "cli/arguments.h"

namespace kestrune::cli {

int runHistory(const Arguments& arguments, const std::filesystem::path& home);
int runCheck(const Arguments& arguments, const std::filesystem::path& home);

}  // namespace kestrune::cli
