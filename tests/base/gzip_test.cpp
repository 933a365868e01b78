/*
 * Checks that GzipInflate returns the original bytes of a complete gzip stream and the decoded
 * prefix of a cut-off stream. It also checks that every input other than a gzip member gives an
 * empty string. The helper gzip builds each input in a single deflate call, and catalogue supplies
 * text large enough that halving the compressed bytes still leaves decodable content.
 */
#include "base/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace kestrune {
namespace {

// Compresses with the gzip wrapper (windowBits 16 + 15), as the category mirror sends.
std::string gzip(const std::string& plain, int windowBits = 16 + MAX_WBITS) {
  z_stream stream{};
  // Adding 16 to windowBits selects zlib's gzip wrapper; plain MAX_WBITS gives a zlib stream and a
  // negative value gives raw deflate, which is how the third test builds its non-gzip cases.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  // deflateBound plus slack is enough room for one Z_FINISH call to end the stream, so no output
  // loop is needed.
  std::string out(deflateBound(&stream, plain.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Shrinks the buffer to the bytes actually written, so no trailing zero bytes reach GzipInflate.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A catalogue-like text that does not compress to nothing, so truncation cuts real content.
std::string catalogue() {
  std::string text;
  // Multiplying by 7919 modulo 100003 spreads the numbers (i=13 gives 2944), so the text does not
  // collapse into long repeats. The multibyte name adds UTF-8 content.
  for (int i = 0; i < 4000; ++i) text += "{\"pid\":" + std::to_string(i * 7919 % 100003) + ",\"name\":\"属性\"},";
  return text;
}

TEST(GzipInflate, WholeStreamGivesTheOriginalBytes) {
  const std::string plain = catalogue();
  EXPECT_EQ(GzipInflate(gzip(plain)), plain);
  // Trailing bytes after the member (padding some servers add) are ignored.
  EXPECT_EQ(GzipInflate(gzip(plain) + "garbage"), plain);
}

TEST(GzipInflate, TruncatedStreamGivesWhatDecodedSoFar) {
  const std::string plain = catalogue();
  const std::string packed = gzip(plain);
  // Half the compressed bytes cuts the deflate data mid-stream, before the trailer.
  const std::string partial = GzipInflate(packed.substr(0, packed.size() / 2));
  EXPECT_FALSE(partial.empty());
  EXPECT_LT(partial.size(), plain.size());
  // What comes back must be an exact prefix of the original, not merely some shorter text.
  EXPECT_EQ(plain.substr(0, partial.size()), partial);
}

TEST(GzipInflate, AnythingButGzipGivesNothing) {
  const std::string plain = catalogue();
  struct Case {
    const char* what;
    std::string input;
  } cases[] = {
      {"empty", ""},
      {"plain text", plain},
      {"zlib stream", gzip(plain, MAX_WBITS)},
      {"raw deflate", gzip(plain, -MAX_WBITS)},
      {"gzip header only", gzip(plain).substr(0, 10)},
  };
  // The first 10 bytes are the gzip fixed header alone, so that case has a header but no deflate
  // data.
  for (const Case& c : cases) EXPECT_EQ(GzipInflate(c.input), "") << c.what;
}

}  // namespace
}  // namespace kestrune
