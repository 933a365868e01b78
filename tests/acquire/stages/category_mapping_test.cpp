/*
 * Tests the category-mapping stage. It covers the GBK category table and its lookup, the
 * percent-encoded search keyword, and the archive service's week number and RC4 parameter; against
 * the demo market it covers findTargetCategory and loadPropertyCatalogue. loadPropertyCatalogue
 * takes a cached <cid>.txt from the options folder while that file is fresh and long enough.
 * Otherwise it asks the listing, then the archive, then the mirror with a notice, and writes what
 * it gets back to the cache. The fixture tests trace which services each path asks, what reaches
 * the options folder from an archive, and that concurrent workers share one download.
 */
#include "acquire/stages/category_mapping.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "base/text.h"
#include "base/operation_log.h"
#include "base/program_home.h"
#include "support/market_stage_fixture.h"
#include "tools/demo-market/catalogue_services.h"
#include "tools/demo-market/market.h"
#include "web/endpoints.h"
#include "web/fetch.h"

namespace kestrune {
namespace {

using demo::DemoCategories;
using namespace std::chrono_literals;

TEST(CategoryTable, FindsTheFirstLineAfterTheFirstWithTheId) {
  const std::string table =
      Utf8ToGbk("122916001,宠物及园艺\r\n121828001,狗狗及用品\r\n2179,苏铁\r\n2179,银杏\r\n"
                "121830001,狗\r\n50023456,宠物窝");
  // The expectations show that an id matches only right after a line break and only in full up to
  // its comma. So 21 does not match 2179, the first line never matches, and a name with no line
  // break after it is not taken.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"121828001", "狗狗及用品"},
      {"2179", "苏铁"},        // short ids repeat: the first line counts
      {"121830001", "狗"},
      {"122916001", ""},       // the first line is never found
      {"50023456", ""},        // nor is a name on the last line, which no line break ends
      {"21", ""},
      {"", ""},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(categoryNameIn(table, id), name) << id;
}

TEST(CategoryTable, ShipsInItsLayout) {
  const std::string_view table = categoryTableText();
  ASSERT_FALSE(table.empty());
  EXPECT_FALSE(table.ends_with("\r\n"));
  EXPECT_EQ(Utf8ToGbk(GbkToUtf8(table)), table);  // GBK throughout
  std::size_t lines = 0;
  // Walks CRLF-separated lines. The last line ends at the table's end because the table has no
  // final break. After it, start becomes size + 2, which ends the loop.
  for (std::size_t start = 0; start <= table.size(); ++lines) {
    const std::size_t end = std::min(table.find("\r\n", start), table.size());
    const std::string_view line = table.substr(start, end - start);
    const std::size_t comma = line.find(',');
    ASSERT_NE(comma, std::string_view::npos) << line;
    EXPECT_GT(comma, 0u);
    EXPECT_EQ(line.substr(0, comma).find_first_not_of("0123456789"), std::string_view::npos);
    EXPECT_EQ(line.find(',', comma + 1), std::string_view::npos) << "no name holds a comma";
    start = end + 2;
  }
  // More than a hundred lines shows the whole table shipped, not a stub.
  EXPECT_GT(lines, 100u);
  // The demo shop's categories have names.
  EXPECT_EQ(categoryNameIn(table, "1031910"), "女式T恤");
  EXPECT_EQ(categoryNameIn(table, "50008055"), "枣类制品");
}

TEST(CategoryKeyword, EveryGbkByteIsEncoded) {
  struct Case {
    std::string title;
    std::string categoryName;
    std::string keyword;
  };
  // Every byte is encoded, ASCII letters too, so 'a' gives %61. The title's bytes come first and
  // the category name's bytes follow.
  const Case cases[] = {
      {"a", "", "%61"},
      {"T恤", "女式T恤", "%54%D0%F4%C5%AE%CA%BD%54%D0%F4"},
      {"100%棉", "", "%31%30%30%C3%DE"},
      // The title holds one quote where the page had "&quot;"; the search has always seen two.
      {"\"夏\"", "", "%22%22%CF%C4%22%22"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(categoryKeyword(c.title, c.categoryName), c.keyword) << c.title;
  }
}

TEST(ArchiveParameter, WeekNumbersGoUpOnMondays) {
  struct Case {
    CivilDate date;
    int week;
  };
  // The cases fix the count at both ends of the year: 2016-12-31 gives 53, a late 2026 date gives
  // 50, and each Monday raises the number by one.
  const Case cases[] = {
      {{2017, 1, 1}, 0},    // a Sunday 1 January
      {{2017, 1, 7}, 1},
      {{2017, 1, 8}, 1},    // a Sunday still belongs to the week before...
      {{2017, 1, 9}, 2},    // ...and each Monday starts a new one
      {{2022, 1, 1}, 1},    // a Saturday 1 January
      {{2022, 1, 2}, 1},
      {{2022, 1, 3}, 2},
      {{2016, 12, 31}, 53},
      {{2026, 12, 12}, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archiveWeekNumber(c.date), c.week)
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

TEST(ArchiveParameter, IsRc4OfTheFileNameInHex) {
  // The market's own RC4, checked against published test vectors first.
  EXPECT_EQ(upperHex(demo::rc4("Key", "Plaintext")), "BBF316E8D940AF0AD3");
  EXPECT_EQ(upperHex(demo::rc4("Wiki", "pedia")), "1021BF0420");
  EXPECT_EQ(upperHex(demo::rc4("Secret", "Attack at dawn")), "459448701A190F4FA514250A38D4");

  // The parameter is RC4 of the file name <id>.txt.zip, keyed by the week's decimal text, in
  // upper-case hex. A sixteen-byte name gives 32 hex digits.
  const std::string parameter = archiveParameter("50012906", 7);
  EXPECT_EQ(parameter.size(), 32u);  // 16 bytes for an eight-digit id
  EXPECT_EQ(parameter, upperHex(demo::rc4("7", "50012906.txt.zip")));
  // Week 0 and two-digit weeks are used as plain decimal text, with no padding.
  EXPECT_EQ(archiveParameter("123", 0), upperHex(demo::rc4("0", "123.txt.zip")));
  EXPECT_EQ(archiveParameter("123", 53), upperHex(demo::rc4("53", "123.txt.zip")));
}

// The stages against the demo market, with a program home of the test's own.
class CatalogueTest : public testing::MarketStageTest {
 protected:
  // A category's cache is <cid>.txt directly in the options folder, the file the stage reads and
  // writes.
  std::filesystem::path cacheFile(std::string_view cid) const {
    return optionsFolder(home_) / (std::string(cid) + ".txt");
  }
  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The offer id is fixed because the mirror notice carries it, as the mem.php target check shows.
  ItemRecord load(std::string_view cid) {
    ItemRecord record;
    record.offerId = "520000000009";
    record.targetCategoryId = cid;
    loadPropertyCatalogue(record, context_);
    return record;
  }
  std::size_t requestsTo(std::string_view prefix) const { return market_.requestsTo(prefix).size(); }
};

TEST_F(CatalogueTest, CategorySearchSendsTheKeywordAndTakesTheFirstSuggestion) {
  ItemRecord record;
  record.title = "女式纯棉短袖T恤";
  record.sourceCategoryId = "1031910";
  findTargetCategory(record, context_);
  EXPECT_EQ(record.sourceCategoryName, "女式T恤");
  EXPECT_EQ(record.targetCategoryId, DemoCategories::tees);
  const auto requests = market_.requestsTo("/auction/json/get_category.htm");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].secure);
  EXPECT_EQ(requests[0].target,
            "/auction/json/get_category.htm?isB2CSeller=false&is3CSeller=false"
            "&isSynergicSeller=false&isAliMall=false&isFinancingSeller=false"
            "&_input_charset=gb2312&keyword=" +
                categoryKeyword("女式纯棉短袖T恤", "女式T恤"));

  // No suggestion, no id; an item without a title is not searched for.
  record.title = "通用型号 维修配件";
  record.sourceCategoryId = "1420";
  findTargetCategory(record, context_);
  EXPECT_EQ(record.sourceCategoryName, "");
  EXPECT_EQ(record.targetCategoryId, "");
  record.title.clear();
  findTargetCategory(record, context_);
  // Two requests in all: each titled search asks once, and the empty title asks nothing.
  EXPECT_EQ(requestsTo("/auction/"), 2u);
}

TEST_F(CatalogueTest, FreshCacheIsUsedWithoutARequestAndAnOldOneIsFetchedAgain) {
  // Padding past 800 bytes makes the cached text long enough to be accepted. Its 鞋码 comes back as
  // 尺码, so the rename applies to cached text too.
  const std::string cached = "{\"item_props\":[{\"name\":\"鞋码\",\"pid\":1}" + std::string(800, ' ') + "]}";
  writeFile(cacheFile(DemoCategories::tees), cached);
  EXPECT_EQ(load(DemoCategories::tees).propertyCatalogue,
            "{\"item_props\":[{\"name\":\"尺码\",\"pid\":1}" + std::string(800, ' ') + "]}");
  EXPECT_TRUE(market_.requests().empty());

  // Backdating the file by 31 days makes it old. The listing is then asked, and its answer
  // overwrites the file.
  std::filesystem::last_write_time(cacheFile(DemoCategories::tees),
                                   std::filesystem::file_time_type::clock::now() - 24h * 31);
  const ItemRecord record = load(DemoCategories::tees);
  EXPECT_EQ(record.propertyCatalogue, demo::catalogueJson(DemoCategories::tees));
  EXPECT_EQ(readFile(cacheFile(DemoCategories::tees)), demo::catalogueJson(DemoCategories::tees));
  ASSERT_EQ(requestsTo("/apitools/ajax_props.do"), 1u);
  EXPECT_EQ(market_.requestsTo("/apitools/")[0].target,
            "/apitools/ajax_props.do?act=props&cid=" + std::string(DemoCategories::tees));
  // One request only: a good listing answer means neither the archive nor the mirror is asked.
  EXPECT_EQ(market_.requests().size(), 1u);

  // A fresh file too short to be a catalogue is fetched again as well.
  writeFile(cacheFile(DemoCategories::tees), "{}");
  // Two bytes is too short, so a file this fresh is still fetched again.
  EXPECT_EQ(load(DemoCategories::tees).propertyCatalogue, demo::catalogueJson(DemoCategories::tees));
  EXPECT_EQ(requestsTo("/apitools/ajax_props.do"), 2u);
}

TEST_F(CatalogueTest, ARefusalIsReplacedThroughTheArchive) {
  // A cached refusal is as good as none; the listing refuses again; the archive has the file.
  const std::string shoes = "50012906";
  // The refusal is padded so that its length alone would pass. It is still treated as no cache,
  // and the stage goes to the archive without asking the listing.
  writeFile(cacheFile(shoes), "Insufficient isv permissions" + std::string(1000, '.'));
  const ItemRecord record = load(shoes);
  EXPECT_EQ(requestsTo("/apitools/"), 0u);
  ASSERT_EQ(requestsTo("/qvlt_api/down.php"), 1u);
  EXPECT_EQ(market_.requestsTo("/qvlt_api/down.php")[0].target,
            "/qvlt_api/down.php?un=" + archiveParameter(shoes, demo::vendorWeekNumber()));
  EXPECT_EQ(requestsTo("/cat2.aspx"), 0u);
  EXPECT_EQ(requestsTo("/qvlt_api/mem.php"), 0u);
  // The cache file gets the archive entry's text as it came; only the record's copy has 鞋码
  // renamed.
  EXPECT_EQ(readFile(cacheFile(shoes)), demo::catalogueJson(shoes));
  // The catalogue calls shoe sizes "鞋码"; the record reads "尺码".
  EXPECT_NE(demo::catalogueJson(shoes).find("鞋码"), std::string::npos);
  EXPECT_EQ(record.propertyCatalogue.find("鞋码"), std::string::npos);
  EXPECT_NE(record.propertyCatalogue.find("\"name\":\"尺码\""), std::string::npos);
  // The downloaded zip is not left beside the cache after its entry is taken out.
  EXPECT_FALSE(std::filesystem::exists(optionsFolder(home_) / (shoes + ".zip")));

  // Listing refusal on first use: listing, then archive.
  const ItemRecord cups = load(DemoCategories::cups);
  // Cups have no cache: the listing refuses, then the archive gives the file. That is one listing
  // request and the second archive request of this test.
  EXPECT_EQ(cups.propertyCatalogue, demo::catalogueJson(DemoCategories::cups));
  EXPECT_EQ(requestsTo("/apitools/"), 1u);
  EXPECT_EQ(requestsTo("/qvlt_api/down.php"), 2u);
}

TEST_F(CatalogueTest, ACachedSignInPageIsNoCatalogueInEitherEncoding) {
  // The property service's sign-in page comes in GBK; the same words in UTF-8 are refused too.
  const std::string signIn =
      "<html><body>请先登录" + std::string(1000, ' ') + "<!-- 登录的错误信息结束 --></body></html>";
  for (const std::string& bytes : {Utf8ToGbk(signIn), signIn}) {
    // Both the GBK and the UTF-8 sign-in page are refused as catalogues. Each is replaced by a
    // fresh fetch, which also rewrites the cache file.
    writeFile(cacheFile(DemoCategories::tees), bytes);
    EXPECT_EQ(load(DemoCategories::tees).propertyCatalogue,
              demo::catalogueJson(DemoCategories::tees));
    EXPECT_EQ(readFile(cacheFile(DemoCategories::tees)), demo::catalogueJson(DemoCategories::tees));
  }
}

TEST_F(CatalogueTest, AnEmptyArchiveFallsBackToTheMirrorAndTellsTheVendor) {
  const ItemRecord record = load(DemoCategories::paperCups);
  EXPECT_EQ(record.propertyCatalogue, demo::catalogueJson(DemoCategories::paperCups));
  EXPECT_EQ(readFile(cacheFile(DemoCategories::paperCups)),
            demo::catalogueJson(DemoCategories::paperCups));
  EXPECT_EQ(requestsTo("/apitools/"), 1u);
  EXPECT_EQ(requestsTo("/qvlt_api/down.php"), 1u);
  ASSERT_EQ(requestsTo("/cat2.aspx"), 1u);
  EXPECT_EQ(market_.requestsTo("/cat2.aspx")[0].target,
            "/cat2.aspx?cid=" + std::string(DemoCategories::paperCups));
  // When the mirror had to be used, mem.php is sent the offer id and the category id.
  const auto notices = market_.requestsTo("/qvlt_api/mem.php");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].target,
            "/qvlt_api/mem.php?id=520000000009&cid=" + std::string(DemoCategories::paperCups));

