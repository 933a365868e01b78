/*
 * Checks the Business Assistant package: the fixed UTF-16LE header, the 25-field tab-separated row
 * that buildBusinessRow makes from an ItemRecord, and the file that writeBusinessPackage writes
 * from such rows. Rows are read back with the support CSV and package readers, so most checks
 * compare parsed fields and use raw bytes only where quoting or encoding is the point. The file
 * tests each run in their own temporary folder, which the fixture empties before the test and
 * removes after it.
 */
#include "support/package_rows_of.h"
#include "package/business_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/encoding.h"
#include "support/business_package_reader.h"

namespace kestrune {
namespace {

using testing::ReadBusinessPackage;

// Tab-separated column names that form the header's second line, followed by the captions line;
// there are 25 names, one for each field a row holds.
const std::string HeaderNames =
    "offerId\tsubject\tpostCategryId\timageList\tsendGoodsAddressId\tfreightTemplateId\t"
    "termOfferProcess\tdetails\tdetails(sub)\tproductFeatureList\tcustomizedFeatureList\tskuArray\t"
    "skuPics\tproductUnitWeight\tamount\tamountOnSale\tpriceRanges\tunitPrice\t"
    "isSupportOnlineTrade\tisSupportMix\tisSkuOffer\tisSkuTradeSupported\tisProcessingOffer\t"
    "isPicAuthOffer\tisPriceAuthOffer";
const std::string HeaderCaptions =
    "产品ID\t标题\t类目\t产品图片\t发货地址\t运费设置\t有效期\t产品详情\t产品详情（sub）\t产品属性\t"
    "自定义类目属性\tSKU属性\tSKU图片\t单位重量\t供货总量\t可售数量\t价格区间\t单价\t"
    "是否支持网上交易\t是否支持混批\t是否SKU信息\t是否规格报价\t是否加工定制\t是否图片授权\t"
    "是否价格授权";

// Every value here reappears in the expected row below, so a change to a field's source shows up
// as a single mismatched column.
ItemRecord sampleRecord() {
  ItemRecord record;
  record.offerId = "520000000001";
  record.title = "女式纯棉T恤";
  record.sourceCategoryId = "1031910";
  // Three main pictures, which the column lists the last first.
  for (const char* name : {"a1", "b2", "c3"}) {
    PictureEntry picture;
    picture.fileName = name;
    // Positions run 0, 1, 2 in the order of insertion, and the image column writes each one after
    // its name, e.g. "a1:1:0:|;".
    picture.position = static_cast<int>(record.pictures.size());
    record.pictures.push_back(picture);
  }
  record.validThru = "180";
  record.description = "<p style=\"color:red\">好</p>";
  record.offerAttributes = {{"2176", "凯斯特伦"}};
  record.unit = "件";
  record.singlePrice = "10.50";
  record.skuMapJson = R"([{"specAttributes":{"3216":"红色","3217":"M"},"amountOnSale":120}])";
  record.skuImagesJson = R"({"3216":[{"红色":"img/ibank/red.jpg"},]})";
  record.quantity = "3580";
  // The same two steps appear twice in the row: as "1,,10.5;100,,9.8" inside the feature JSON and
  // as "1:10.5`100:9.8" in the priceRanges column.
  record.priceSteps = {{"1", "10.5"}, {"100", "9.8"}};
  record.priceRangeForm = PriceRangeForm::RangeList;
  return record;
}

// Binary mode keeps the UTF-16 bytes, including the zero bytes, exactly as they are on disk.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Utf8ToUtf16 ends its output with a zero unit; the file test shows this, since header plus
// Utf8ToUtf16 of the rows matches a file that ends in two zero bytes. Dropping the last two bytes
// gives the bare text, so it can be compared with the header.
std::string utf16(std::string_view text) {
  std::string units = Utf8ToUtf16(text);
  return units.substr(0, units.size() - 2);
}

class BusinessPackageFile : public ::testing::Test {
 protected:
  // The folder name carries the test's name so that tests do not share files, and remove_all first
  // clears anything left by an earlier run.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              (std::string("kestrune-business-") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST(BusinessPackage, HeaderIsTheToolsOwn) {
  const std::string header = businessPackageHeader();
  // Two byte-order bytes followed by the UTF-16 units of the three header lines.
  EXPECT_EQ(header.size(), 1086u);
  EXPECT_EQ(header.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(header.substr(2), utf16("appname:alizhuli;version:6.2.9.11627;loginid:wmx\n" +
                                    HeaderNames + "\n" + HeaderCaptions + "\n"));
  // Line feeds alone: no CR unit anywhere in the header.
  EXPECT_EQ(header.find(std::string("\r\0", 2)), std::string::npos);
}

TEST(BusinessPackage, RowHoldsTwentyFiveFieldsWithTheFixedValues) {
  const ItemRecord record = sampleRecord();
  const std::string row = buildBusinessRow(record);
  // Rows end in CR LF, while the header lines end in LF alone.
  ASSERT_TRUE(row.ends_with("\r\n"));
  const auto records = testing::ReadCsv(row, '\t');
  ASSERT_TRUE(records.has_value()) << row;
  ASSERT_EQ(records->size(), 1u);
  // Field 0 is "0" rather than the offer id; field 3 lists the pictures in reverse; field 9 merges
  // offerAttributes with the price steps, unit and single price into one JSON object; quantity
  // 3580 fills both amount and amountOnSale.
  const std::vector<std::string> expected = {
      "0", record.title, "1031910", "c3:1:2:|;b2:1:1:|;a1:1:0:|;", "", "", "180", record.description, "",
      R"({"2176":"凯斯特伦","4341":"1,,10.5;100,,9.8","1459":"件","8021":"10.50"})", "0", record.skuMapJson, record.skuImagesJson, "", "3580", "3580",
      "1:10.5`100:9.8", "0", "1", "0", "1", "0", "0", "0", "0"};
  EXPECT_EQ((*records)[0], expected);
  // Quoted fields are quoted even when empty; the JSON-like fields have their quotes doubled.
  EXPECT_NE(row.find("\t\"\"\t"), std::string::npos);
  EXPECT_NE(row.find(R"("{""2176"":""凯斯特伦"",)"), std::string::npos);
}

TEST(BusinessPackage, BareFieldsThatWouldBreakTheRowAreQuoted) {
  ItemRecord record = sampleRecord();
  record.priceSteps = {{"1", "10\t5"}};
  record.quantity = "35\r\n80";
  record.sourceCategoryId = "10\"31";
  const auto records = testing::ReadCsv(buildBusinessRow(record), '\t');
  ASSERT_TRUE(records.has_value());
  // Without quoting, the tab inside the price step and the CR LF inside the quantity would split
  // the row, giving more than 25 fields or two records.
  ASSERT_EQ((*records)[0].size(), 25u);
  EXPECT_EQ((*records)[0][2], "10\"31");
  EXPECT_EQ((*records)[0][14], "35\r\n80");
  EXPECT_EQ((*records)[0][16], "1:10\t5");
}

TEST_F(BusinessPackageFile, FileIsUtf16WithCrLfRowsAndAClosingZeroUnit) {
  const ItemRecord record = sampleRecord();
  const std::vector<std::string> rows{buildBusinessRow(record), buildBusinessRow(record)};
  const auto path = folder_ / "package.csv";
  ASSERT_TRUE(writeBusinessPackage(path, testing::rowsOf(rows)).has_value());

  const std::string bytes = readFile(path);
  // Written row by row, the file is the whole text converted at once.
  EXPECT_EQ(bytes, businessPackageHeader() + Utf8ToUtf16(rows[0] + rows[1]));
  EXPECT_EQ(bytes.substr(0, 1086), businessPackageHeader());
  // 1092 is the 1086 header bytes plus the 6 tail bytes read below, so the substr stays inside the
  // file.
  ASSERT_GE(bytes.size(), 1092u);
  // The last row's CR and LF units, then one zero unit that closes the file.
  EXPECT_EQ(bytes.substr(bytes.size() - 6), std::string("\r\0\n\0\0\0", 6));
  // The Chinese title as its UTF-16LE units, two bytes a character, between two quote units.
  EXPECT_NE(bytes.find(std::string("\t\0\"\0", 4) + "\x73\x59\x0F\x5F" + utf16("纯棉T恤") +
                       std::string("\"\0\t\0", 4)),
            std::string::npos);

  const auto package = ReadBusinessPackage(bytes);
  ASSERT_TRUE(package.has_value());
  EXPECT_EQ(package->headerLines,
            (std::vector<std::string>{"appname:alizhuli;version:6.2.9.11627;loginid:wmx",
                                      HeaderNames, HeaderCaptions}));
  ASSERT_EQ(package->rows.size(), 2u);
  EXPECT_EQ(package->rows[0][1], "女式纯棉T恤");
  EXPECT_EQ(package->rows[1][3], "c3:1:2:|;b2:1:1:|;a1:1:0:|;");
}

TEST_F(BusinessPackageFile, AnEmptyRunWritesTheHeaderAndTheZeroUnit) {
  const auto path = folder_ / "empty.csv";
  ASSERT_TRUE(writeBusinessPackage(path, {}).has_value());
  // With no rows, the file is the header followed by just the closing zero unit.
  EXPECT_EQ(readFile(path), businessPackageHeader() + std::string(2, '\0'));
}

TEST_F(BusinessPackageFile, AFailedWriteSaysWhyAndLeavesNothingBehind) {
  // A folder already holds the package's name.
  const auto path = folder_ / "taken.csv";
  // The folder has contents, so the path cannot be opened as a file, and a plain non-recursive
  // removal of the folder would fail.
  std::filesystem::create_directories(path / "inside");
  std::vector<std::string> rows;
  rows.push_back(buildBusinessRow(sampleRecord()));
  const auto outcome = writeBusinessPackage(path, testing::rowsOf(rows));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_FALSE(outcome.error().empty());
  EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
  // Only the taken folder remains, so the failed write left no temporary or partial file in the
  // folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

}  // namespace
}  // namespace kestrune
