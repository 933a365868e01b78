// kestrune-cli demo: the whole tool in one command for a new user, with no account and nothing
// of the user's own touched. It starts the demo market for a home made for the demo, reads the
// demo shop into a list and makes a package with its pictures, then says where the package is.
#pragma once

#include "cli/arguments.h"

namespace kestrune::cli {

int runDemo(const Arguments& arguments);

}  // namespace kestrune::cli
