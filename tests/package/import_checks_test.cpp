// The import checks over rows that break each rule and rows just inside each limit, the title
// length as the marketplace counts it, and package files of both kinds read back, edited and
// refused when broken.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "base/encoding.h"
#include "base/utf8_path.h"
#include "support/package_rows_of.h"
#include "package/business_package.h"
#include "package/import_checks.h"
#include "package/package_file.h"
#include "package/package_rows.h"
#include "package/taobao_package.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Both start with their format's signature bytes followed by filler, so a picture check that reads
// the leading bytes accepts them.
const std::string Jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'j');
const std::string Png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(60, 'p');

// Gives each test its own temporary picture folder, named after the test and emptied on creation.
class PictureFolder {
 public:
  PictureFolder()
      : path_(fs::temp_directory_path() /
              ("kestrune-import-checks-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~PictureFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  void write(const std::string& name, const std::string& bytes) const {
    // The names are UTF-8, which Windows would otherwise read in its own code page.
    const fs::path file = path_ / pathFromUtf8(name);
    // Names such as "T恤/d1.jpg" need their subfolder created first.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A Taobao row that passes every check, with its two main pictures and one sale-value picture.
ImportRow goodTaobaoRow() {
  // The picture list entries are name:role:position; role 1 marks a main picture and 2 a
  // sale-property picture, as the pictureNames test shows. The file for each name is that name
  // plus the place's extension.
  ImportRow row;
  row.kind = OutputKind::TaobaoAssistant;
  row.title = "女式纯棉短袖T恤 夏季新款";
  row.categoryId = "50000671";
  row.price = "10.50";
  row.quantity = "300";
  // The checks reduce the src to "T恤/d1.jpg", the part written into the picture folder, so the
  // absolute path does not matter.
  row.description = R"(<p>纯棉</p><img src="file:///home/a/pkg/T恤/d1.jpg">)";
  row.pictureList = "m1:1:0:|;m2:1:1:|;s1:2:0:1627207:28320|;";
  // The SKU prices are 10.50 and 9.80; the price cases show the row price must lie between the
  // lowest and the highest of them.
  row.skus = "10.50:100::1627207:28320;20509:28315;9.80:200::1627207:28326;20509:28315;";
  return row;
}

ImportRow goodBusinessRow() {
  ImportRow row;
  row.kind = OutputKind::BusinessAssistant;
  row.title = "女式纯棉短袖T恤";
  row.categoryId = "1031910";
  row.quantity = "3580";
  row.pictureList = "m1:1:0:|;";
  row.priceRanges = "1:10.5`100:9.8";
  // The first SKU carries a discountPrice and the second carries no price at all, so the row
  // depends on its price ranges.
  row.skus = R"([{"specAttributes":{"3216":"红色","450":"M"},"amountOnSale":120,"discountPrice":"10.50"},)"
             R"({"specAttributes":{"3216":"蓝色","450":"M"},"amountOnSale":80}])";
  return row;
}

// Keeps only the codes, in the order checkImportRow reported them, so a case can compare both
// which findings there are and their sequence.
std::vector<std::string> codes(const std::vector<ImportFinding>& findings) {
  std::vector<std::string> found;
  for (const ImportFinding& finding : findings) found.push_back(finding.code);
  return found;
}

TEST(ImportChecks, EachRuleOnARowThatBreaksItAndOneJustInside) {
  PictureFolder folder;
  for (const char* name : {"m1.tbi", "m2.tbi", "s1.tbi", "m1.ali"}) folder.write(name, Jpeg);
  folder.write("T恤/d1.jpg", Png);
  // One byte over LargestPictureBytes in total, while fits.tbi is exactly that size, so the limit
  // is inclusive.
  folder.write("big.tbi", Jpeg + std::string(LargestPictureBytes - Jpeg.size() + 1, 'x'));
  folder.write("fits.tbi", Jpeg + std::string(LargestPictureBytes - Jpeg.size(), 'x'));
  // Has the .tbi extension like the real pictures, so only its contents can mark it as no image.
  folder.write("text.tbi", "<html>not found</html>");
  const PicturePlace taobao{folder.path(), ".tbi", 5};
  const PicturePlace business{folder.path(), ".ali", 5};

  // Each SKU gets a distinct last value, so the 600 do not trigger sku-duplicate; the 601st,
  // ending in x, is distinct too.
  std::string sixHundredSkus;
  for (int i = 0; i < 600; ++i) sixHundredSkus += "10.50:1::1627207:" + std::to_string(i) + ";";

  struct Case {
    const char* name;
    std::function<void(ImportRow&)> change;
    std::vector<std::string> want;  // codes, in order; empty for a row that passes
    // Whether refused() holds. Title length, missing or surplus main pictures and a missing
    // description picture are reported without refusing the row.
    bool refusedRow = false;
  };
  const std::vector<Case> taobaoCases{
      {"good", [](ImportRow&) {}, {}},
      {"title of 30 Chinese characters", [](ImportRow& r) { r.title.clear(); for (int i = 0; i < 30; ++i) r.title += "棉"; }, {}},
      {"title of 61", [](ImportRow& r) { r.title = std::string(61, 'a'); }, {"title-too-long"}},
      {"no category", [](ImportRow& r) { r.categoryId.clear(); }, {"category-missing"}, true},
      {"category zero", [](ImportRow& r) { r.categoryId = "0"; }, {"category-missing"}, true},
      {"no main picture", [](ImportRow& r) { r.pictureList = "s1:2:0:1627207:28320|;"; }, {"pictures-missing"}},
      {"five main pictures", [](ImportRow& r) { r.pictureList = "m1:1:0:|;m1:1:1:|;m1:1:2:|;m1:1:3:|;m1:1:4:|;"; }, {}},
      {"six main pictures", [](ImportRow& r) { r.pictureList = "m1:1:0:|;m1:1:1:|;m1:1:2:|;m1:1:3:|;m1:1:4:|;m2:1:5:|;"; }, {"pictures-too-many"}},
      {"picture file missing", [](ImportRow& r) { r.pictureList = "gone:1:0:|;"; }, {"picture-file-missing"}, true},
      {"picture of 3 MB", [](ImportRow& r) { r.pictureList = "fits:1:0:|;"; }, {}},
      {"picture above 3 MB", [](ImportRow& r) { r.pictureList = "big:1:0:|;"; }, {"picture-too-large"}, true},
      {"picture that is an error page", [](ImportRow& r) { r.pictureList = "text:1:0:|;"; }, {"picture-not-image"}, true},
      {"price not a number", [](ImportRow& r) { r.price = "面议"; }, {"price-invalid"}, true},
      {"price with three decimals", [](ImportRow& r) { r.price = "10.505"; }, {"price-invalid"}, true},
      {"price below the SKUs", [](ImportRow& r) { r.price = "9.70"; }, {"price-outside-skus"}, true},
      {"price at the lowest SKU", [](ImportRow& r) { r.price = "9.80"; }, {}},
      {"price above the SKUs", [](ImportRow& r) { r.price = "10.60"; }, {"price-outside-skus"}, true},
      {"negative quantity", [](ImportRow& r) { r.quantity = "-1"; }, {"quantity-invalid"}, true},
      {"quantity at the limit", [](ImportRow& r) { r.quantity = "999999"; }, {}},
      {"quantity above the limit", [](ImportRow& r) { r.quantity = "1000000"; }, {"quantity-invalid"}, true},
      {"SKU price not a number", [](ImportRow& r) { r.skus = "面议:30::M;蓝色;10.50:10::S;红色;"; }, {"sku-price-invalid"}, true},
      {"SKU quantity empty", [](ImportRow& r) { r.skus = "10.50:::M;"; }, {"sku-quantity-invalid"}, true},
      {"two SKUs with the same values", [](ImportRow& r) { r.skus = "10.50:1::1627207:1;10.50:2::1627207:1;"; }, {"sku-duplicate"}, true},
      {"600 SKUs", [&](ImportRow& r) { r.skus = sixHundredSkus; }, {}},
      {"601 SKUs", [&](ImportRow& r) { r.skus = sixHundredSkus + "10.50:1::1627207:x;"; }, {"skus-too-many"}, true},
      {"description of 25000 characters", [](ImportRow& r) { r.description = std::string(12500, 'a'); for (int i = 0; i < 12500; ++i) r.description += "字"; }, {}},
      {"description of 25001 characters", [](ImportRow& r) { r.description = std::string(12501, 'a'); for (int i = 0; i < 12500; ++i) r.description += "字"; }, {"description-too-long"}, true},
      {"description picture not in the package", [](ImportRow& r) { r.description += R"(<img src="file:///C:/其他/T恤/d2.jpg">)"; }, {"description-picture-missing"}},
  };
  for (const Case& c : taobaoCases) {
    ImportRow row = goodTaobaoRow();
    c.change(row);
    const std::vector<ImportFinding> findings = checkImportRow(row, taobao);
    EXPECT_EQ(codes(findings), c.want) << c.name;
    EXPECT_EQ(refused(findings), c.refusedRow) << c.name;
    // Every finding carries words to show, even when the row is not refused.
    for (const ImportFinding& finding : findings) EXPECT_FALSE(finding.words.empty()) << c.name;
  }

  const std::vector<Case> businessCases{
      {"good", [](ImportRow&) {}, {}},
      {"no category", [](ImportRow& r) { r.categoryId.clear(); }, {"category-missing"}, true},
      {"ranges out of order", [](ImportRow& r) { r.priceRanges = "100:9.8`1:10.5"; }, {"price-ranges-invalid"}, true},
      {"range price asked for", [](ImportRow& r) { r.priceRanges = "1:16.75`100:询价"; }, {"price-ranges-invalid"}, true},
      {"a range quantity repeated", [](ImportRow& r) { r.priceRanges = "1:10.5`1:9.8"; }, {"price-ranges-invalid"}, true},
      {"ranges from 0 pieces", [](ImportRow& r) { r.priceRanges = "0:10.5`100:9.8"; }, {"price-ranges-invalid"}, true},
      {"a range price of 0", [](ImportRow& r) { r.priceRanges = "1:10.5`100:0"; }, {"price-ranges-invalid"}, true},
      {"no ranges", [](ImportRow& r) { r.priceRanges.clear(); }, {"price-ranges-invalid"}, true},
      {"no ranges, every SKU priced", [](ImportRow& r) {
         r.priceRanges.clear();
         r.skus = R"([{"specAttributes":{"3216":"红色"},"amountOnSale":1,"discountPrice":"10.50"},)"
                  R"({"specAttributes":{"3216":"蓝色"},"amountOnSale":2,"price":"9.50"}])";
       }, {}},
      {"a range of two empty texts, every SKU priced", [](ImportRow& r) {
         r.priceRanges = ":";
         r.skus = R"([{"specAttributes":{"3216":"红色"},"amountOnSale":1,"price":"10.50"}])";
       }, {"price-ranges-invalid"}, true},
      {"supply above the limit", [](ImportRow& r) { r.quantity = "100000000"; }, {"quantity-invalid"}, true},
      {"SKU array unreadable", [](ImportRow& r) { r.skus = "[{"; }, {"skus-unreadable"}, true},
      {"SKU amount negative", [](ImportRow& r) { r.skus = R"([{"specAttributes":{"3216":"红色"},"amountOnSale":-3}])"; }, {"sku-quantity-invalid"}, true},
      {"title of 61", [](ImportRow& r) { r.title = std::string(61, 'a'); }, {"title-too-long"}},
  };
  for (const Case& c : businessCases) {
    ImportRow row = goodBusinessRow();
    c.change(row);
    const std::vector<ImportFinding> findings = checkImportRow(row, business);
    EXPECT_EQ(codes(findings), c.want) << "business: " << c.name;
    EXPECT_EQ(refused(findings), c.refusedRow) << "business: " << c.name;
  }

  // Without its picture folder a row says so once, not once for each picture.
  const std::vector<ImportFinding> noFolder =
      checkImportRow(goodTaobaoRow(), {folder.path() / "elsewhere", ".tbi", 5});
  EXPECT_EQ(codes(noFolder), std::vector<std::string>{"picture-folder-missing"});
}

TEST(ImportChecks, TitleLengthCountsGbkBytesAndTheCutKeepsWholeWords) {
  struct Case {
    std::string title;
    std::size_t length;
  };
  // Lengths are GBK bytes: ASCII counts 1 and Chinese 2, so "纯棉T恤" is 2+2+1+2 = 7, and the last
  // case is 7 + 1 + 8 + 1 + 1 + 2 + 1 = 21.
  const std::vector<Case> lengths{
      {"", 0},
      {"abc 123", 7},
      {"纯棉T恤", 7},
      {"ＡＢＣ　１", 10},  // full-width letters, blank and digit count two each
      {"儿童T恤 “夏日” 5°C", 21},  // curly quotes and the degree sign are two-byte in GBK
  };
  for (const Case& c : lengths) EXPECT_EQ(importTitleLength(c.title), c.length) << c.title;

  struct Cut {
    std::string title;
    std::string want;
  };
  const std::string thirty = [] {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "棉";
    return text;
  }();
  const std::vector<Cut> cuts{
      {thirty, thirty},                          // exactly 60: left alone
      {thirty + "a", thirty},                    // 61
      {std::string(59, 'a') + "棉", std::string(59, 'a')},  // the Chinese character would pass 60
      {std::string(55, 'x') + " words", std::string(55, 'x')},  // a word is not split
      {std::string(70, 'a'), std::string(60, 'a')},             // one long word is cut inside
      {std::string(29, 'a') + "　" + thirty, std::string(29, 'a') + "　" + thirty.substr(0, 14 * 3)},
      {std::string(58, 'a') + "　b", std::string(58, 'a')},    // no trailing full-width blank
  };
  for (const Cut& c : cuts) {
    const std::string cut = cutImportTitle(c.title);
    EXPECT_EQ(cut, c.want) << c.title;
    // Whatever the input, a cut title never exceeds LongestImportTitle.
    EXPECT_LE(importTitleLength(cut), LongestImportTitle) << c.title;
  }
}

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pairs each package kind with its row builder, its writer and the name of the column that holds
// the title, so both kinds run through the same test.
struct KindCase {
  OutputKind kind;
  std::string (*buildRow)(const ItemRecord&);
  std::expected<void, std::string> (*write)(const fs::path&, const PackageRows&);
  const char* titleColumn;
};

const KindCase Kinds[] = {
    {OutputKind::TaobaoAssistant, buildTaobaoRow, writeTaobaoPackage, "title"},
    {OutputKind::BusinessAssistant, buildBusinessRow, writeBusinessPackage, "subject"},
};

ItemRecord recordTitled(std::string title) {
  ItemRecord record;
  record.title = std::move(title);
  record.offerId = "520000000001";
  record.targetCategoryId = "50000671";
  record.sourceCategoryId = "1031910";
  record.price = "10.50";
  record.quantity = "300";
  // The quote, comma and CR LF exercise each kind's quoting; the test checks that the description
  // reads back unchanged.
  record.description = "<p>\"纯棉\", 透气\r\n第二行</p>";
  PictureEntry picture;
  picture.fileName = "m1";
  record.pictures.push_back(picture);
  record.priceSteps = {{"1", "10.5"}};
  return record;
}

TEST(PackageFile, BothKindsReadBackAndEditOnlyWhatChanged) {
  PictureFolder folder;
  for (const KindCase& kind : Kinds) {
    const fs::path file = folder.path() / "p.csv";
    std::vector<std::string> rows;
    // A quote and a comma in the first title, and a second title long enough for cutImportTitle to
    // shorten.
    const std::vector<std::string> titles{"第一个 \"引号\", 逗号", std::string(70, 'a') + " 超长", "第三个"};
    for (const std::string& title : titles) {
      rows.push_back(kind.buildRow(recordTitled(title)));
    }
    ASSERT_TRUE(kind.write(file, testing::rowsOf(rows)));
    const std::string original = fileBytes(file);

    const auto read = readPackageFile(file);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->kind, kind.kind);
    ASSERT_EQ(read->rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(read->field(read->rows[i], kind.titleColumn), titles[i]);
      EXPECT_EQ(importRowOf(*read, read->rows[i]).description, recordTitled("").description);
    }
    // No edits: the same bytes.
    EXPECT_EQ(editedPackageBytes(*read, {}), original);

    // One row out and one title cut: the file is what the writer makes of the rest.
    PackageEdits edits;
    // Row indices refer to the rows as read: row 0 is removed while titles[1] still names the
    // second row read.
    edits.removedRows = {0};
    edits.titles[1] = cutImportTitle(titles[1]);
    std::vector<std::string> expected;
    for (const std::string& title : {edits.titles[1], titles[2]}) {
      expected.push_back(kind.buildRow(recordTitled(title)));
    }
    // The file is overwritten with the writer's output for the remaining two records before the
    // comparison, so the edited bytes must equal exactly what the writer makes.
    ASSERT_TRUE(kind.write(file, testing::rowsOf(expected)));
    EXPECT_EQ(editedPackageBytes(*read, edits), fileBytes(file));
  }
}

TEST(PackageFile, BrokenFilesAreRefusedWithAMessage) {
  PictureFolder folder;
  for (const KindCase& kind : Kinds) {
    const fs::path file = folder.path() / "p.csv";
    std::vector<std::string> rows;
    for (const char* title : {"一", "二"}) {
      rows.push_back(kind.buildRow(recordTitled(title)));
    }
    ASSERT_TRUE(kind.write(file, testing::rowsOf(rows)));
    const std::string whole = fileBytes(file);
    // Cut off anywhere inside the second row (or, for the Business Assistant package, anywhere
    // at all before its closing zero): never read as a good package.
    const auto read = parsePackageFile(whole);
    ASSERT_TRUE(read);
    // The byte offset of the second row within the whole file, where the truncation loop below
    // starts.
    const std::size_t secondRow = read->rows[1].offset;
    // A step of 7 reaches many offsets inside the rows and up to the last byte without trying
    // every one; every such cut must be refused with the incomplete-package message.
    for (std::size_t cut = secondRow + 1; cut < whole.size(); cut += 7) {
      const auto cutOff = parsePackageFile(whole.substr(0, cut));
      EXPECT_FALSE(cutOff) << "cut at " << cut;
      if (!cutOff) {
        EXPECT_NE(cutOff.error().find("不完整"), std::string::npos) << cutOff.error();
      }
    }
    // Half the header offset cuts inside the header itself, which is refused too.
    EXPECT_FALSE(parsePackageFile(whole.substr(0, read->bodyOffset / 2)));
  }
  const auto notAPackage = parsePackageFile("name||id||price||address\r\n");
  ASSERT_FALSE(notAPackage);
  EXPECT_NE(notAPackage.error().find("不是本程序生成的数据包"), std::string::npos);
  EXPECT_FALSE(readPackageFile(folder.path() / "missing.csv"));

  // A row with a column too few names its row.
  std::string shortRow = Utf8ToGbk(taobaoPackageHeader()) + std::string(47, ',') + "\r\n";
  const auto wrongCount = parsePackageFile(shortRow);
  ASSERT_FALSE(wrongCount);
  EXPECT_NE(wrongCount.error().find("第 1 个宝贝"), std::string::npos) << wrongCount.error();
}

TEST(PackageFile, PictureNamesOfAListAndADescription) {
  // Only the entries whose role field matches are kept, in list order: role 1 gives a and c, role
  // 2 gives b.
  EXPECT_EQ(pictureNames("a:1:1:|;b:2:0:1627207:28320|;c:1:0:|;", PictureRole::Main),
            (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(pictureNames("a:1:1:|;b:2:0:1627207:28320|;c:1:0:|;", PictureRole::SaleProperty),
            std::vector<std::string>{"b"});
  EXPECT_EQ(descriptionPictureFiles(R"(<img src="file:///C:/桌面/包/T恤/a.jpg"><img src='file:///home/u/包/T恤/b.png'>)"),
            (std::vector<std::string>{"T恤/a.jpg", "T恤/b.png"}));
}

}  // namespace
}  // namespace kestrune
