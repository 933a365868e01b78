// The code-page conversions of encoding.h through iconv; Windows converts through its own code
// pages (encoding_windows.cpp).
#include <iconv.h>

#include <array>
#include <cerrno>

#include "base/encoding.h"
#include "base/encoding_bytes.h"

namespace kestrune {

using namespace encoding_bytes;

namespace {

// One converter per thread and direction: iconv descriptors are not thread-safe, and opening
// one costs more than converting a small text.
class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much as it can in one pass. On an invalid or incomplete sequence, calls
  // onBadInput(output) and skips `skip` bytes (at least one) of the input.
  template <typename OnBad, typename SkipLength>
  void convert(std::string_view input, std::string& output, OnBad onBadInput, SkipLength skipLength) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    output.clear();
    growUnfilled(output, input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    size_t produced = 0;
    while (inLeft > 0) {
      char* out = output.data() + produced;
      size_t outLeft = output.size() - produced;
      size_t result = iconv(handle_, &in, &inLeft, &out, &outLeft);
      produced = output.size() - outLeft;
      if (result != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        growUnfilled(output, output.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL: a sequence this code page cannot read.
      output.resize(produced);
      onBadInput(output);
      size_t skip = skipLength(reinterpret_cast<const unsigned char*>(in), inLeft);
      in += skip;
      inLeft -= skip;
      produced = output.size();
      if (output.size() < produced + inLeft * 2 + 16) growUnfilled(output, produced + inLeft * 2 + 16);
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
    output.resize(produced);
  }

 private:
  // Makes room for `size` bytes without writing them first: iconv fills what it uses, and
  // zeroing the room of a 300 KB page cost as much as converting it.
  static void growUnfilled(std::string& text, std::size_t size) {
    text.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
  }

  iconv_t handle_;
};

Converter& gbkDecoder() {
  thread_local Converter converter("UTF-8", "CP936");
  return converter;
}
Converter& gbkEncoder() {
  // Code page 936 (GBK), not GB18030: the shop tools read GBK, where four-byte forms do not exist.
  thread_local Converter converter("CP936", "UTF-8");
  return converter;
}
Converter& utf16Encoder() {
  thread_local Converter converter("UTF-16LE", "UTF-8");
  return converter;
}

// What code page 936 makes of every byte from 0x80 and of every two bytes that begin with one,
// asked of iconv once: decoding a 300 KB page through iconv character by character cost more
// than anything else the program does with the page. Zero marks a sequence iconv refuses.
class GbkTable {
 public:
  GbkTable() {
    Converter& decoder = gbkDecoder();
    std::string text;
    // The one character `bytes` decode to, followed by `rest`; zero for anything else.
    const auto codeOf = [&](std::string_view bytes, std::string_view rest) -> char32_t {
      bool bad = false;
      decoder.convert(bytes, text, [&](std::string&) { bad = true; }, badGbkLength);
      if (bad || !text.ends_with(rest)) return 0;
      const std::size_t length = text.size() - rest.size();
      unsigned code = 0;
      if (length == 0 || utf8SequenceAt(reinterpret_cast<const unsigned char*>(text.data()),
                                        length, code) != length) {
        return 0;
      }
      return code;
    };
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
      // A byte followed by a space, which trails no character, is read alone or not at all.
      const char alone[] = {static_cast<char>(lead), ' '};
      single_[lead - 0x80] = codeOf(std::string_view(alone, 2), " ");
      for (unsigned trail = 0; trail <= 0xFF; ++trail) {
        const char pair[] = {static_cast<char>(lead), static_cast<char>(trail)};
        pairs_[(lead - 0x80) * 256 + trail] = codeOf(std::string_view(pair, 2), "");
      }
    }
  }

  std::string decode(std::string_view bytes) const {
    std::string output;
    // At most four bytes of UTF-8 for a character of two bytes, three for one of a single byte
    // and for the replacement of a bad byte.
    output.resize_and_overwrite(bytes.size() * 3, [&](char* out, std::size_t) {
      const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
      const std::size_t size = bytes.size();
      std::size_t produced = 0;
      for (std::size_t at = 0; at < size;) {
        const unsigned char byte = in[at];
        if (byte < 0x80) {
          out[produced++] = static_cast<char>(byte);
          ++at;
          continue;
        }
        char32_t code = at + 1 < size ? pairs_[(byte - 0x80) * 256 + in[at + 1]] : 0;
        std::size_t length = 2;
        if (code == 0 && single_[byte - 0x80] != 0) {
          code = single_[byte - 0x80];
          length = 1;
        }
        if (code == 0) {
          for (char c : kReplacementUtf8) out[produced++] = c;
          at += badGbkLength(in + at, size - at);
          continue;
        }
        produced += appendUtf8(out + produced, code);
        at += length;
      }
      return produced;
    });
    return output;
  }

 private:
  static std::size_t appendUtf8(char* out, char32_t code) {
    if (code < 0x80) {
      out[0] = static_cast<char>(code);
      return 1;
    }
    if (code < 0x800) {
      out[0] = static_cast<char>(0xC0 | (code >> 6));
      out[1] = static_cast<char>(0x80 | (code & 0x3F));
      return 2;
    }
    if (code < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (code >> 12));
      out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (code & 0x3F));
      return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
  }

  std::array<char32_t, 128> single_{};
  std::array<char32_t, 128 * 256> pairs_{};
};

}  // namespace

std::string GbkToUtf8(std::string_view gbkBytes) {
  if (isPlainAscii(gbkBytes)) return std::string(gbkBytes);
  static const GbkTable table;
  return table.decode(gbkBytes);
}

std::string Utf8ToGbk(std::string_view utf8Text) {
  if (isPlainAscii(utf8Text)) return std::string(utf8Text);
  std::string output;
  gbkEncoder().convert(
      utf8Text, output, [](std::string& out) { out.push_back('?'); }, badUtf8Length);
  return output;
}

std::string Utf8ToUtf16(std::string_view utf8Text) {
  std::string output;
  utf16Encoder().convert(
      utf8Text, output, [](std::string& out) { out.append("\xFD\xFF", 2); }, badUtf8Length);
  output.append(2, '\0');
  return output;
}

}  // namespace kestrune
