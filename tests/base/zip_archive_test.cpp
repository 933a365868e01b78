/*
 * Tests unpackZip, which turns archive bytes into named entries under a limit on their total
 * unpacked size, and entryStaysInside, which decides whether an entry name keeps to relative
 * paths. Each archive is built in memory with demo::makeZip, so no files are read. The tests cover
 * entry order, GBK names, empty entries, input that is no archive or is cut short, totals over the
 * limit and an entry whose packed bytes were changed.
 */
#include "base/zip_archive.h"

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "tools/demo-market/catalogue_services.h"

namespace kestrune {
namespace {

TEST(UnpackZip, GivesEveryEntryWithItsNameAndBytes) {
  const std::string archive = demo::makeZip({{"50000671.txt", std::string(5000, 'a')},
                                             {Utf8ToGbk("类目/说明.txt"), "GBK 名称"},
                                             {"empty.txt", ""}});
  // The 1 MiB limit is far above the roughly 5000 bytes the three entries unpack to, so only
  // decoding is tested here.
  const auto entries = unpackZip(archive, 1 << 20);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "50000671.txt");
  EXPECT_EQ((*entries)[0].bytes, std::string(5000, 'a'));
  // Names without the UTF-8 flag are GBK, as the vendor's archiver writes them.
  EXPECT_EQ((*entries)[1].name, "类目/说明.txt");
  EXPECT_EQ((*entries)[1].bytes, "GBK 名称");
  EXPECT_EQ((*entries)[2].bytes, "");
  // An archive with no entries succeeds with an empty list rather than failing.
  const auto none = unpackZip(demo::makeZip({}), 100);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST(UnpackZip, RefusesWhatIsNoArchiveOrTooLarge) {
  const std::string archive = demo::makeZip({{"a.txt", std::string(1000, 'x')},
                                             {"b.txt", std::string(1000, 'y')}});
  EXPECT_FALSE(unpackZip("", 1 << 20));
  EXPECT_FALSE(unpackZip("<html>404</html>", 1 << 20));
  // Half an archive must fail rather than give back the entries read so far.
  EXPECT_FALSE(unpackZip(archive.substr(0, archive.size() / 2), 1 << 20));
  // Two entries that fit alone but not together.
  EXPECT_TRUE(unpackZip(archive, 2100));
  EXPECT_FALSE(unpackZip(archive, 1500));

  // A bomb: 70 MiB of zeros packed into a few kilobytes.
  const std::string bomb = demo::makeZip({{"50000671.txt", std::string(std::size_t{70} << 20, '\0')}});
  EXPECT_LT(bomb.size(), 200'000u);
  // The 64 MiB limit is below the entry's 70 MiB, so unpacking must stop with a "more than"
  // message.
  const auto refused = unpackZip(bomb, std::uint64_t{64} << 20);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("more than"), std::string::npos);

  // A damaged entry (its packed bytes changed) fails its checksum.
  std::string damaged = demo::makeZip({{"a.txt", std::string(3000, 'q') + "tail"}});
  damaged[40] = static_cast<char>(damaged[40] ^ 0x55);
  EXPECT_FALSE(unpackZip(damaged, 1 << 20));
}

TEST(EntryStaysInside, OnlyRelativeNamesWithoutClimbing) {
  const std::pair<std::string_view, bool> cases[] = {
      {"50000671.txt", true},
      {"sub/50000671.txt", true},
      {"a..b.txt", true},
      {"./x.txt", true},
      {"", false},
      {"/etc/passwd", false},
      {"\\Windows\\x.txt", false},
      {"C:x.txt", false},
      {"c:\\x.txt", false},
      {"../x.txt", false},
      {"sub/../../x.txt", false},
      {"sub\\..\\..\\x.txt", false},
      {"..", false},
      {"sub/... /x.txt", false},
      {"x.txt:stream", false},
      {std::string_view("a\0b", 3), false},
  };
  // On a mismatch the failing name is printed, so the case that failed can be identified.
  for (const auto& [name, safe] : cases) EXPECT_EQ(entryStaysInside(name), safe) << name;
}

}  // namespace
}  // namespace kestrune
