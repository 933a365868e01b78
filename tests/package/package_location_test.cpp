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

TEST(DefaultPackagePath, CountsSecondsFromEightOClockOnNewYear1970) {
  std::tm moment{};
  moment.tm_year = 2016 - 1900;
  moment.tm_mon = 8;
  moment.tm_mday = 22;
  moment.tm_hour = 7;
  moment.tm_min = 10;
  moment.tm_sec = 44;
  const std::string separator(1, PathSeparator);
  EXPECT_EQ(defaultPackagePath("desk", OutputKind::TaobaoAssistant, moment),
            "desk" + separator + "Kestrune生成数据包" + separator + "aliT1474499444.csv");
  std::tm start{};
  start.tm_year = 70;
  start.tm_mday = 1;
  start.tm_hour = 8;
  EXPECT_EQ(defaultPackagePath("desk", OutputKind::BusinessAssistant, start),
            "desk" + separator + "Kestrune生成数据包" + separator + "aliS0.csv");
}

}  // namespace
}  // namespace kestrune
