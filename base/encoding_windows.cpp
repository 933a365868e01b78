// The code-page conversions of encoding.h on Windows, through the system's own code page 936 and
// its native UTF-16 instead of iconv. What counts as a bad sequence, and how much of it one
// replacement covers, is decided here byte by byte exactly as on the other systems; the code
// page is asked only about sequences that are well formed.
#include <windows.h>

#include <string>

#include "base/encoding.h"
#include "base/encoding_bytes.h"
#include "base/wide_text.h"

namespace kestrune {

using namespace encoding_bytes;

namespace {

constexpr UINT kGbkCodePage = 936;
constexpr wchar_t kReplacementUnit = 0xFFFD;

// Windows gives the user-defined areas of code page 936 private-use characters; iconv's code
// page 936 leaves them unassigned, and so does the program, so a page decodes alike everywhere.
bool isPrivateUse(unsigned code) { return code >= 0xE000 && code <= 0xF8FF; }

// The UTF-16 unit of one GBK character of one or two bytes; the replacement when code page 936
// has none there.
wchar_t gbkCharacter(const char* bytes, int length) {
  wchar_t unit = 0;
  if (MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes, length, &unit, 1) != 1 ||
      isPrivateUse(unit)) {
    return kReplacementUnit;
  }
  return unit;
}

// Appends the GBK bytes of well-formed UTF-16 text; what code page 936 lacks becomes "?" (no
// "best fit" look-alike: the shop tools would read another character than the one meant).
void appendGbk(const std::wstring& wide, std::string& output) {
  if (wide.empty()) return;
  const int size = WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                                       static_cast<int>(wide.size()), nullptr, 0, "?", nullptr);
  const std::size_t start = output.size();
  output.resize(start + static_cast<std::size_t>(size));
  WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      output.data() + start, size, "?", nullptr);
}

}  // namespace

std::string GbkToUtf8(std::string_view gbkBytes) {
  if (isPlainAscii(gbkBytes)) return std::string(gbkBytes);
  auto* bytes = reinterpret_cast<const unsigned char*>(gbkBytes.data());
  const std::size_t size = gbkBytes.size();
  std::wstring wide;
  wide.reserve(size);
  for (std::size_t i = 0; i < size;) {
    if (bytes[i] < 0x80) {
      wide.push_back(static_cast<wchar_t>(bytes[i]));
      ++i;
      continue;
    }
    // A lead byte with a byte that may trail it is one character, or one bad sequence of two.
    const std::size_t length = badGbkLength(bytes + i, size - i);
    wide.push_back(gbkCharacter(gbkBytes.data() + i, static_cast<int>(length)));
    i += length;
  }
  return utf8FromWide(wide);
}

std::string Utf8ToGbk(std::string_view utf8Text) {
  if (isPlainAscii(utf8Text)) return std::string(utf8Text);
  auto* bytes = reinterpret_cast<const unsigned char*>(utf8Text.data());
  const std::size_t size = utf8Text.size();
  std::string output;
  output.reserve(size);
  std::wstring run;
  for (std::size_t i = 0; i < size;) {
    unsigned code = 0;
    const std::size_t length = utf8SequenceAt(bytes + i, size - i, code);
    // GBK has no character beyond the first plane and none in the private-use area.
    if (length > 0 && code < 0x10000 && !isPrivateUse(code)) {
      run.push_back(static_cast<wchar_t>(code));
      i += length;
      continue;
    }
    appendGbk(run, output);
    run.clear();
    output.push_back('?');
    i += length > 0 ? length : badUtf8Length(bytes + i, size - i);
  }
  appendGbk(run, output);
  return output;
}

std::string Utf8ToUtf16(std::string_view utf8Text) {
  auto* bytes = reinterpret_cast<const unsigned char*>(utf8Text.data());
  const std::size_t size = utf8Text.size();
  std::string output;
  output.reserve(size * 2 + 2);
  auto appendUnit = [&output](unsigned unit) {
    output.push_back(static_cast<char>(unit & 0xFF));
    output.push_back(static_cast<char>(unit >> 8));
  };
  for (std::size_t i = 0; i < size;) {
    unsigned code = 0;
    const std::size_t length = utf8SequenceAt(bytes + i, size - i, code);
    if (length == 0) {
      appendUnit(kReplacementUnit);
      i += badUtf8Length(bytes + i, size - i);
    } else if (code >= 0x10000) {
      appendUnit(0xD800 + ((code - 0x10000) >> 10));
      appendUnit(0xDC00 + ((code - 0x10000) & 0x3FF));
      i += length;
    } else {
      appendUnit(code);
      i += length;
    }
  }
  output.append(2, '\0');
  return output;
}

}  // namespace kestrune
