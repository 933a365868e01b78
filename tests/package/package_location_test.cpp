#include "package/package_location.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrune
