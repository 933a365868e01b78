/*
 * Tells a picture's file type from its first bytes and flags downloads that carry no picture.
 * pictureTypeOf writes the body's opening bytes as a hex signature with pictureSignature, then
 * takes the type of the first table entry that the signature starts with.
 */
#include "base/picture_type.h"

#include <array>
#include <utility>

namespace kestrune {

namespace {

// Signature beginnings and their types; the first that holds decides.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> SignatureTypes{{
    {"FFD8", "jpg"},
    {"0000100000", "tga"},
    {"474946383961", "gif"},
    {"474946383761", "gif"},
    {"89504E47", "png"},
    {"424D", "bmp"},
    {"4D4D", "tiff"},
    {"4949", "tiff"},
    {"00001001002020", "ico"},
    {"464F524D", "iff"},
    {"52494646", "ani"},
}};

constexpr unsigned char SpacerGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x91, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21,
    0xf9, 0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x54, 0x01, 0x00, 0x3b};

}  // namespace

std::string pictureSignature(std::string_view body) {
  constexpr char Digits[] = "0123456789ABCDEF";
  std::string signature;
  for (std::size_t i = 0; i < body.size() && i < 10; ++i) {
    const auto byte = static_cast<unsigned char>(body[i]);
    // A zero byte writes two digits while every other byte drops its leading zero, so bytes 05 00
    // C3 give "500C3".
    if (byte == 0) {
      signature += "00";
      continue;
    }
    if (byte >= 0x10) signature += Digits[byte >> 4];
    signature += Digits[byte & 0x0f];
  }
  return signature;
}

std::string pictureTypeOf(std::string_view body) {
  const std::string signature = pictureSignature(body);
  for (const auto& [beginning, type] : SignatureTypes) {
    if (signature.starts_with(beginning)) return std::string(type);
  }
  // An unmatched body's type keeps its first 10 signature characters: the body above gives
  // "500C3.JPG".
  return signature.substr(0, 10) + ".JPG";
}

bool isBadPictureDownload(std::string_view body) {
  if (body.empty()) return true;
  if (body == std::string_view(reinterpret_cast<const char*>(SpacerGif), sizeof SpacerGif)) {
    return true;
  }
  // With no zero byte, find returns npos and the substring is the whole body.
  return body.substr(0, body.find('\0')).find("404") != std::string_view::npos;
}

}  // namespace kestrune
