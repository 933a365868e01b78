#include "base/platform_console.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace kestrune {

bool standardErrorIsTerminal() {
  // A terminal that declares itself dumb would print the escape as it stands.
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return isatty(STDERR_FILENO) == 1;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void useUtf8Console() {}

}  // namespace kestrune
