/*
 * POSIX side of the environment functions. It reads and sets variables with getenv, setenv and
 * unsetenv, and finds the desktop from KESTRUNE_DESKTOP, then the XDG user-dirs file, then
 * ~/Desktop. It has no application-data folder or certificate bundle of its own.
 */
#include "base/platform_environment.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace kestrune {

std::filesystem::path environmentPath(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one set to the empty string both give an empty path.
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

void setEnvironmentPath(const char* name, const std::filesystem::path& value) {
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
}

std::filesystem::path desktopFolder() {
  if (auto chosen = environmentPath("KESTRUNE_DESKTOP"); !chosen.empty()) return chosen;
  const char* homeVariable = std::getenv("HOME");
  // Without HOME, home is empty and the final fallback is the relative path "Desktop".
  const std::filesystem::path home = homeVariable != nullptr ? homeVariable : "";
  // user-dirs.dirs holds lines like XDG_DESKTOP_DIR="$HOME/Desktop".
  const char* configVariable = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset, which gives $HOME/.config.
  const std::filesystem::path config = configVariable != nullptr && *configVariable != '\0'
                                           ? std::filesystem::path(configVariable)
                                           : home / ".config";
  // A missing file simply fails to open, the loop reads nothing, and the result is home /
  // "Desktop".
  std::ifstream dirs(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=\"";
  while (std::getline(dirs, line)) {
    // rfind at position 0 tests whether the line starts with the key.
    if (line.rfind(key, 0) != 0) continue;
    const auto end = line.find('"', key.size());
    // Only the first matching line is used; one without a closing quote ends the search.
    if (end == std::string::npos) break;
    std::string value = line.substr(key.size(), end - key.size());
    if (value.rfind("$HOME", 0) == 0) {
      // substr(5) drops the five characters of "$HOME", so "$HOME/Desk" with HOME=/home/u becomes
      // /home/u/Desk.
      value = home.string() + value.substr(5);
    } else if (value.empty() || value.front() != '/') {
      break;
    }
    // A desktop set to the home folder itself means the user has no separate desktop.
    if (std::filesystem::path(value).lexically_normal() != home.lexically_normal()) return value;
    break;
  }
  return home / "Desktop";
}

std::filesystem::path userApplicationDataFolder() { return {}; }

std::string systemAuthoritiesPem() { return {}; }

std::tm localTimeOf(std::time_t moment) {
  std::tm local{};
  // localtime_r fills this local struct rather than a shared static one, so calls from several
  // threads keep their own results.
  localtime_r(&moment, &local);
  return local;
}

}  // namespace kestrune
