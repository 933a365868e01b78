#include "package/package_location.h"

#include "base/civil_date.h"
#include "base/utf8_path.h"

namespace kestrune {

PackageLocation packageLocationOf(std::string_view path, char separator) {
  PackageLocation location;
  location.packagePath = std::string(path);
  // Windows takes "/" between folders as well as its own "\\".
  const std::string_view separators = separator == '\\' ? std::string_view("\\/") : std::string_view(&separator, 1);
  auto lastSeparator = path.find_last_of(separators);
  auto nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
  location.outputFolder = std::string(path.substr(0, nameStart));
  auto fileName = path.substr(nameStart);
  auto dot = fileName.find('.');
  if (dot != std::string_view::npos) location.packageBaseName = std::string(fileName.substr(0, dot));
  return location;
}

PackageLocation chosenPackageLocation(std::string_view chosenPath, char separator) {
  std::string path(chosenPath);
  if (path.find('.') == std::string::npos) path += ".csv";
  return packageLocationOf(path, separator);
}

std::string defaultPackagePath(const std::filesystem::path& desktop, std::string_view namePrefix,
                               std::string_view extension, const std::tm& localTime) {
  const long long seconds = secondsSince1970At8(localTime);
  return pathText(desktop / u8"Kestrune生成数据包") + PathSeparator + std::string(namePrefix) +
         std::to_string(seconds) + std::string(extension);
}

}  // namespace kestrune
