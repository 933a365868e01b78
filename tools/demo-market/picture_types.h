// The rarer picture types of the demo market: files whose first bytes carry the signature of a
// TGA, BMP, ICO, IFF, ANI or GIF87a picture, and a HEIC file, whose signature the program does
// not know. Enough of each format for the program to tell the type; not meant for viewers.
#pragma once

#include <optional>
#include <string_view>

#include "tools/demo-market/catalog.h"

namespace kestrune::demo {

// The answer for a picture name by its extension (".tga", ".bmp", ".ico", ".iff", ".ani",
// ".gif87", ".heic"); nullopt for other extensions.
std::optional<PictureAnswer> rarerPicture(std::string_view name, std::string_view extension);

}  // namespace kestrune::demo
