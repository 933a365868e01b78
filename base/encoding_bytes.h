// Byte-level rules that every system's code-page conversion shares, so that a bad sequence is
// replaced and skipped the same way whichever converter the system offers.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune::encoding_bytes {

inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Length of the bad GBK sequence at `bytes`: a lead byte followed by a byte that cannot trail is
// one bad byte, so the following ASCII character survives.
inline std::size_t badGbkLength(const unsigned char* bytes, std::size_t left) {
  if (left >= 2 && bytes[0] >= 0x81 && bytes[0] <= 0xFE && bytes[1] >= 0x40 && bytes[1] != 0x7F &&
      bytes[1] != 0xFF) {
    return 2;
  }
  return 1;
}

// Length of the bad UTF-8 sequence at `bytes`: a lead byte and the continuation bytes after it.
inline std::size_t badUtf8Length(const unsigned char* bytes, std::size_t left) {
  std::size_t length = 1;
  while (length < left && length < 4 && (bytes[length] & 0xC0) == 0x80) ++length;
  return length;
}

// Length of the well-formed UTF-8 sequence at `bytes` (no overlong form, no surrogate, nothing
// past U+10FFFF) with its code point in `code`; 0 when the sequence is bad.
inline std::size_t utf8SequenceAt(const unsigned char* bytes, std::size_t left, unsigned& code) {
  const unsigned char c = bytes[0];
  const std::size_t length =
      c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || length > left) return 0;
  if (length == 1) {
    code = c;
    return 1;
  }
  code = length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (bytes[k] & 0x3F);
  }
  static constexpr unsigned kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool good = code >= kMinimum[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  return good ? length : 0;
}

inline bool isPlainAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace kestrune::encoding_bytes
