/*
 * Copies well-formed UTF-8 sequences unchanged and replaces each bad one with U+FFFD.
 */
#include "base/encoding.h"

#include "base/encoding_bytes.h"

namespace kestrune {

using namespace encoding_bytes;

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
      // Only one byte is skipped here, so each following byte is checked again as a possible lead
      // byte.
      output.append(kReplacementUtf8);
      i += 1;
    }
  }
  return output;
}

}  // namespace kestrune
