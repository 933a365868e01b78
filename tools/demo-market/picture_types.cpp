/*
 * Answers a picture request by its extension with status 200, that format's content type and a
 * body made of a fixed signature followed by the name. Any extension outside the seven listed
 * gives nullopt, so the caller can try other types.
 */
#include "tools/demo-market/picture_types.h"

#include <string>

namespace kestrune::demo {

namespace {

// The name rides behind the signature so that every address gives its own bytes.
PictureAnswer typed(std::string_view contentType, std::string_view signature, std::string_view name) {
  // The name is cut to its first 200 bytes, so a long name cannot grow the body without bound,
  // while the signature always stays whole at the front.
  return {200, std::string(contentType), std::string(signature) + std::string(name.substr(0, 200))};
}

}  // namespace

std::optional<PictureAnswer> rarerPicture(std::string_view name, std::string_view extension) {
  using namespace std::string_view_literals;
  // The sv suffix keeps embedded zero bytes; a plain literal turned into a string_view would stop
  // at the first zero.
  if (extension == "tga") return typed("image/x-tga", "\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00"sv, name);
  if (extension == "bmp") return typed("image/bmp", "BM\x3a\x00\x00\x00\x00\x00\x00\x00"sv, name);
  if (extension == "ico") return typed("image/x-icon", "\x00\x00\x01\x00\x01\x00\x20\x20\x00\x00"sv, name);
  if (extension == "iff") return typed("image/x-iff", "FORM\x00\x00\x00\x40ILBM"sv, name);
  if (extension == "ani") return typed("application/x-navi-animation", "RIFF\x40\x00\x00\x00" "ACON"sv, name);
  if (extension == "gif87") return typed("image/gif", "GIF87a\x02\x00\x02\x00"sv, name);
  if (extension == "heic") return typed("image/heic", "\x00\x00\x00\x18" "ftypheic"sv, name);
  return std::nullopt;
}

}  // namespace kestrune::demo
