// What a downloaded picture is, told from its bytes alone: the file type its first bytes show,
// and whether the download is one the picture servers send in place of a missing picture.
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The first 10 bytes (fewer when the body is shorter) written one after the other, each as
// upper-case hexadecimal without a leading zero, a zero byte as "00" (0A gives "A", 1F "1F").
std::string pictureSignature(std::string_view body);

// The file type of a picture body: "jpg", "tga", "gif", "png", "bmp", "tiff", "ico", "iff" or
// "ani"; for anything else the first 10 characters of the signature followed by ".JPG".
std::string pictureTypeOf(std::string_view body);

// True for a download that holds no usable picture: an empty body, the 49-byte 1x1 GIF that
// picture servers send for a missing picture, or a body whose text up to its first zero byte
// contains "404" (an error page).
bool isBadPictureDownload(std::string_view body);

}  // namespace kestrune
