#include "base/picture_type.h"

#include <gtest/gtest.h>

#include "base/digest.h"

namespace kestrune {
namespace {

using namespace std::string_literals;

TEST(PictureType, FirstMatchingSignatureDecides) {
  struct Case {
    std::string body;
    std::string type;
  };
  const Case cases[] = {
      {"\xFF\xD8\xFF\xE0rest"s, "jpg"},
      {"\x00\x00\x10\x00\x00\x00\x00\x00"s, "tga"},
      {"GIF89a\x01\x00"s, "gif"},
      {"GIF87a\x01\x00"s, "gif"},
      {"\x89PNG\r\n\x1a\n"s, "png"},
      {"BM\x3a\x00"s, "bmp"},
      {"MM\x00\x2a"s, "tiff"},
      {"II*\x00"s, "tiff"},
      {"\x00\x00\x01\x00\x01\x00\x20\x20\x00\x00"s, "ico"},
      {"FORM\x00\x00\x00\x40ILBM"s, "iff"},
      {"RIFF\x40\x00\x00\x00" "ACON"s, "ani"},
      // Unknown: the first 10 signature characters and ".JPG"; a zero byte is "00", a byte
      // below 0x10 a single digit.
      {"\x00\x00\x00\x18" "ftypheic"s, "0000001866.JPG"},
      {"\x0A\x1F"s, "A1F.JPG"},
      {"<html>404</html>"s, "3C68746D6C.JPG"},
      {"", ".JPG"},
      // GIF signature cut short is not a GIF.
      {"GIF8"s, "47494638.JPG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pictureTypeOf(c.body), c.type) << pictureSignature(c.body);
  }
  EXPECT_EQ(pictureSignature("\x00\x0A\x1F\xFF"s), "00A1FFF");
  // Ten bytes at most.
  EXPECT_EQ(pictureSignature(std::string(20, 'A')), "41414141414141414141");
}

TEST(PictureType, BadDownloads) {
  const std::string spacer =
      "\x47\x49\x46\x38\x39\x61\x01\x00\x01\x00\x91\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff"
      "\x00\x00\x00\x21\xf9\x04\x01\x00\x00\x02\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02"
      "\x02\x54\x01\x00\x3b"s;
  ASSERT_EQ(spacer.size(), 49u);
  EXPECT_TRUE(isBadPictureDownload(""));
  EXPECT_TRUE(isBadPictureDownload(spacer));
  EXPECT_TRUE(isBadPictureDownload("<h1>404 Not Found</h1>"));
  // Only the text before the first zero byte counts.
  EXPECT_FALSE(isBadPictureDownload("\xFF\xD8\x00 404"s));
  EXPECT_TRUE(isBadPictureDownload("GIF89a 404\x00"s));
  // A real 1x1 GIF that is not the spacer, or the spacer with one more byte, is a picture.
  EXPECT_FALSE(isBadPictureDownload(spacer + "\x00"s));
  EXPECT_FALSE(isBadPictureDownload("\xFF\xD8\xFF\xE0"s));
}

TEST(Digest, md5HexOfKnownTexts) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

}  // namespace
}  // namespace kestrune
