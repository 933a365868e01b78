/*
 * Tests how settings are read from and written to the settings file. `readSettings` takes a
 * `ProfileFile`, loaded from disk or built from text, and a `Settings` to fall back on.
 * `writeSettingsFile` returns a result that is either success or an error giving a kind, a
 * setting, a character and a message. The file on disk is GBK, and the fixture converts to and
 * from UTF-8 so every expectation is written as UTF-8. The tests cover defaults, the rules for
 * each key, the order keys are written in, exact round trips of awkward texts, and refused saves
 * leaving the file untouched.
 */
#include "acquire/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/encoding.h"
#include "base/program_home.h"

namespace kestrune {
namespace {

// Gives each test its own empty home folder and removes it afterwards, so no test sees another
// test's settings file.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the run's random seed with the test name. The `remove_all` before
    // creating it clears anything left by an earlier run that never reached `TearDown`.
    home_ = std::filesystem::temp_directory_path() /
            ("kestrune-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // Reads the raw bytes and converts them from GBK, so expectations can be compared as UTF-8 text.
  std::string fileText() const {
    std::ifstream file(settingsFile(home_), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return GbkToUtf8(bytes.str());
  }
  // The parent folder is created first because the folder holding the settings file does not exist
  // in a fresh home. The text is converted to GBK, so the file looks as the program would find it.
  void writeFileText(std::string_view utf8) const {
    std::filesystem::create_directories(settingsFile(home_).parent_path());
    std::ofstream(settingsFile(home_), std::ios::binary) << Utf8ToGbk(utf8);
  }

  std::filesystem::path home_;
};

// Keys the file would hold fall back to fixed defaults, not to `before`: `KeepLinks` in `before`
// still reads as `RemoveLinks`. `savePath`, which the file does not hold, comes from `before`.
TEST_F(SettingsFileTest, MissingFileGivesTheDefaults) {
  Settings before;
  before.linkMode = LinkMode::KeepLinks;
  before.downloadDescriptionPictures = true;
  before.savePath = "kept";
  auto settings = readSettings(ProfileFile::load(settingsFile(home_)), before);
  EXPECT_FALSE(settings.downloadDescriptionPictures);
  EXPECT_FALSE(settings.customSalePropsToStandard);
  EXPECT_EQ(settings.linkMode, LinkMode::RemoveLinks);
  EXPECT_EQ(settings.replacementLink, "");
  // The marketplace's 颜色 is the categories' 颜色分类: without the line no colour survives.
  EXPECT_EQ(settings.attributeMappingList, "颜色==颜色分类\r\n");
  EXPECT_EQ(settings.packageChoice, OutputKind::TaobaoAssistant);
  EXPECT_EQ(settings.savePath, "kept");
}

// A `pp` key that is present wins even when empty. Only an absent `pp` gives the default colour
// line. In the file, "###" stands for a line break, so "尺寸==尺码###" reads as "尺寸==尺码\r\n". The
// "a==b" line in `before` never shows through.
TEST_F(SettingsFileTest, AMappingListTheUserSavedStaysTheirsEvenEmpty) {
  const std::pair<const char*, const char*> cases[] = {
      {"[DL_PIC]\r\npp=\r\n", ""},
      {"[DL_PIC]\r\npp=尺寸==尺码###\r\n", "尺寸==尺码\r\n"},
      {"[DL_PIC]\r\ndownload=真\r\n", "颜色==颜色分类\r\n"},
  };
  for (const auto& [file, list] : cases) {
    Settings before;
    before.attributeMappingList = "a==b\r\n";
    EXPECT_EQ(readSettings(ProfileFile::fromText(file), before).attributeMappingList, list) << file;
  }

  // Writing an empty list must still write `pp=`, or reading it back would give the default colour
  // line instead of "".
  Settings empty;
  empty.attributeMappingList.clear();
  ASSERT_TRUE(writeSettingsFile(settingsFile(home_), empty));
  EXPECT_EQ(readSettings(ProfileFile::load(settingsFile(home_)), Settings{}).attributeMappingList, "");
}

TEST_F(SettingsFileTest, ReadsEachKeyByItsRules) {
  struct Case {
    const char* file;
    bool download;
    LinkMode linkMode;
    OutputKind kind;
  };
  // Only the exact "真" checks a box; an unknown "qcl" keeps the mode held before (KeepLinks).
  const Case cases[] = {
      {"[DL_PIC]\r\ndownload=真\r\nqcl=3\r\n[SAVE]\r\ntype=4\r\n", true, LinkMode::ReplaceLinks,
       OutputKind::BusinessAssistant},
      {"[DL_PIC]\r\ndownload=假\r\nqcl=7\r\n[SAVE]\r\ntype=6\r\n", false, LinkMode::KeepLinks,
       OutputKind::TaobaoAssistant},
      {"[DL_PIC]\r\ndownload=1\r\nqcl=\r\n", false, LinkMode::RemoveLinks, OutputKind::TaobaoAssistant},
      {"[DL_PIC]\r\ndownload=真真\r\nqcl=1\r\n", false, LinkMode::KeepLinks, OutputKind::TaobaoAssistant},
  };
  // The cases show the key rules: `qcl=3` is `ReplaceLinks` and `qcl=1` is `KeepLinks`, while an
  // empty `qcl` gives `RemoveLinks` rather than the mode held before. `type=4` is
  // `BusinessAssistant`, and an unknown `type=6` reads as `TaobaoAssistant`.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Settings before;
    before.linkMode = LinkMode::KeepLinks;
    auto settings = readSettings(ProfileFile::fromText(c.file), before);
    EXPECT_EQ(settings.downloadDescriptionPictures, c.download);
    EXPECT_EQ(settings.linkMode, c.linkMode);
    EXPECT_EQ(settings.packageChoice, c.kind);
  }
}

TEST_F(SettingsFileTest, WritesKeysInOrderAndReadsThemBack) {
  // A section the settings do not own must survive the save and stay ahead of the sections that
  // are written.
  writeFileText("[other]\r\nkeep=值\r\n");
  Settings settings;
  settings.downloadDescriptionPictures = true;
  settings.linkMode = LinkMode::ReplaceLinks;
  settings.replacementLink = "https://shop.example/";
  settings.attributeMappingList = "颜色==颜色分类\r\n尺码==尺寸\r\n";
  settings.packageChoice = OutputKind::BusinessAssistant;
  settings.skipCopiedItems = true;
  settings.partialSkus = true;
  ASSERT_TRUE(writeSettingsFile(settingsFile(home_), settings));

  // Sections come in a fixed order and booleans are written as 真 and 假. Each list line ends in
  // "###". A default price rule is written out as factor 1, add 0 and ending none.
  EXPECT_EQ(fileText(),
            "[other]\r\nkeep=值\r\n"
            "[DL_PIC]\r\ndownload=真\r\nzdyz=假\r\npartialsku=真\r\nqcl=3\r\nqcllr=https://shop.example/\r\n"
            "pp=颜色==颜色分类###尺码==尺寸###\r\n"
            "[SAVE]\r\ntype=4\r\n"
            "[PRICE]\r\nfactor=1\r\nadd=0\r\nending=none\r\n"
            "[TITLE]\r\nremove=\r\nreplace=\r\noverlong=keep\r\n"
            "[HISTORY]\r\nskip=真\r\nouterid=假\r\n");
  // Reading back with a default `Settings` shows each value came from the file, not from the
  // fallback.
  auto back = readSettings(ProfileFile::load(settingsFile(home_)), Settings{});
  EXPECT_EQ(back.attributeMappingList, settings.attributeMappingList);
  EXPECT_EQ(back.replacementLink, settings.replacementLink);
  EXPECT_EQ(back.packageChoice, OutputKind::BusinessAssistant);
  EXPECT_TRUE(back.skipCopiedItems);
  EXPECT_TRUE(back.partialSkus);
  EXPECT_FALSE(back.outerIdIsOfferId);
}

TEST_F(SettingsFileTest, PriceAndTitleRulesComeBackAsSaved) {
  Settings settings;
  // `makePriceRule` is dereferenced because it may refuse its texts; these three are accepted, and
  // "0.99" is the `cents99` ending.
  settings.priceRule = *makePriceRule("1.35", "-0.5", "0.99");
  settings.titleRemovals = "厂家直销\r\n一件代发";
  settings.titleReplacements = "新款==2024新款\r\n";
  ASSERT_TRUE(writeSettingsFile(settingsFile(home_), settings));
  const std::string text = fileText();
  // Removals without a trailing break are written without a trailing "###", while the
  // replacements' trailing "\r\n" becomes one.
  EXPECT_NE(text.find("[PRICE]\r\nfactor=1.35\r\nadd=-0.5\r\nending=0.99\r\n"), std::string::npos);
  EXPECT_NE(text.find("[TITLE]\r\nremove=厂家直销###一件代发\r\nreplace=新款==2024新款###\r\n"),
            std::string::npos);
  // `ignored` collects each stored price part that could not be used; a rule that was just written
  // must produce none.
  std::vector<PriceRuleError> ignored;
  const Settings back = readSettings(ProfileFile::load(settingsFile(home_)), Settings{}, &ignored);
  EXPECT_TRUE(ignored.empty());
  EXPECT_EQ(back.priceRule.factor, settings.priceRule.factor);
  EXPECT_EQ(back.priceRule.add, settings.priceRule.add);
  EXPECT_EQ(back.priceRule.ending, PriceEnding::cents99);
  EXPECT_EQ(back.titleRemovals, settings.titleRemovals);
  EXPECT_EQ(back.titleReplacements, settings.titleReplacements);
}

TEST_F(SettingsFileTest, ABadStoredPricePartReadsAsItsDefaultAndIsNamed) {
  struct Case {
    const char* file;
    std::vector<PriceRuleError> ignored;
    const char* factor;
    const char* add;
    PriceEnding ending;
  };
  // Each bad part falls back on its own: `factor=abc` gives 1 while `add=2` is still kept. Errors
  // are listed in factor, add, ending order. Zero and -1 are both `factorNotPositive`. An empty
  // `add` or `ending` is no error and reads as 0 and none.
  const Case cases[] = {
      {"", {}, "1", "0", PriceEnding::none},
      {"[PRICE]\r\nfactor=abc\r\nadd=2\r\nending=0.90\r\n", {PriceRuleError::factorNotANumber}, "1",
       "2", PriceEnding::cents90},
      {"[PRICE]\r\nfactor=-1\r\nadd=五\r\nending=0.95\r\n",
       {PriceRuleError::factorNotPositive, PriceRuleError::addNotANumber, PriceRuleError::endingUnknown},
       "1", "0", PriceEnding::none},
      {"[PRICE]\r\nfactor=0\r\nadd=\r\nending=\r\n", {PriceRuleError::factorNotPositive}, "1", "0",
       PriceEnding::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<PriceRuleError> ignored;
    const Settings settings = readSettings(ProfileFile::fromText(c.file), Settings{}, &ignored);
    EXPECT_EQ(ignored, c.ignored);
    EXPECT_EQ(decimalText(settings.priceRule.factor), c.factor);
    EXPECT_EQ(decimalText(settings.priceRule.add), c.add);
    EXPECT_EQ(settings.priceRule.ending, c.ending);
  }
}

// Texts that the file's usual form used to change: quotes and blanks at the ends, "#" beside a
// line break. They come back exactly; a file written the old way reads as it always did.
TEST_F(SettingsFileTest, TextsComeBackExactlyAndOldFilesReadAsBefore) {
  // Each text holds something the usual form alters: quotes and blanks at the ends, or "#" beside
  // a line break.
  Settings settings;
  settings.linkMode = LinkMode::ReplaceLinks;
  settings.replacementLink = " \"http://a/\" ";
  settings.attributeMappingList = "颜色==颜色分类#\r\n#尺码==尺寸\n";
  settings.titleRemovals = "#爆款#\r\n新款";
  settings.titleReplacements = "\"爆款\"==\"新品\"";
  ASSERT_TRUE(writeSettingsFile(settingsFile(home_), settings));
  Settings back = readSettings(ProfileFile::load(settingsFile(home_)), Settings{});
  EXPECT_EQ(back.replacementLink, settings.replacementLink);
  EXPECT_EQ(back.attributeMappingList, settings.attributeMappingList);
  EXPECT_EQ(back.titleRemovals, settings.titleRemovals);
  EXPECT_EQ(back.titleReplacements, settings.titleReplacements);
  // The usual form stays for earlier versions; the exact text goes beside it only where needed,
  // and goes again once the usual form holds the text.
  const std::string text = fileText();
  // In the usual form, "#爆款#\r\n新款" becomes "#爆款####新款", which reads back as "#爆款\r\n#新款". So
  // `remove.exact` carries the true text, with the line break written as %0D%0A.
  EXPECT_NE(text.find("remove=#爆款####新款\r\nremove.exact=#爆款#%0D%0A新款\r\n"), std::string::npos) << text;
  // Quoting the whole value keeps the text's own end quotes through the usual form, so this key
  // needs no exact companion and `overlong` follows straight after.
  EXPECT_NE(text.find("\r\nreplace=\"\"爆款\"==\"新品\"\"\r\noverlong=keep\r\n[HISTORY]"), std::string::npos) << text;
  // Once the removals fit the usual form, the next save drops the `remove.exact` line written by
  // the previous one.
  settings.titleRemovals = "爆款\r\n新款";
  ASSERT_TRUE(writeSettingsFile(settingsFile(home_), settings));
  EXPECT_EQ(fileText().find("remove.exact"), std::string::npos);
  EXPECT_EQ(readSettings(ProfileFile::load(settingsFile(home_)), Settings{}).titleRemovals, "爆款\r\n新款");

  // Old files still read by the old rules: the first "###" is a break, and the quotes around a
  // value are stripped. An exact text that does not match its key is ignored.
  const std::pair<const char*, const char*> oldFiles[] = {
      {"[TITLE]\r\nremove=#爆款####新款\r\n", "#爆款\r\n#新款"},
      {"[TITLE]\r\nremove=\"爆款\"==\"新品\"\r\n", "爆款\"==\"新品"},
      // An exact text that no longer matches the key was left by a version that wrote only the key.
      {"[TITLE]\r\nremove=a###b\r\nremove.exact=#x\r\n", "a\r\nb"},
  };
  for (const auto& [file, removals] : oldFiles) {
    EXPECT_EQ(readSettings(ProfileFile::fromText(file), Settings{}).titleRemovals, removals) << file;
  }
}

TEST_F(SettingsFileTest, ATextTheGbkFileCannotHoldIsRefusedAndNamed) {
  // The file is written beforehand so the test can show a refused save changes not one byte of it.
  writeFileText("[TITLE]\r\nremove=旧\r\n");
  Settings settings;
  settings.titleReplacements = "新款==新款\xF0\x9F\x98\x80";  // an emoji
  const auto refused = writeSettingsFile(settingsFile(home_), settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, SaveSettingsError::CharacterNotInGbk);
  EXPECT_EQ(refused.error().setting, TextSetting::titleReplacements);
  // The refused character is reported as its UTF-8 bytes.
  EXPECT_EQ(refused.error().character, "\xF0\x9F\x98\x80");
  EXPECT_EQ(fileText(), "[TITLE]\r\nremove=旧\r\n");
}

// Every option the window or the command line can set, with texts full of what a settings file
// treats specially, saved over the last save: read back equal, or refused with the reason.
TEST_F(SettingsFileTest, EverySavedOptionReadsBackEqualOrIsRefusedWithTheReason) {
  // The seed is printed and traced so a failing round can be repeated.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("settings store property seed %u\n", seed);
  std::mt19937 random(seed);
  // Pieces the file form treats specially: quotes, blanks, hashes, equals signs, brackets, percent
  // escapes, each kind of line break, Chinese text and an ideographic space.
  const std::string_view pieces[] = {"\"", " ", "\t", "#", "##", "###", "=", "==", ";", "[", "]", "%", "%0A",
                                     "\r\n", "\r", "\n", "a", "Z", "0", ".", "爆款", "新品", "颜色分类", "·",
                                     "\xE3\x80\x80"};
  const std::string_view notInGbk[] = {"\xF0\x9F\x98\x80", "\xED\x95\x9C"};  // an emoji, a Hangul syllable
  bool lacksGbk = false;
  // Builds a text of 0 to 11 pieces, or 3000 pieces one time in twelve. When `foreignAt` is `count
  // + 1`, no foreign character is added. Otherwise one goes before piece `foreignAt`, or at the
  // end when it equals `count`. For one-line texts, line breaks become a space three times in
  // four, so a link still sometimes holds a break.
  const auto text = [&](bool oneLine) {
    std::string result;
    const std::size_t count = random() % 12 == 0 ? 3000 : random() % 12;
    // One text in twenty holds one character GBK lacks, somewhere.
    const std::size_t foreignAt = random() % 20 == 0 ? random() % (count + 1) : count + 1;
    for (std::size_t i = 0; i <= count; ++i) {
      if (i == foreignAt) {
        result += notInGbk[random() % std::size(notInGbk)];
        lacksGbk = true;
      }
      if (i == count) break;
      std::string_view piece = pieces[random() % std::size(pieces)];
      if (oneLine && (piece == "\r\n" || piece == "\r" || piece == "\n") && random() % 4 != 0) piece = " ";
      result += piece;
    }
    return result;
  };
  // Builds an optional minus sign, up to 10 whole digits and up to 8 fraction digits, mostly nines
  // to provoke carries. It may yield a lone "." or add blanks around the number, which
  // `makePriceRule` may refuse.
  const auto number = [&] {
    std::string result = random() % 4 == 0 ? "-" : "";
    const std::size_t whole = random() % 11, fraction = random() % 9;
    for (std::size_t i = 0; i < whole; ++i) result += random() % 3 == 0 ? char('0' + random() % 10) : '9';
    if (fraction > 0 || random() % 5 == 0) result += '.';
    for (std::size_t i = 0; i < fraction; ++i) result += random() % 3 == 0 ? char('0' + random() % 10) : '9';
    return random() % 10 == 0 ? " " + result + " " : result;
  };
  const PriceEnding endings[] = {PriceEnding::none, PriceEnding::cents90, PriceEnding::cents99,
                                 PriceEnding::cents00};
  // The file carries over from round to round, and `qcllr` is written only in `ReplaceLinks` mode.
  // So the link read back is the one from the last such save, or empty before any.
  std::string storedLink;  // "qcllr" keeps the last link written in ReplaceLinks mode
  int saved = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Settings settings;
    settings.downloadDescriptionPictures = random() % 2 == 0;
    settings.customSalePropsToStandard = random() % 2 == 0;
    settings.partialSkus = random() % 2 == 0;
    settings.linkMode = static_cast<LinkMode>(1 + random() % 3);
    settings.packageChoice = random() % 2 == 0 ? OutputKind::TaobaoAssistant : OutputKind::BusinessAssistant;
    // A price rule the page refuses never reaches the file: the page keeps the rule it had.
    if (auto typed = makePriceRule(number(), number(), priceEndingWord(endings[random() % 4]))) {
      settings.priceRule = *typed;
    }
    lacksGbk = false;
    // The link's foreign character counts only when links are replaced, because only then is the
    // link written.
    const bool replacing = settings.linkMode == LinkMode::ReplaceLinks;
    settings.replacementLink = text(true);
    const bool linkLacksGbk = lacksGbk && replacing;
    lacksGbk = false;
    settings.attributeMappingList = text(false);
    settings.titleRemovals = text(false);
    settings.titleReplacements = text(false);
    const bool listsLackGbk = lacksGbk;

    const auto result = writeSettingsFile(settingsFile(home_), settings);
    // An empty link in `ReplaceLinks` mode is refused as missing before any GBK check, even when a
    // list also lacks GBK.
    if (replacing && settings.replacementLink.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, SaveSettingsError::MissingReplacementLink);
      continue;
    }
    if (linkLacksGbk || listsLackGbk) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, SaveSettingsError::CharacterNotInGbk);
      // For the lists, which setting is named is not checked, since more than one list may lack
      // GBK.
      if (linkLacksGbk) {
        EXPECT_EQ(result.error().setting, TextSetting::replacementLink);
      }
      continue;
    }
    ASSERT_TRUE(result) << result.error().message;
    ++saved;
    if (replacing) storedLink = settings.replacementLink;
    std::vector<PriceRuleError> ignored;
    const Settings back = readSettings(ProfileFile::load(settingsFile(home_)), Settings{}, &ignored);
    EXPECT_TRUE(ignored.empty());
    EXPECT_EQ(back.downloadDescriptionPictures, settings.downloadDescriptionPictures);
    EXPECT_EQ(back.customSalePropsToStandard, settings.customSalePropsToStandard);
    EXPECT_EQ(back.partialSkus, settings.partialSkus);
    EXPECT_EQ(back.linkMode, settings.linkMode);
    EXPECT_EQ(back.replacementLink, storedLink);
    EXPECT_EQ(back.attributeMappingList, settings.attributeMappingList);
    EXPECT_EQ(back.packageChoice, settings.packageChoice);
    EXPECT_EQ(back.priceRule.factor, settings.priceRule.factor) << decimalText(settings.priceRule.factor);
    EXPECT_EQ(back.priceRule.add, settings.priceRule.add) << decimalText(settings.priceRule.add);
    EXPECT_EQ(back.priceRule.ending, settings.priceRule.ending);
    EXPECT_EQ(back.titleRemovals, settings.titleRemovals);
    EXPECT_EQ(back.titleReplacements, settings.titleReplacements);
  }
  // At least 50 of the 200 rounds must actually save, so refusals cannot hollow out the round
  // trip.
  EXPECT_GT(saved, 50);
}

