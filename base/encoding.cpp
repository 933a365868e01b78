#include "base/encoding.h"

#include "base/encoding_bytes.h"

#ifndef _WIN32
#include <iconv.h>

#include <cerrno>
#endif

namespace kestrune {

using namespace encoding_bytes;

// Windows converts through its own code pages (encoding_windows.cpp); elsewhere iconv does.
#ifndef _WIN32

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

}  // namespace

std::string GbkToUtf8(std::string_view gbkBytes) {
  if (isPlainAscii(gbkBytes)) return std::string(gbkBytes);
  std::string output;
  gbkDecoder().convert(
      gbkBytes, output, [](std::string& out) { out.append(kReplacementUtf8); }, badGbkLength);
  return output;
}

std::string Utf8ToGbk(std::string_view utf8Text) {
  if (isPlainAscii(utf8Text)) return std::string(utf8Text);
  std::string output;
  gbkEncoder().convert(
      utf8Text, output, [](std::string& out) { out.push_back('?'); }, badUtf8Length);
  return output;
}

std::string GbkToUtf16(std::string_view utf8Text) {
  std::string output;
  utf16Encoder().convert(
      utf8Text, output, [](std::string& out) { out.append("\xFD\xFF", 2); }, badUtf8Length);
  output.append(2, '\0');
  return output;
}

#endif

std::string ValidUtf8(std::string_view bytes) {
  std::string output;
  output.reserve(bytes.size());
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    unsigned code = 0;
    if (const size_t length = utf8SequenceAt(data + i, bytes.size() - i, code)) {
      output.append(bytes.substr(i, length));
      i += length;
    } else {
      output.append(kReplacementUtf8);
      i += 1;
    }
  }
  return output;
}

}  // namespace kestrune
