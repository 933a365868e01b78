// kestrune-cli check-package on a good package and on one the import would refuse a row of, as a
// script sees it: the exit status and the findings on standard output, in words or as JSON.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/child_process.h"
#include "support/package_rows_of.h"
#include "package/package_file.h"
#include "package/taobao_package.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ChildResult;

class CheckPackageTest : public ::testing::Test {
 protected:
  CheckPackageTest()
      : folder_(fs::temp_directory_path() /
                ("kestrune-check-package-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
    fs::create_directories(folder_);
  }
  ~CheckPackageTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // A package of two items, each with its one main picture, and the title of the second `title`.
  fs::path writePackage(const std::string& secondTitle) {
    const fs::path package = folder_ / "shop.csv";
    const fs::path pictures = packagePictureFolder(package);
    fs::create_directories(pictures);
    std::vector<std::string> rows;
    for (const std::string& title : {std::string("纯棉T恤"), secondTitle}) {
      ItemRecord record;
      record.title = title;
      record.targetCategoryId = "50000671";
      record.price = "10.50";
      record.quantity = "30";
      PictureEntry picture;
      picture.fileName = "p" + std::to_string(rows.size());
      record.pictures.push_back(picture);
      std::ofstream(pictures / ("p" + std::to_string(rows.size()) + ".tbi"), std::ios::binary)
          << std::string("\xFF\xD8\xFF\xE0", 4) << "jpeg";
      rows.push_back(buildTaobaoRow(record));
    }
    EXPECT_TRUE(writeTaobaoPackage(package, testing::rowsOf(rows)));
    return package;
  }

  ChildResult run(const std::vector<std::string>& arguments) {
    ChildProcess child(KESTRUNE_CLI_PATH, arguments, folder_);
    return child.wait();
  }

  fs::path folder_;
};

TEST_F(CheckPackageTest, AGoodPackagePassesAndARefusedRowExitsWithOne) {
  const fs::path package = writePackage(std::string(64, 'a'));
  const ChildResult good = run({"check-package", package.string()});
  EXPECT_EQ(good.status, 0) << good.err;
  // The long title is a hint, not a refusal.
  EXPECT_NE(good.out.find("第 2 个宝贝"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("[title-too-long]"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("2 个宝贝，1 个宝贝有导入问题，0 个会被拒绝"), std::string::npos) << good.out;

  fs::remove(packagePictureFolder(package) / "p0.tbi");
  const ChildResult bad = run({"check-package", "--json", package.string()});
  EXPECT_EQ(bad.status, 1) << bad.err;
  EXPECT_NE(bad.out.find("\"itemsRefused\": 1"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("\"code\": \"picture-file-missing\""), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("\"refused\": true"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("\"number\": 1"), std::string::npos) << bad.out;

  // A file that is no package, or none at all: a usage-class failure with the reason.
  std::ofstream(folder_ / "list.txt") << "宝贝||520000000001||||https://detail/1\r\n";
  const ChildResult notPackage = run({"check-package", (folder_ / "list.txt").string()});
  EXPECT_EQ(notPackage.status, 2);
  EXPECT_NE(notPackage.err.find("不是本程序生成的数据包"), std::string::npos) << notPackage.err;
  EXPECT_EQ(run({"check-package", (folder_ / "missing.csv").string()}).status, 2);
  EXPECT_EQ(run({"check-package"}).status, 2);
}

}  // namespace
}  // namespace kestrune
