#include "base/program_home.h"

#include <cstdlib>

#include "base/platform.h"
#include "base/utf8_path.h"

namespace kestrune {

std::filesystem::path resolveProgramHome(const std::string& homeArgument) {
  if (!homeArgument.empty()) return std::filesystem::absolute(pathFromUtf8(homeArgument));
  if (const auto fromEnvironment = environmentPath("KESTRUNE_HOME"); !fromEnvironment.empty()) {
    return std::filesystem::absolute(fromEnvironment);
  }
  auto program = executablePath();
  if (program.empty()) return std::filesystem::current_path();
  return program.parent_path();
}

std::filesystem::path optionsFolder(const std::filesystem::path& home) { return home / "options"; }

}  // namespace kestrune
