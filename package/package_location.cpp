#include "package/package_location.h"

#include <algorithm>

#include "base/civil_date.h"
#include "base/encoding.h"
#include "base/utf8_path.h"

namespace kestrune {
namespace {

// The characters of `text` a package name may hold: no control character, none that a file
// name on Windows refuses, no "." (it would end the base name), no blank, "%" or "#" (the package
// links description pictures as file addresses), and only characters GBK has (the package's
// text names the folder). At most 60 bytes, cut between characters.
std::string packageNamePart(std::string_view text) {
  constexpr std::string_view Refused = "/\\.% :\t*?\"<>|#";
  constexpr std::size_t LongestPart = 60;
  std::string part;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    length = std::min(length, text.size() - at);
    const std::string_view character = text.substr(at, length);
    at += length;
    if (length == 1 && (lead < 0x20 || lead == 0x7F || lead >= 0x80 || Refused.find(character[0]) != std::string_view::npos)) {
      continue;
    }
    if (length > 1 && GbkToUtf8(Utf8ToGbk(character)) != character) continue;
    if (part.size() + length > LongestPart) break;
    part += character;
  }
  return part;
}

}  // namespace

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

std::string defaultPackagePath(const std::filesystem::path& desktop, std::string_view listName, int itemCount,
                               std::string_view extension, const std::tm& localTime, int sequence) {
  const CivilDate date = civilFromDays(daysFromCivil(localTime.tm_year + 1900, static_cast<unsigned>(localTime.tm_mon + 1), 1) +
                                       localTime.tm_mday - 1);
  std::string name = packageNamePart(listName);
  if (name.empty()) name = "宝贝列表";
  name += "-" + std::to_string(date.year) + "年" + std::to_string(date.month) + "月" + std::to_string(date.day) +
          "日-" + std::to_string(itemCount) + "个宝贝";
  if (sequence > 1) name += "-" + std::to_string(sequence);
  return pathText(desktop / u8"Kestrune生成数据包") + PathSeparator + name + std::string(extension);
}

}  // namespace kestrune
