// The MD5 digest as the shop tool's picture names use it: 32 lower-case hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// MD5 (RFC 1321) of the bytes, as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

}  // namespace kestrune