  // Now cached: the next item asks nobody.
  market_.clearRequests();
  // The mirror's answer was cached, so loading again asks no service at all.
  EXPECT_EQ(load(DemoCategories::paperCups).propertyCatalogue, record.propertyCatalogue);
  EXPECT_TRUE(market_.requests().empty());
}

TEST_F(CatalogueTest, AllSourcesFailingGiveAnEmptyCatalogue) {
  const ItemRecord record = load(DemoCategories::unknown);
  EXPECT_EQ(record.propertyCatalogue, "");
  EXPECT_EQ(requestsTo("/apitools/"), 1u);
  EXPECT_EQ(requestsTo("/qvlt_api/down.php"), 1u);
  EXPECT_EQ(requestsTo("/cat2.aspx"), 1u);
  EXPECT_EQ(requestsTo("/qvlt_api/mem.php"), 1u);
  // When every source fails, no cache file is written, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(cacheFile(DemoCategories::unknown)));

  // Ids that are not all digits name no file and ask no service.
  market_.clearRequests();
  // A path separator, a letter, an extension or an empty id is rejected before any file name is
  // built or request sent.
  for (std::string_view cid : {"", "../50000671", "5000067a", "50000671.txt"}) {
    EXPECT_EQ(load(cid).propertyCatalogue, "") << cid;
  }
  EXPECT_TRUE(market_.requests().empty());
}

TEST_F(CatalogueTest, HostileArchiveEntriesStayOutOfTheOptionsFolder) {
  const std::string cid(DemoCategories::unknown);
  const std::string catalogue = demo::catalogueJson(DemoCategories::tees);
  market_.addRoute("GET", "/qvlt_api/down.php", [&](const demo::MarketRequest&) {
    // The archive mixes an absolute path, parent-folder escapes, a drive-letter name, an entry
    // named like an existing options file, and the real catalogue.
    return demo::MarketResponse::bytes(
        demo::makeZip({{"/tmp/kestrune-hostile-absolute.txt", "x"},
                       {"../escaped.txt", "x"},
                       {"sub/../../escaped-too.txt", "x"},
                       {"C:drive.txt", "x"},
                       {"options.ini", "[hostile]"},
                       {cid + ".txt", catalogue}}),
        "application/zip");
  });
  // A file of the user's own with the name of one archive entry; its content must stay as it is.
  writeFile(optionsFolder(home_) / "options.ini", "[mine]");
  const ItemRecord record = load(cid);
  EXPECT_EQ(record.propertyCatalogue, catalogue);
  EXPECT_FALSE(std::filesystem::exists("/tmp/kestrune-hostile-absolute.txt"));
  EXPECT_FALSE(std::filesystem::exists(home_ / "escaped.txt"));
  EXPECT_FALSE(std::filesystem::exists(home_.parent_path() / "escaped-too.txt"));
  EXPECT_FALSE(std::filesystem::exists(optionsFolder(home_) / "C:drive.txt"));
  EXPECT_EQ(readFile(optionsFolder(home_) / "options.ini"), "[mine]");
  // The skipped entries are named in the log.
  EXPECT_TRUE(logHas("../escaped.txt"));
  EXPECT_TRUE(logHas("options.ini"));
  // The catalogue entry was still taken out, so the mirror is not asked.
  EXPECT_EQ(requestsTo("/cat2.aspx"), 0u);
}

TEST_F(CatalogueTest, AnArchiveBombIsRefusedAndTheMirrorAsked) {
  const std::string cid(DemoCategories::paperCups);
  // A 70 MiB entry of spaces compresses to little but unpacks to 70 MiB. The stage refuses to
  // unpack it, logs that, and asks the mirror.
  const std::string bomb = demo::makeZip({{cid + ".txt", std::string(std::size_t{70} << 20, ' ')}});
  market_.addRoute("GET", "/qvlt_api/down.php", [&](const demo::MarketRequest&) {
    return demo::MarketResponse::bytes(bomb, "application/zip");
  });
  const ItemRecord record = load(cid);
  EXPECT_TRUE(logHas("类目属性压缩包" + cid + ".zip 未解压"));
  EXPECT_EQ(record.propertyCatalogue, demo::catalogueJson(DemoCategories::paperCups));
  EXPECT_EQ(requestsTo("/cat2.aspx"), 1u);
  // The cache holds the mirror's catalogue, under 100 000 bytes, not the archive entry.
  EXPECT_LT(std::filesystem::file_size(cacheFile(cid)), 100'000u);
}

TEST_F(CatalogueTest, WorkersNeedingOneCategoryAtOnceDownloadItOnce) {
  // A slow listing keeps the first download going while the others arrive.
  market_.setFault("/apitools/", demo::Fault::delay(300ms));
  std::vector<ItemRecord> records(5);
  std::vector<std::thread> workers;
  for (ItemRecord& record : records) {
    workers.emplace_back([&] {
      // Each worker copies the shared context. The single listing request below shows the download
      // is shared across those copies.
      StageContext context = context_;
      record.targetCategoryId = DemoCategories::tees;
      loadPropertyCatalogue(record, context);
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(requestsTo("/apitools/"), 1u);
  for (const ItemRecord& record : records) {
    EXPECT_EQ(record.propertyCatalogue, demo::catalogueJson(DemoCategories::tees));
  }
}

}  // namespace
}  // namespace kestrune
