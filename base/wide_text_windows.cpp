#include "base/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrune {

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

namespace {

// One table per mapping over all 65,536 units, made on first use with a call per run of units
// (surrogate halves, which have no case, stay as they are).
using CaseTable = std::vector<wchar_t>;

CaseTable makeCaseTable(DWORD mapping) {
  CaseTable table(0x10000);
  for (std::size_t unit = 0; unit < table.size(); ++unit) table[unit] = static_cast<wchar_t>(unit);
  auto mapRun = [&](std::size_t from, std::size_t to) {
    std::vector<wchar_t> mapped(to - from);
    const int length = static_cast<int>(to - from);
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, mapping, table.data() + from, length, mapped.data(),
                      length, nullptr, nullptr, 0) != length) {
      return;  // the system would not map the run: it keeps its units
    }
    std::copy(mapped.begin(), mapped.end(), table.begin() + static_cast<std::ptrdiff_t>(from));
  };
  mapRun(1, 0xD800);
  mapRun(0xE000, 0x10000);
  return table;
}

}  // namespace

wchar_t lowerCaseUnit(wchar_t unit) {
  static const CaseTable table = makeCaseTable(LCMAP_LOWERCASE);
  return table[static_cast<std::uint16_t>(unit)];
}

wchar_t upperCaseUnit(wchar_t unit) {
  static const CaseTable table = makeCaseTable(LCMAP_UPPERCASE);
  return table[static_cast<std::uint16_t>(unit)];
}

}  // namespace kestrune
