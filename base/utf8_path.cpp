/*
 * Both conversions copy the bytes through std::u8string, so the locale's code page never
 * reinterprets them.
 */
#include "base/utf8_path.h"

namespace kestrune {

std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace kestrune
