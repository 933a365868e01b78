// What the system tells about the user's surroundings: environment variables, the desktop and
// application-data folders, the trusted certificate authorities, the local time. Each system's
// calls live in platform_environment_posix.cpp and platform_environment_windows.cpp.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace kestrune {

// The value of an environment variable as a path; empty when it is unset or empty. Windows keeps
// the variable in UTF-16, which the narrow getenv would cut down to the ANSI code page.
std::filesystem::path environmentPath(const char* name);

// Sets an environment variable of this process to `value`; an empty value removes it.
void setEnvironmentPath(const char* name, const std::filesystem::path& value);

// The user's desktop folder: the XDG desktop directory on Linux (~/Desktop when none is set),
// the shell's Desktop known folder on Windows. KESTRUNE_DESKTOP, when set, names another folder
// (scripted runs and tests keep their packages off the user's desktop with it). The folder need
// not exist.
std::filesystem::path desktopFolder();

// Where an installed program keeps the files of the user who runs it: the shell's roaming
// application-data known folder on Windows (%APPDATA%). Empty on Linux, where a program keeps its
// home beside itself.
std::filesystem::path userApplicationDataFolder();

// The system's trusted certificate authorities as PEM text where the TLS library cannot add the
// program's own authorities to them (Windows: the certificate store's roots, for Schannel);
// empty where libcurl finds the system's authorities itself.
std::string systemAuthoritiesPem();

// The broken-down local time of a moment.
std::tm localTimeOf(std::time_t moment);

}  // namespace kestrune
