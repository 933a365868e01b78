#include "package/package_location.h"

#include "base/civil_date.h"
#include "base/utf8_path.h"

namespace kestrune {

PackageLocation packageLocationOf(std::string_view path, char separator) {
  PackageLocation location;
  location.packagePath = std::string(path);
  auto lastSeparator = path.rfind(separator);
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

std::string defaultPackagePath(const std::filesystem::path& desktop, OutputKind kind,
                               const std::tm& localTime) {
  // The number counts from 08:00 on 1970-01-01, with the local clock read as if it were that
  // zone's, so names made on the same wall-clock second agree whatever the machine's zone.
  const long long seconds =
      daysFromCivil(localTime.tm_year + 1900LL, static_cast<unsigned>(localTime.tm_mon + 1),
                    static_cast<unsigned>(localTime.tm_mday)) * 86400LL +
      localTime.tm_hour * 3600LL + localTime.tm_min * 60LL + localTime.tm_sec - 8 * 3600LL;
  return pathText(desktop / u8"Kestrune生成数据包") + PathSeparator +
         (kind == OutputKind::BusinessAssistant ? "aliS" : "aliT") + std::to_string(seconds) +
         ".csv";
}

}  // namespace kestrune
