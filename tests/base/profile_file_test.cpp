/*
 * Checks that ProfileFile parses INI text with section and key names matched case-insensitively,
 * and that setValue and removeValue change only the lines they touch. It also checks that saving
 * writes GBK bytes with CRLF endings, creating the folder, and reports a path it cannot write.
 * Text is built with fromText or fromGbk, edited, and then compared through text() or gbkBytes().
 * Files are read back through load.
 */
#include "base/profile_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/encoding.h"

namespace kestrune {
namespace {

// Reads the file in binary mode so CRLF endings and GBK bytes are compared unchanged.
std::string readBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(ProfileFile, ReadsCaseInsensitivelyAndTrimsQuotes) {
  // Mixes a ; comment, CRLF and LF endings, and spaces around the key. The value x=1 shows the
  // line splits at its first '='.
  auto profile = ProfileFile::fromText("; comment\r\n[Main]\r\n  Name = \"x=1\" \r\nother=2\n[b]\nname=3\n");
  EXPECT_EQ(profile.value("main", "NAME"), "x=1");
  EXPECT_EQ(profile.value("b", "name"), "3");
  EXPECT_EQ(profile.value("main", "missing"), std::nullopt);
  // The third argument is returned when the key is absent.
  EXPECT_EQ(profile.value("nosuch", "name", "fallback"), "fallback");
  // Keys keep their spelling as written and their order in the file.
  EXPECT_EQ(profile.keys("MAIN"), (std::vector<std::string>{"Name", "other"}));
}

TEST(ProfileFile, WritingOneKeyKeepsEveryOtherLine) {
  auto profile = ProfileFile::fromText("[a]\r\nkeep=1\r\nx=old\r\n\r\n[b]\r\ny=2\r\n");
  profile.setValue("A", "x", "new");
  profile.setValue("a", "added", "3");
  profile.setValue("c", "z", "真");
  // The changed value stays in place, and the added key goes after the section's last key but
  // before its blank line. A new section is appended at the end with CRLF endings.
  EXPECT_EQ(profile.text(), "[a]\r\nkeep=1\r\nx=new\r\nadded=3\r\n\r\n[b]\r\ny=2\r\n[c]\r\nz=真\r\n");
}

// Reading trims blanks and one pair of quotes, so values with either at an end are written
// quoted; what a value holds in between is never touched.
TEST(ProfileFile, EveryOneLineValueReadsBackExactly) {
  for (std::string_view value : {"", "plain", " lead", "trail\t", "\"", "\"\"", "\"both\"", "\"open", "close\"",
                                 " \"x\" ", "a=b;c", "[x]", "#"}) {
    ProfileFile profile;
    profile.setValue("s", "k", value);
    // Each value is written, reparsed and must come back identical.
    EXPECT_EQ(ProfileFile::fromText(profile.text()).value("s", "k"), value) << profile.text();
  }
  auto profile = ProfileFile::fromText("[a]\r\nk=1\r\nk2=2\r\nK=again\r\n[b]\r\nk=3\r\n");
  profile.removeValue("A", "K");
  profile.removeValue("a", "missing");
  // Removal matches key names case-insensitively, so both k and K leave section a while b's k
  // stays. A missing key changes nothing.
  EXPECT_EQ(profile.text(), "[a]\r\nk2=2\r\n[b]\r\nk=3\r\n");
}

TEST(ProfileFile, SavesGbkBytesAndCreatesTheFolder) {
  // The random seed keeps the folder apart from other runs.
  auto folder = std::filesystem::temp_directory_path() / ("profile-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::remove_all(folder);
  ProfileFile profile;
  profile.setValue("set", "flag", "真");
  auto path = folder / "options" / "options.ini";
  // save returns an error message or nullopt when it succeeds.
  EXPECT_EQ(profile.save(path), std::nullopt);
  EXPECT_EQ(readBytes(path), "[set]\r\nflag=" + Utf8ToGbk("真") + "\r\n");
  EXPECT_EQ(ProfileFile::load(path).value("set", "flag"), "真");
  std::filesystem::remove_all(folder);
}

// A file edited elsewhere may hold bytes that are no GBK (UTF-8 text, a stray byte): saving one
// key leaves every other line as the bytes it was.
TEST(ProfileFile, LinesItDoesNotChangeKeepTheirBytes) {
  const std::string other = "[x]\r\nutf8=\xE9\xA2\x9C\xE8\x89\xB2\r\nstray=a\xFF\x81\rb\r\n";
  auto profile = ProfileFile::fromGbk(other + "[s]\nk=" + Utf8ToGbk("旧") + "\n");
  EXPECT_EQ(profile.value("s", "k"), "旧");
  profile.setValue("s", "k", "新");
  // The [x] lines keep their UTF-8 and stray bytes, including a lone CR. The rewritten [s] section
  // comes back with CRLF endings.
  EXPECT_EQ(profile.gbkBytes(), other + "[s]\r\nk=" + Utf8ToGbk("新") + "\r\n");
}

TEST(ProfileFile, ReportsAFileThatCannotBeWritten) {
  ProfileFile profile;
  // Under /proc the folder cannot be created, so save must fail and name the file.
  auto error = profile.save("/proc/no-such-folder/options.ini");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("options.ini"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
