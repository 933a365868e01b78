// Reads a Business Assistant package file back for the tests, strictly: the byte-order mark, a
// header of three lines ended by a line feed alone, rows of tab-separated fields ended by CR LF
// (quoted as in the Taobao package), and the closing zero code unit. Anything else is a parse
// error, so a file the import tool would trip over cannot read back by accident.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/taobao_csv_reader.h"

namespace kestrune::testing {

struct BusinessPackage {
  std::vector<std::string> headerLines;  // UTF-8, without their line feeds
  std::vector<CsvRecord> rows;           // UTF-8 fields
};

// UTF-16LE code units (an even number of bytes) as UTF-8; nullopt for a broken surrogate pair.
inline std::optional<std::string> Utf16LeToUtf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    char32_t unit = static_cast<unsigned char>(bytes[at]) |
                    static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      at += 2;
      if (at + 1 >= bytes.size()) return std::nullopt;
      const char32_t low = static_cast<unsigned char>(bytes[at]) |
                           static_cast<unsigned char>(bytes[at + 1]) << 8;
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    if (unit < 0x80) {
      text += static_cast<char>(unit);
    } else if (unit < 0x800) {
      text += static_cast<char>(0xC0 | unit >> 6);
      text += static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit < 0x10000) {
      text += static_cast<char>(0xE0 | unit >> 12);
      text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | unit >> 18);
      text += static_cast<char>(0x80 | (unit >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return text;
}

inline std::optional<BusinessPackage> ReadBusinessPackage(std::string_view bytes) {
  if (bytes.size() < 4 || bytes.substr(0, 2) != "\xFF\xFE" ||
      bytes.substr(bytes.size() - 2) != std::string_view("\0\0", 2)) {
    return std::nullopt;
  }
  const std::optional<std::string> text = Utf16LeToUtf8(bytes.substr(2, bytes.size() - 4));
  if (!text || text->find('\0') != std::string::npos) return std::nullopt;
  BusinessPackage package;
  std::size_t at = 0;
  for (int line = 0; line < 3; ++line) {
    const std::size_t end = text->find('\n', at);
    if (end == std::string::npos || (end > at && (*text)[end - 1] == '\r')) return std::nullopt;
    package.headerLines.push_back(text->substr(at, end - at));
    at = end + 1;
  }
  std::optional<std::vector<CsvRecord>> rows = ReadCsv(std::string_view(*text).substr(at), '\t');
  if (!rows) return std::nullopt;
  package.rows = std::move(*rows);
  return package;
}

}  // namespace kestrune::testing
