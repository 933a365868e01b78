/*
 * Hashes the whole input with nettle's MD5 in a single update and spells the 16-byte digest as
 * hexadecimal text.
 */
#include "base/digest.h"

#include <cstdint>

#include <nettle/md5.h>

namespace kestrune {

std::string md5Hex(std::string_view bytes) {
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&context, sizeof digest, digest);
  constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (std::uint8_t byte : digest) {
    // The high nibble is written first, so byte 0x0f gives "0f".
    hex += Digits[byte >> 4];
    hex += Digits[byte & 0x0f];
  }
  return hex;
}

}  // namespace kestrune
