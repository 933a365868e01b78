// The program's text is UTF-8; file-system paths are the platform's. These two conversions are
// the only place where one becomes the other, so names with Chinese characters survive on every
// platform (a plain std::string constructor would read them in the locale's code page).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune {

std::filesystem::path pathFromUtf8(std::string_view text);
// A path as the program's UTF-8 text, for messages, log lines and stored paths.
std::string pathText(const std::filesystem::path& path);

}  // namespace kestrune