TEST_F(SettingsFileTest, LoneLineBreaksInTheMappingListNeverSplitTheFileLine) {
  Settings settings;
  // A lone "\n" or "\r" becomes "###" just as "\r\n" does, so one list line never spans two file
  // lines.
  settings.attributeMappingList = "a==b\nc==d\re==f";
  ASSERT_TRUE(writeSettingsFile(settingsFile(home_), settings));
  EXPECT_NE(fileText().find("pp=a==b###c==d###e==f\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, ReplacementLinkIsWrittenOnlyWhenLinksAreReplaced) {
  // Under `KeepLinks`, the save writes no link, so the link stored earlier stays.
  writeFileText("[DL_PIC]\r\nqcllr=http://old/\r\n");
  Settings settings;
  settings.linkMode = LinkMode::KeepLinks;
  settings.replacementLink = "http://new/";
  ASSERT_TRUE(writeSettingsFile(settingsFile(home_), settings));
  EXPECT_EQ(ProfileFile::load(settingsFile(home_)).value("DL_PIC", "qcllr", ""), "http://old/");
}

TEST_F(SettingsFileTest, EmptyReplacementLinkWritesNothing) {
  const std::string original = "[DL_PIC]\r\nqcl=1\r\nqcllr=http://old/\r\npp=x==y###\r\n[SAVE]\r\ntype=4\r\n";
  writeFileText(original);
  Settings settings;
  settings.linkMode = LinkMode::ReplaceLinks;
  settings.downloadDescriptionPictures = true;
  // The save is refused because `ReplaceLinks` has no link, and the file stays exactly as it was
  // before the save.
  const auto missing = writeSettingsFile(settingsFile(home_), settings);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SaveSettingsError::MissingReplacementLink);
  EXPECT_EQ(fileText(), original);
}

TEST_F(SettingsFileTest, CreatesTheOptionsFolderAndReportsAFileItCannotWrite) {
  // The options folder is absent at first, so the first save must create it.
  ASSERT_FALSE(std::filesystem::exists(optionsFolder(home_)));
  EXPECT_TRUE(writeSettingsFile(settingsFile(home_), Settings{}));
  EXPECT_TRUE(std::filesystem::exists(settingsFile(home_)));

  // A folder standing where the file should be cannot be replaced by a file.
  auto blocked = home_ / "blocked" / "options.ini";
  // A directory at the file's path makes the write fail with `WriteFailed`, and the message names
  // the file.
  std::filesystem::create_directories(blocked);
  auto result = writeSettingsFile(blocked, Settings{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SaveSettingsError::WriteFailed);
  EXPECT_NE(result.error().message.find("options.ini"), std::string::npos) << result.error().message;
}

}  // namespace
}  // namespace kestrune
