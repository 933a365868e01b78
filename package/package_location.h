// Where a package and its pictures go: the split of the path the user named into folder and base
// name (the picture folder is the two joined), and the default path on the desktop when the user
// named none.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune {

// The separator of folder names in package paths on this platform.
inline constexpr char PathSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

struct PackageLocation {
  std::string packagePath;
  std::string outputFolder;     // up to and including the last separator
  std::string packageBaseName;  // the file name up to its first "."; empty when it has none
};

// Splits a package path as the generation run does; `separator` is the platform's by default.
PackageLocation packageLocationOf(std::string_view path, char separator = PathSeparator);

// The path the user picked in the file dialog: ".csv" is appended when the path has no "." at
// all, then the path is split. A base name that comes out empty means the name is unusable.
PackageLocation chosenPackageLocation(std::string_view chosenPath, char separator = PathSeparator);

// The default package path: the folder "Kestrune生成数据包" in `desktop`, then the package kind's
// name prefix ("aliS", "aliT"), the local time as seconds since 1970-01-01 08:00:00, and the
// kind's file extension.
std::string defaultPackagePath(const std::filesystem::path& desktop, std::string_view namePrefix,
                               std::string_view extension, const std::tm& localTime);

}  // namespace kestrune
