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

// The default package path when the user named none: the folder "Kestrune生成数据包" in `desktop`,
// then a name a person can read: the list's name ("宝贝列表" for a list without one), the local
// date and the number of items, "义乌市某某商行-2026年12月13日-40个宝贝.csv". A `sequence` above 1
// is appended ("…-40个宝贝-2.csv") for a name already taken. The shop tools take a package of
// any name; what they need is the picture folder beside it named like it, which is why the name
// keeps only what every system's file names and the package's GBK text hold, and never a ".",
// which would end the base name early.
std::string defaultPackagePath(const std::filesystem::path& desktop, std::string_view listName, int itemCount,
                               std::string_view extension, const std::tm& localTime, int sequence = 1);

}  // namespace kestrune
