/*
 * Chooses the program home in order of precedence: an explicit argument, then the environment
 * home, then the program's folder or the user's application data. resolveProgramHome gathers these
 * from the system and hands them to programHomeIn.
 */
#include "base/program_home.h"

#include <system_error>

#include "base/platform_environment.h"
#include "base/platform_process.h"
#include "base/utf8_path.h"

namespace kestrune {

std::filesystem::path programHomeIn(const std::string& homeArgument, const HomeSurroundings& surroundings) {
  if (!homeArgument.empty()) return std::filesystem::absolute(pathFromUtf8(homeArgument));
  // The first two choices are made absolute against the current folder. The later ones are
  // returned as given.
  if (!surroundings.environmentHome.empty()) return std::filesystem::absolute(surroundings.environmentHome);
  const std::filesystem::path beside =
      surroundings.programFolder.empty() ? std::filesystem::current_path() : surroundings.programFolder;
  // With no application data folder, or with a "portable" file beside the program, the home is the
  // program's folder, or the current folder when that folder is unknown.
  if (surroundings.applicationData.empty()) return beside;
  std::error_code ignored;
  // An error while checking for the marker counts as no marker.
  if (!surroundings.programFolder.empty() &&
      std::filesystem::is_regular_file(surroundings.programFolder / kPortableMarker, ignored)) {
    return beside;
  }
  return surroundings.applicationData / kApplicationDataHome;
}

std::filesystem::path resolveProgramHome(const std::string& homeArgument) {
  HomeSurroundings surroundings;
  surroundings.programFolder = executablePath().parent_path();
  surroundings.environmentHome = environmentPath("KESTRUNE_HOME");
  surroundings.applicationData = userApplicationDataFolder();
  return programHomeIn(homeArgument, surroundings);
}

std::filesystem::path optionsFolder(const std::filesystem::path& home) { return home / "options"; }

}  // namespace kestrune
