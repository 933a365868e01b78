#include "package/package_location.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace kestrune {
namespace {

TEST(PackageLocationTest, DerivesFolderAndBaseName) {
  struct Case {
    const char* chosen;
    char separator;
    const char* path;
    const char* folder;
    const char* baseName;
  };
  const Case cases[] = {
      {"D:\\pack", '\\', "D:\\pack.csv", "D:\\", "pack"},
      {"D:\\my.data\\pack", '\\', "D:\\my.data\\pack", "D:\\my.data\\", ""},
      {"D:\\out\\shop.v2.csv", '\\', "D:\\out\\shop.v2.csv", "D:\\out\\", "shop"},
      {"D:\\out\\.csv", '\\', "D:\\out\\.csv", "D:\\out\\", ""},
      // Windows also takes "/" between folders, as scripts and other programs write it.
      {"D:\\店铺/packages/today.csv", '\\', "D:\\店铺/packages/today.csv", "D:\\店铺/packages/", "today"},
      {"/home/a\\b.csv", '/', "/home/a\\b.csv", "/home/", "a\\b"},
      {"/home/me/pack", '/', "/home/me/pack.csv", "/home/me/", "pack"},
      {"/home/me.x/pack", '/', "/home/me.x/pack", "/home/me.x/", ""},
      {"/home/me/货源.csv", '/', "/home/me/货源.csv", "/home/me/", "货源"},
      {"pack", '/', "pack.csv", "", "pack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    auto location = chosenPackageLocation(c.chosen, c.separator);
    EXPECT_EQ(location.packagePath, c.path);
    EXPECT_EQ(location.outputFolder, c.folder);
    EXPECT_EQ(location.packageBaseName, c.baseName);
  }
}

// A name a shop keeper can read and find again: the list's name, the day and the count. What a
// file name or the package's GBK text cannot hold leaves the name; a "." would cut the base
// name (the picture folder) short.
TEST(PackageLocationTest, DefaultNamesTellTheListTheDayAndTheCount) {
  std::tm day{};
  day.tm_year = 2026 - 1900;
  day.tm_mon = 11;
  day.tm_mday = 13;
  day.tm_hour = 23;
  struct Case {
    const char* listName;
    int items;
    int sequence;
    const char* name;
  };
  const Case cases[] = {
      {"义乌市凯斯特伦日用百货商行", 40, 1, "义乌市凯斯特伦日用百货商行-2026年12月13日-40个宝贝.csv"},
      {"", 3, 1, "宝贝列表-2026年12月13日-3个宝贝.csv"},
      {"today", 2, 2, "today-2026年12月13日-2个宝贝-2.csv"},
      {"shop1.1688.com", 1, 1, "shop11688com-2026年12月13日-1个宝贝.csv"},
      {"A/B\\C:D*E?F\"G<H>I|J K%L#M\tN", 5, 1, "ABCDEFGHIJKLMN-2026年12月13日-5个宝贝.csv"},
      // GBK has no emoji and no Korean; both leave the name, the Chinese stays.
      {"店\xF0\x9F\x98\x80铺한", 7, 1, "店铺-2026年12月13日-7个宝贝.csv"},
      {"...", 9, 1, "宝贝列表-2026年12月13日-9个宝贝.csv"},
      // At most 60 bytes of the list's name, cut between characters (20 three-byte ones).
      {"一二三四五六七八九十一二三四五六七八九十一二三", 1, 1, "一二三四五六七八九十一二三四五六七八九十-2026年12月13日-1个宝贝.csv"},
  };
  const std::string folder = std::string("desk") + PathSeparator + "Kestrune生成数据包" + PathSeparator;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listName);
    const std::string path = defaultPackagePath("desk", c.listName, c.items, ".csv", day, c.sequence);
    EXPECT_EQ(path, folder + c.name);
    EXPECT_EQ(packageLocationOf(path).packageBaseName + ".csv", c.name);
  }
}

}  // namespace
}  // namespace kestrune
