#include "acquire/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/encoding.h"
#include "base/program_home.h"

namespace kestrune {
namespace {

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() /
            ("kestrune-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::string fileText() const {
    std::ifstream file(settingsFile(home_), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return GbkToUtf8(bytes.str());
  }
  void writeFileText(std::string_view utf8) const {
    std::filesystem::create_directories(settingsFile(home_).parent_path());
    std::ofstream(settingsFile(home_), std::ios::binary) << Utf8ToGbk(utf8);
  }

  std::filesystem::path home_;
};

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
  writeFileText("[other]\r\nkeep=值\r\n");
  Settings settings;
  settings.downloadDescriptionPictures = true;
  settings.linkMode = LinkMode::ReplaceLinks;
  settings.replacementLink = "https://shop.example/";
  settings.attributeMappingList = "颜色==颜色分类\r\n尺码==尺寸\r\n";
  settings.packageChoice = OutputKind::BusinessAssistant;
  ASSERT_TRUE(writeSettingsFile(settingsFile(home_), settings));

  EXPECT_EQ(fileText(),
            "[other]\r\nkeep=值\r\n"
            "[DL_PIC]\r\ndownload=真\r\nzdyz=假\r\nqcl=3\r\nqcllr=https://shop.example/\r\n"
            "pp=颜色==颜色分类###尺码==尺寸###\r\n"
            "[SAVE]\r\ntype=4\r\n"
            "[PRICE]\r\nfactor=1\r\nadd=0\r\nending=none\r\n"
            "[TITLE]\r\nremove=\r\nreplace=\r\n");
  auto back = readSettings(ProfileFile::load(settingsFile(home_)), Settings{});
  EXPECT_EQ(back.attributeMappingList, settings.attributeMappingList);
  EXPECT_EQ(back.replacementLink, settings.replacementLink);
  EXPECT_EQ(back.packageChoice, OutputKind::BusinessAssistant);
}

TEST_F(SettingsFileTest, PriceAndTitleRulesComeBackAsSaved) {
  Settings settings;
  settings.priceRule = *makePriceRule("1.35", "-0.5", "0.99");
  settings.titleRemovals = "厂家直销\r\n一件代发";
  settings.titleReplacements = "新款==2024新款\r\n";
  ASSERT_TRUE(writeSettingsFile(settingsFile(home_), settings));
  const std::string text = fileText();
  EXPECT_NE(text.find("[PRICE]\r\nfactor=1.35\r\nadd=-0.5\r\nending=0.99\r\n"), std::string::npos);
  EXPECT_NE(text.find("[TITLE]\r\nremove=厂家直销###一件代发\r\nreplace=新款==2024新款###\r\n"),
            std::string::npos);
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

TEST_F(SettingsFileTest, LoneLineBreaksInTheMappingListNeverSplitTheFileLine) {
  Settings settings;
  settings.attributeMappingList = "a==b\nc==d\re==f";
  ASSERT_TRUE(writeSettingsFile(settingsFile(home_), settings));
  EXPECT_NE(fileText().find("pp=a==b###c==d###e==f\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, ReplacementLinkIsWrittenOnlyWhenLinksAreReplaced) {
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
  const auto missing = writeSettingsFile(settingsFile(home_), settings);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SaveSettingsError::MissingReplacementLink);
  EXPECT_EQ(fileText(), original);
}

TEST_F(SettingsFileTest, CreatesTheOptionsFolderAndReportsAFileItCannotWrite) {
  ASSERT_FALSE(std::filesystem::exists(optionsFolder(home_)));
  EXPECT_TRUE(writeSettingsFile(settingsFile(home_), Settings{}));
  EXPECT_TRUE(std::filesystem::exists(settingsFile(home_)));

  // A folder standing where the file should be cannot be replaced by a file.
  auto blocked = home_ / "blocked" / "options.ini";
  std::filesystem::create_directories(blocked);
  auto result = writeSettingsFile(blocked, Settings{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SaveSettingsError::WriteFailed);
  EXPECT_NE(result.error().message.find("options.ini"), std::string::npos) << result.error().message;
}

}  // namespace
}  // namespace kestrune
