// kestrune-cli login: the sign-in for homes used from the command line alone, in the user's own
// browser, as the window's 登录 does.
#pragma once

#include <filesystem>

#include "cli/arguments.h"

namespace kestrune::cli {

// Opens the browser on the sign-in page and waits until the user closes its window or presses
// Enter; the marketplace's cookies then go into the home's cookie store. Returns the exit status.
int runLogin(const Arguments& arguments, const std::filesystem::path& home);

}  // namespace kestrune::cli
