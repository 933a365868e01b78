// Where the program keeps its files: the "program home" holds the options folder (settings,
// endpoints, cookies, catalogue cache). The user names it with --home or the KESTRUNE_HOME
// environment variable. Otherwise an installed program on Windows keeps it in the user's
// application data (%APPDATA%\KestruneTrellisor), since the folder it is installed in is not
// the user's to write; a portable copy there (a file named "portable" beside the program) and
// the program on Linux keep it in the program's own folder.
#pragma once

#include <filesystem>
#include <string>

namespace kestrune {

// What the home is chosen from. resolveProgramHome asks the system; tests hand in their own.
struct HomeSurroundings {
  std::filesystem::path programFolder;    // the running program's folder; empty when unknown
  std::filesystem::path environmentHome;  // KESTRUNE_HOME; empty when unset
  // Where installed programs keep their user's files; empty where a program keeps its home
  // beside itself (Linux).
  std::filesystem::path applicationData;
};

// The folder name of the home inside the user's application data.
inline constexpr const char* kApplicationDataHome = "KestruneTrellisor";

// The file beside the program that marks a portable copy.
inline constexpr const char* kPortableMarker = "portable";

// The home from an explicit --home value (may be empty), then KESTRUNE_HOME, then the program's
// folder or the user's application data as described above. The folder is not created here.
std::filesystem::path programHomeIn(const std::string& homeArgument, const HomeSurroundings& surroundings);

// programHomeIn over this system's surroundings.
std::filesystem::path resolveProgramHome(const std::string& homeArgument);

// The folder "options" inside a program home.
std::filesystem::path optionsFolder(const std::filesystem::path& home);

}  // namespace kestrune
