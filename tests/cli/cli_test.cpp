// kestrune-cli end to end: the real program, started as a child process, against the demo market
// started here, with a temporary program home pointed at the market.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "acquire/copy_history.h"
#include "acquire/run_journal.h"
#include "support/child_process.h"
#include "base/encoding.h"
#include "support/taobao_csv_reader.h"
#include "items/item_list_file.h"
#include "items/listing.h"
#include "tools/demo-market/market.h"
#include "base/program_home.h"
#include "web/fetch.h"
#include "web/shared_cookie_store.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ChildResult;

constexpr const char* ItemOne = "520000000001";
constexpr const char* ItemTwo = "520000000002";
constexpr const char* MissingItem = "529999999999";

// Text as a JSON string holds it (Windows paths carry backslashes).
std::string jsonEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    home = fs::temp_directory_path() /
           ("kestrune-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(home);
    market.start();
    if (auto error = market.writeEndpoints(home)) ADD_FAILURE() << *error;
    listFile = home / "list.txt";
  }
  ~CliTest() override {
    market.stop();
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  std::vector<std::string> withHome(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"--home", home.string()});
    return arguments;
  }
  // A folder for the output files of one child.
  fs::path runFolder() {
    const fs::path folder = home / ("run" + std::to_string(++runs_));
    fs::create_directories(folder);
    return folder;
  }
  ChildResult run(const std::vector<std::string>& arguments) {
    ChildProcess child(KESTRUNE_CLI_PATH, arguments, runFolder());
    return child.wait();
  }

  // Stored settings of a user who copies what matches, with a mapping list that leaves the
  // page's colour without a property: items sold by colour lose those SKUs and are counted apart.
  void copyWhatMatches() {
    fs::create_directories(optionsFolder(home));
    std::ofstream(optionsFolder(home) / "options.ini", std::ios::binary)
        << Utf8ToGbk("[DL_PIC]\r\npp=\r\npartialsku=真\r\n");
  }

  static std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  demo::DemoMarket market;
  fs::path home;
  fs::path listFile;

 private:
  int runs_ = 0;
};

TEST_F(CliTest, AddsItemsAndGeneratesAPackage) {
  // A sign-in kept in the home's cookie store travels with the program's requests.
  {
    SharedCookieStore store(cookieStoreFile(optionsFolder(home)));
    StoredCookie cookie;
    cookie.name = "login";
    cookie.value = "shopkeeper";
    cookie.domain = "127.0.0.1";
    cookie.expires = 4102444800;  // 2100-01-01
    store.set(cookie);
  }

  for (const char* id : {ItemOne, ItemTwo}) {
    const ChildResult added = run(withHome({"add", "--list", listFile.string(), market.itemUrl(id)}));
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_NE(added.err.find("added 1 item"), std::string::npos) << added.err;
  }
  const auto addRequests = market.requestsTo(std::string("/offer/") + ItemOne);
  ASSERT_FALSE(addRequests.empty());
  EXPECT_NE(addRequests.front().header("Cookie").find("login=shopkeeper"), std::string::npos);

  const ChildResult refused = run(withHome({"add", "--list", listFile.string(), market.itemUrl(MissingItem)}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("nothing was added"), std::string::npos) << refused.err;

  const auto list = readItemListFile(listFile);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, ItemOne);
  EXPECT_EQ((*list)[1].address, market.itemUrl(ItemTwo));
  EXPECT_FALSE((*list)[0].name.empty());

  // An item the market no longer has fails and is kept for a later run.
  ASSERT_TRUE(appendItemListFile(listFile, {{"已下架", "", market.itemUrl(MissingItem), MissingItem}}));

  const fs::path package = home / "out" / "pkg.csv";
  const ChildResult generated =
      run(withHome({"generate", "--list", listFile.string(), "--out", (home / "out" / "pkg").string()}));
  // The package lacks the item that failed: the status says so.
  EXPECT_EQ(generated.status, 3) << generated.err;
  EXPECT_EQ(generated.out, package.string() + "\n");
  EXPECT_TRUE(fileText(package).starts_with("version 1.00"));
  EXPECT_TRUE(fs::is_directory(home / "out" / "pkg"));
  EXPECT_NE(generated.err.find("文件写成功"), std::string::npos) << generated.err;
  // Standard error is no terminal here: plain lines, no status line drawn over them.
  EXPECT_EQ(generated.err.find('\r'), std::string::npos);
  EXPECT_EQ(generated.err.find('\x1b'), std::string::npos);

  const auto failed = readItemListFile(listFile.string() + ".failed.txt");
  ASSERT_TRUE(failed);
  ASSERT_EQ(failed->size(), 1u);
  EXPECT_EQ((*failed)[0].id, MissingItem);
}

TEST_F(CliTest, QuietRunKeepsFailuresAndTheSummaryAndReportsEveryItem) {
  ASSERT_TRUE(writeItemListFile(listFile, {{"甲", "", market.itemUrl(ItemOne), ItemOne},
                                           {"已下架 \"旧\"", "", market.itemUrl(MissingItem), MissingItem},
                                           {"乙", "", market.itemUrl(ItemTwo), ItemTwo}}));
  const fs::path package = home / "out" / "pkg.csv";
  const fs::path report = home / "reports" / "run.json";
  copyWhatMatches();
  const ChildResult result = run(withHome({"generate", "--quiet", "--list", listFile.string(), "--out",
                                           package.string(), "--report", report.string()}));
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_NE(result.err.find("the package lacks 1 of the 3 items"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, package.string() + "\n");

  // The item's own lines and the run's start are left out; its failure and the end are kept.
  EXPECT_EQ(result.err.find("开始下载"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("去除空ID宝贝"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("个宝贝 下载失败！名称：已下架 \"旧\" ID：529999999999 原因："),
            std::string::npos) << result.err;
  EXPECT_NE(result.err.find("下载完成！成功： 2 失败：1 正在写文件..."), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("文件写成功！"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("数据包存放位置" + package.string()), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("1 failed items are in"), std::string::npos) << result.err;
  // The children's set has a title too long: a finding. Apart from it, both items lose their
  // colours and are copied with what matched.
  EXPECT_NE(result.err.find("1 item with import findings: title-too-long on 1 item (see above"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("2 items copied with some SKUs left out"), std::string::npos) << result.err;

  const std::string json = fileText(report);
  ASSERT_FALSE(json.empty());
  for (const std::string& part :
       {std::string("\"package\": \"") + jsonEscaped(package.string()) + "\"", std::string("\"kind\": \"taobao\""),
        std::string("\"written\": true"), std::string("\"stopped\": false"),
        std::string("\"total\": 3,\n    \"done\": 2,\n    \"failed\": 1,\n    \"notReached\": 0,\n"
                    "    \"partialSkus\": 2,\n    \"findings\": {\n      \"title-too-long\": 1\n    }"),
        std::string("\"number\": 2,\n      \"listName\": \"已下架 \\\"旧\\\"\",\n      \"offerId\": \"") +
            MissingItem + "\",\n      \"address\": \"" + market.itemUrl(MissingItem) +
            "\",\n      \"result\": \"failed\",\n      \"reason\": \"",
        std::string("\"offerId\": \"") + ItemTwo + "\""}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  EXPECT_EQ(json.find("\"reason\": \"\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"number\": 3"), json.rfind("\"number\": "));  // by item number
}

// Items whose rows could not be imported (no target category; every main picture lost) are no
// success anywhere: not in the package, failed with their reason in the report and the log's
// last lines, on the failed list, no empty picture file, and a status that says the package
// lacks them.
TEST_F(CliTest, ItemsWhoseRowsCouldNotBeImportedFailWithTheirReason) {
  constexpr const char* NoCategory = "520000000011";
  ASSERT_TRUE(writeItemListFile(listFile, {{"甲", "", market.itemUrl(ItemOne), ItemOne},
                                           {"乙", "", market.itemUrl(NoCategory), NoCategory},
                                           {"丙", "", market.itemUrl(ItemTwo), ItemTwo}}));
  market.setFault("/img/ibank/fixture/tee-", demo::Fault::failing());
  const fs::path package = home / "out" / "pkg.csv";
  const fs::path report = home / "out" / "run.json";
  const ChildResult result = run(withHome({"generate", "--list", listFile.string(), "--out",
                                           package.string(), "--report", report.string()}));
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_NE(result.err.find("没有放进数据包的宝贝 2 个"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("第 1 个宝贝 甲 ID：520000000001 原因：主图一张也没有存下（共 5 张）"),
            std::string::npos) << result.err;
  EXPECT_NE(result.err.find("第 2 个宝贝 乙 ID：520000000011 原因：类目查询没有找到淘宝类目"),
            std::string::npos) << result.err;

  const auto rows = testing::ReadCsv(GbkToUtf8(fileText(package)));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[3][36], ItemTwo);
  for (const auto& entry : fs::recursive_directory_iterator(home / "out" / "pkg")) {
    if (entry.is_regular_file()) {
      EXPECT_GT(entry.file_size(), 0u) << entry.path();
    }
  }
  const std::string json = fileText(report);
  for (const std::string& part :
       {std::string("\"done\": 1,\n    \"failed\": 2"),
        std::string("\"result\": \"failed\",\n      \"reason\": \"主图一张也没有存下（共 5 张）\""),
        std::string("\"result\": \"failed\",\n      \"reason\": \"类目查询没有找到淘宝类目\"")}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  const auto failed = readItemListFile(listFile.string() + ".failed.txt");
  ASSERT_TRUE(failed);
  ASSERT_EQ(failed->size(), 2u);
  EXPECT_EQ((*failed)[0].id, ItemOne);
  EXPECT_EQ((*failed)[1].id, NoCategory);
}

TEST_F(CliTest, KindBusinessWritesABusinessAssistantPackage) {
  ASSERT_TRUE(appendItemListFile(listFile, {{"T恤", "", market.itemUrl(ItemOne), ItemOne}}).has_value());
  const fs::path package = home / "out" / "business.csv";
  const ChildResult generated = run(withHome(
      {"generate", "--list", listFile.string(), "--out", package.string(), "--kind", "business"}));
  EXPECT_EQ(generated.status, 0) << generated.err;
  EXPECT_EQ(generated.out, package.string() + "\n");
  const std::string bytes = fileText(package);
  EXPECT_TRUE(bytes.starts_with("\xFF\xFE")) << bytes.substr(0, 16);
  EXPECT_TRUE(bytes.ends_with(std::string("\r\0\n\0\0\0", 6)));
  EXPECT_EQ(market.requestsTo("/offer/post/fill_product_info.htm").size(), 1u);
  EXPECT_NE(generated.err.find("文件写成功"), std::string::npos) << generated.err;
}

// A T-shirt whose colours the user's mapping list leaves without a property loses SKUs that sell
// at prices no other SKU has: it fails and says so, unless --partial-skus lets it go with what
// matched (here nothing: one item at the highest price the page asks).
TEST_F(CliTest, PartialSkusCopiesAnItemWithTheSkusThatMatched) {
  ASSERT_TRUE(appendItemListFile(listFile, {{"T恤", "", market.itemUrl(ItemOne), ItemOne}}).has_value());
  fs::create_directories(optionsFolder(home));
  std::ofstream(optionsFolder(home) / "options.ini", std::ios::binary) << Utf8ToGbk("[DL_PIC]\r\npp=\r\n");
  const fs::path package = home / "out" / "partial.csv";
  const ChildResult whole = run(withHome({"generate", "--list", listFile.string(), "--out", package.string()}));
  EXPECT_EQ(whole.status, 1) << whole.err;  // none of the list's items could be copied
  EXPECT_NE(whole.err.find("原因：3 个销售属性组合写不进数据包：红色/M、蓝色/M、白色/L（“颜色”不是类目的销售属性）"),
            std::string::npos)
      << whole.err;

  const ChildResult partial =
      run(withHome({"generate", "--list", listFile.string(), "--out", package.string(), "--partial-skus"}));
  EXPECT_EQ(partial.status, 0) << partial.err;
  const auto records = testing::ReadCsv(GbkToUtf8(fileText(package)));
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 4u);
  EXPECT_EQ((*records)[3][7], "7.00");
  EXPECT_EQ((*records)[3][30], "");
}

// The flags replace their parts of the stored rule for one run; a stored part that is no good is
// told and left at its default; the stored title rules apply as well.
TEST_F(CliTest, PriceFlagsOverTheStoredRulesForOneRun) {
  ASSERT_TRUE(appendItemListFile(listFile, {{"T恤", "", market.itemUrl(ItemOne), ItemOne}}).has_value());
  fs::create_directories(optionsFolder(home));
  std::ofstream(optionsFolder(home) / "options.ini", std::ios::binary)
      << Utf8ToGbk("[PRICE]\r\nfactor=abc\r\nadd=1\r\nending=0.99\r\n[TITLE]\r\nremove=宽松百搭\r\n");
  const fs::path package = home / "out" / "ruled.csv";
  const ChildResult generated = run(withHome(
      {"generate", "--list", listFile.string(), "--out", package.string(), "--price-factor", "2"}));
  EXPECT_EQ(generated.status, 0) << generated.err;
  EXPECT_NE(generated.err.find("options.ini [PRICE] factor"), std::string::npos) << generated.err;
  const auto records = testing::ReadCsv(GbkToUtf8(fileText(package)));
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 4u);
  const auto& row = (*records)[3];
  EXPECT_EQ(row[0], "女式纯棉短袖T恤 夏季新款");
  EXPECT_EQ(row[7], "15.99");  // 7.00 × 2 + 1, up to .99
  EXPECT_EQ(row[30],
            "15.99:45::20509:28316;1627207:28320;13.99:80::20509:28315;1627207:28338;"
            "11.99:120::20509:28315;1627207:28326;");
  EXPECT_EQ(row[9], "3580");

  // Without the flag the stored factor is the default.
  const ChildResult stored = run(withHome({"generate", "--list", listFile.string(), "--out", package.string()}));
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ((*testing::ReadCsv(GbkToUtf8(fileText(package))))[3][7], "8.99");
}

TEST_F(CliTest, LongListingIsReadOnlyOverTheGivenPages) {
  demo::ListingSetup listing;
  listing.pages = 40;
  listing.itemsPerPage = 5;
  market.setListing(listing);
  const std::string shop = market.baseUrl() + "/";

  const ChildResult unasked = run(withHome({"add", "--mode", "shop", "--list", listFile.string(), shop}));
  EXPECT_EQ(unasked.status, 2);
  EXPECT_NE(unasked.err.find("40 pages"), std::string::npos) << unasked.err;
  EXPECT_FALSE(fs::exists(listFile));

  const ChildResult tooWide =
      run(withHome({"add", "--mode", "shop", "--pages", "1-40", "--list", listFile.string(), shop}));
  EXPECT_EQ(tooWide.status, 2) << tooWide.err;

  const ChildResult ranged = run(
      withHome({"add", "--mode", "shop", "--pages", "3-4", "--quiet", "--list", listFile.string(), shop}));
  EXPECT_EQ(ranged.status, 0) << ranged.err;
  // Quiet: how the reading ended and what was added, not each page.
  EXPECT_EQ(ranged.err.find("正在读取宝贝列表"), std::string::npos) << ranged.err;
  EXPECT_NE(ranged.err.find("宝贝下载完成"), std::string::npos) << ranged.err;
  EXPECT_NE(ranged.err.find("added 10 items"), std::string::npos) << ranged.err;
  const auto list = readItemListFile(listFile);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 10u);
}

TEST_F(CliTest, UsageErrorsAndBadInputExitWithTwo) {
  ASSERT_TRUE(writeItemListFile(listFile, {{"甲", "", market.itemUrl(ItemOne), ItemOne}}));
  const std::string list = listFile.string();
#ifdef _WIN32
  // A folder: Windows has no device files to name.
  const std::string notAFile = home.string();
  const std::string notAFileNamed = "directory";
#else
  const std::string notAFile = "/dev/zero";
  const std::string notAFileNamed = "regular file";
#endif
  const std::string missing = (home / "no-such-list.txt").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string named;  // what the one-line message must name
  };
  const std::vector<Case> cases = {
      {{"generate", "--list", list, "--bogus"}, "--bogus"},
      {{"generate"}, "--list"},
      {{"generate", "--list", missing}, missing},
      {{"generate", "--list", list, "--kind", "tmall"}, "--kind"},
      {{"generate", "--list", list, "--price-factor", "0"}, "--price-factor"},
      {{"generate", "--list", list, "--price-factor", "1,5"}, "--price-factor"},
      {{"generate", "--list", list, "--price-add", "five"}, "--price-add"},
      {{"generate", "--list", list, "--price-ending", "0.95"}, "--price-ending"},
      {{"generate", "--list", list, "--out", (home / ".csv").string()}, ".csv"},
      // A package over the list, or over the failed list that the end of the run removes,
      // would destroy the list or the package itself.
      {{"generate", "--list", list, "--out", list}, "list file itself"},
      {{"generate", "--list", list, "--out", list + ".failed.txt"}, "failed items"},
      {{"generate", "--list", list, "--report", list}, "list file itself"},
      {{"generate", "--list", list, "--out", (home / "p.csv").string(), "--report", (home / "p.csv").string()},
       "the package"},
      {{"generate", "--list", list, "--report", home.string()}, "folder"},
      {{"generate", "--list", list, "--report"}, "--report"},
      {{"add", "--list", list, "--report", "r.json", "http://x/"}, "--report"},
      {{"generate", "--list", notAFile}, notAFileNamed},
      {{"add", "--list", list}, "ADDRESS"},
      {{"add", "--mode", "item", "--pages", "1-3", "--list", list, "http://x/"}, "--pages"},
      {{"add", "--list", (home / "no-folder" / "list.txt").string(), "http://x/"}, "no-folder"},
      {{"frobnicate"}, "frobnicate"},
      {{"demo", "--layout", "modern"}, "--layout"},
      {{"--home", (home / "nowhere").string(), "generate", "--list", list}, "nowhere"},
  };
  for (const Case& c : cases) {
    const ChildResult result = run(c.arguments[0] == "--home" ? c.arguments : withHome(c.arguments));
    EXPECT_EQ(result.status, 2) << c.named << ": " << result.err;
    EXPECT_TRUE(result.err.starts_with("kestrune-cli: ")) << result.err;
    EXPECT_NE(result.err.substr(0, result.err.find('\n')).find(c.named), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
  EXPECT_TRUE(market.requestsTo("/offer/").empty()) << "bad input is refused before any download";

  const ChildResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("generate --list FILE"), std::string::npos);
  const ChildResult version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kestrune-cli ") + KESTRUNE_VERSION + "\n");
}

TEST_F(CliTest, HostilePagesNeitherForgeRowsNorDriveTheTerminal) {
  const std::string list = listFile.string();
  auto add = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"add", "--list", list};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run(withHome(all));
  };
  const std::string hostile = market.baseUrl() + "/hostile/";

  const ChildResult forged = add({hostile + "offer/forged-row.html"});
  EXPECT_EQ(forged.status, 0) << forged.err;
  EXPECT_NE(forged.err.find("added 1 item"), std::string::npos) << forged.err;
  const ChildResult escaped = add({hostile + "offer/escape-title.html"});
  EXPECT_EQ(escaped.status, 0) << escaped.err;
  // An id that is no number is refused like a page without one.
  const ChildResult letters = add({hostile + "offer/letter-id.html"});
  EXPECT_EQ(letters.status, 1) << letters.err;
  EXPECT_NE(letters.err.find("地址输入不正确"), std::string::npos) << letters.err;

  auto rows = readItemListFile(listFile);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u) << "each add reads back as exactly the one row it added";
  EXPECT_EQ((*rows)[0].name, "好货|1  伪造宝贝|520000000002|0|http://evil.example/offer/520000000002.html");
  EXPECT_EQ((*rows)[0].id, ItemOne);
  EXPECT_EQ((*rows)[1].id, ItemOne);

  // The escape sequences of the second title reach the log of a run only defused.
  const ChildResult generated =
      run(withHome({"generate", "--list", list, "--out", (home / "out" / "pkg.csv").string()}));
  EXPECT_EQ(generated.status, 0) << generated.err;
  EXPECT_NE(generated.err.find("标题?]0;owned??[2J?[31m红"), std::string::npos) << generated.err;
  EXPECT_EQ(generated.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(generated.err.find('\x07'), std::string::npos);

  // A listing page of a thousand rows gives no more than the bound; the rest is logged as ignored.
  fs::remove(listFile);
  const ChildResult flood = add({"--mode", "list", hostile + "offerlist_flood.htm"});
  EXPECT_EQ(flood.status, 0) << flood.err;
  EXPECT_NE(flood.err.find("其余的已忽略"), std::string::npos) << flood.err;
  rows = readItemListFile(listFile);
  ASSERT_TRUE(rows);
  // The first of the bounded rows has an id that is no number and is skipped.
  ASSERT_EQ(rows->size(), MaxListingPageRows - 1);
  EXPECT_EQ((*rows)[0].name, "换行  伪造|1|2|http://evil.example");
  EXPECT_EQ((*rows)[0].id, "700000000000");
}

TEST_F(CliTest, UnwritableOutputFolderWritesNothing) {
  ASSERT_TRUE(writeItemListFile(listFile, {{"甲", "", market.itemUrl(ItemOne), ItemOne}}));
  const fs::path plainFile = home / "plain";
  std::ofstream(plainFile) << "not a folder";

  const fs::path folder = plainFile / "packages";
  const ChildResult result =
      run(withHome({"generate", "--list", listFile.string(), "--out", (folder / "pkg.csv").string()}));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(folder.string()), std::string::npos) << result.err;
  EXPECT_TRUE(result.out.empty());
  EXPECT_TRUE(market.requestsTo("/offer/").empty());
}

#ifndef _WIN32
// Links need a privilege on Windows, and a console's interrupt reaches only processes that share
// the console: both are shown on Linux.
TEST_F(CliTest, LinksPlantedInTheOutputFolderAreNeverWrittenThrough) {
  ASSERT_TRUE(writeItemListFile(listFile, {{"甲", "", market.itemUrl(ItemOne), ItemOne}}));
  const fs::path outside = home / "outside.txt";
  { std::ofstream(outside) << "precious"; }
  const fs::path out = home / "out";
  fs::create_directories(out);
  // The names that used to be predictable, and the package's own name.
  for (const char* name : {".kestrune-write-check", "pkg.csv.writing1", "pkg.csv"}) {
    fs::create_symlink(outside, out / name);
  }

  const ChildResult result = run(withHome({"generate", "--list", listFile.string(), "--out", (out / "pkg.csv").string()}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(fileText(outside), "precious");
  EXPECT_FALSE(fs::is_symlink(out / "pkg.csv"));
  EXPECT_TRUE(fileText(out / "pkg.csv").starts_with("version 1.00"));
}

TEST_F(CliTest, InterruptStopsTheRunWithoutAPackage) {
  ASSERT_TRUE(writeItemListFile(listFile, {{"甲", "", market.itemUrl(ItemOne), ItemOne},
                                           {"乙", "", market.itemUrl(ItemTwo), ItemTwo}}));
  market.setFault("/offer/", demo::Fault::hanging());
  const fs::path package = home / "out" / "pkg.csv";

  const fs::path report = home / "run.json";
  ChildProcess child(KESTRUNE_CLI_PATH,
                     withHome({"generate", "--list", listFile.string(), "--out", package.string(),
                               "--report", report.string()}),
                     runFolder());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (market.requestsTo("/offer/").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(market.requestsTo("/offer/").empty()) << child.errorSoFar();
  child.interrupt();
  const ChildResult result = child.wait(std::chrono::seconds(30));

  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("stopped"), std::string::npos) << result.err;
  EXPECT_TRUE(result.out.empty());
  EXPECT_FALSE(fs::exists(package));
  EXPECT_FALSE(fs::exists(listFile.string() + ".failed.txt"));
  // The report still says what happened: nothing finished, nothing written.
  const std::string json = fileText(report);
  EXPECT_NE(json.find("\"stopped\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"written\": false"), std::string::npos) << json;
  EXPECT_NE(json.find("\"notReached\": 2"), std::string::npos) << json;
}
#endif


// The package's rows as text that two runs of the same list share: picture names come from the
// clock, custom value ids are drawn at random (they are numbered here in the order the row first
// names them) and the package's folder differs between runs; the rows are sorted, since five
// workers finish items in any order.
std::vector<std::string> comparableRows(const fs::path& package, const fs::path& folder) {
  std::ifstream in(package, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto records = testing::ReadCsv(text);
  EXPECT_TRUE(records.has_value()) << package;
  std::vector<std::string> rows;
  if (!records) return rows;
  const std::regex clockName("[0-9a-f]{32}");
  const std::regex customId("\\b999[0-9]{5}\\b");
  for (std::size_t i = 3; i < records->size(); ++i) {
    std::string row;
    for (std::string field : (*records)[i]) {
      for (std::size_t at = field.find(folder.string()); at != std::string::npos;
           at = field.find(folder.string())) {
        field.replace(at, folder.string().size(), "<folder>");
      }
      row += std::regex_replace(field, clockName, "<name>") + "|";
    }
    std::map<std::string, int> ids;
    std::string numbered;
    auto from = row.cbegin();
    for (std::sregex_iterator it(row.begin(), row.end(), customId), end; it != end; ++it) {
      numbered.append(from, (*it)[0].first);
      const auto [entry, added] = ids.emplace(it->str(), static_cast<int>(ids.size()) + 1);
      numbered += "<id" + std::to_string(entry->second) + ">";
      from = (*it)[0].second;
    }
    numbered.append(from, row.cend());
    rows.push_back(numbered);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The requests that belong to one synthetic item: its page, its description and its pictures.
bool requestIsFor(const demo::RecordedRequest& request, int n) {
  return request.target.find(demo::DemoMarket::syntheticItemId(n)) != std::string::npos ||
         request.target.find("/synthetic/" + std::to_string(n) + "-") != std::string::npos;
}

int filesIn(const fs::path& folder) {
  int files = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_regular_file()) ++files;
  }
  return files;
}

// Rows compared one by one, a differing row shown by its start only (rows are long).
void expectSameRows(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    std::size_t at = 0;
    while (at < actual[i].size() && at < expected[i].size() && actual[i][at] == expected[i][at]) ++at;
    ADD_FAILURE() << "row " << i << " differs at byte " << at << ": "
                  << actual[i].substr(at > 40 ? at - 40 : 0, 120) << " instead of "
                  << expected[i].substr(at > 40 ? at - 40 : 0, 120);
  }
}

// The history's entries of one package by offer id, without what differs from run to run (when,
// where, the entry's number).
std::map<std::string, CopiedItem> historyOf(const fs::path& home, const fs::path& package) {
  std::map<std::string, CopiedItem> entries;
  auto opened = CopyHistory::open(historyFileIn(home));
  EXPECT_TRUE(opened) << opened.error();
  if (!opened) return entries;
  auto all = opened->history->entries();
  EXPECT_TRUE(all) << all.error();
  if (!all) return entries;
  for (CopiedItem& entry : *all) {
    if (entry.packagePath != package.string()) continue;
    entry.entryId = 0;
    entry.copiedAt = 0;
    entry.packagePath.clear();
    EXPECT_TRUE(entries.emplace(entry.offerId, entry).second) << "twice: " << entry.offerId;
  }
  return entries;
}

TEST_F(CliTest, AKilledRunGoesOnWhereItLeftOffAndFetchesNothingTwice) {
  constexpr int Items = 15;
  std::vector<ItemRow> rows;
  for (int n = 1; n <= Items; ++n) {
    const std::string id = demo::DemoMarket::syntheticItemId(n);
    rows.push_back({"宝贝" + std::to_string(n), "", market.itemUrl(id), id});
  }
  ASSERT_TRUE(writeItemListFile(listFile, rows));
  // Slow enough that the kills land between items, fast enough for a test.
  market.setLatency(std::chrono::milliseconds(15));
  copyWhatMatches();

  const fs::path reference = home / "reference" / "pkg.csv";
  const fs::path referenceReport = home / "reference" / "report.json";
  const ChildResult whole = run(withHome({"generate", "--list", listFile.string(), "--out", reference.string(),
                                          "--report", referenceReport.string()}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_FALSE(fs::exists(reference.string() + ".journal"));
  // What a report says of the items' findings and SKUs left out, which a resumed run must say
  // alike whichever items it took from the journal.
  const auto findingsOf = [](const fs::path& report) {
    const nlohmann::json json = nlohmann::json::parse(fileText(report));
    nlohmann::json findings = {{"counts", {{"findings", json["counts"]["findings"]},
                                           {"partialSkus", json["counts"]["partialSkus"]}}}};
    for (const nlohmann::json& item : json["items"]) {
      findings["items"].push_back({item["number"], item.value("warnings", nlohmann::json::array()),
                                   item["skusLeftOut"]});
    }
    return findings;
  };
  const nlohmann::json expectedFindings = findingsOf(referenceReport);
  // The synthetic dresses and shoes lose their colours, so the counts have something to compare.
  ASSERT_GT(expectedFindings["counts"]["partialSkus"].get<int>(), 0) << expectedFindings.dump();
  const std::vector<std::string> expected = comparableRows(reference, reference.parent_path());
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(Items));

  const auto doneLines = [](const std::string& err) {
    int lines = 0;
    for (std::size_t at = err.find("下载完成！\n"); at != std::string::npos; at = err.find("下载完成！\n", at + 1)) ++lines;
    return lines;
  };
  struct KillPoint {
    const char* name;
    std::function<bool(const std::string& err, const fs::path& package)> reached;
  };
  const std::vector<KillPoint> points = {
      {"before the first item",
       [](const std::string&, const fs::path& package) { return fs::exists(package.string() + ".journal"); }},
      {"in the middle", [&](const std::string& err, const fs::path&) { return doneLines(err) >= Items / 2; }},
      {"while the package is written",
       [](const std::string& err, const fs::path&) { return err.find("正在写文件") != std::string::npos; }},
  };

  for (const KillPoint& point : points) {
    SCOPED_TRACE(point.name);
    const fs::path package = home / ("killed-" + std::to_string(&point - points.data())) / "pkg.csv";
    market.clearRequests();
    {
      ChildProcess child(KESTRUNE_CLI_PATH,
                         withHome({"generate", "--list", listFile.string(), "--out", package.string()}),
                         runFolder());
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!point.reached(child.errorSoFar(), package) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      child.killAtOnce();
    }
    const std::vector<demo::RecordedRequest> before = market.requests();
    const fs::path journalFile = package.string() + ".journal";
    if (!fs::exists(journalFile)) {
      // The kill came after the run had finished: its package is whole.
      expectSameRows(comparableRows(package, package.parent_path()), expected);
      EXPECT_EQ(historyOf(home, package), historyOf(home, reference));
      continue;
    }
    // Read and closed at once: Windows refuses the next run its journal while the file is open.
    const JournalContent journal = readJournal(fileText(journalFile));
    std::set<int> finished;
    for (const JournalItem& item : journal.items) finished.insert(item.itemNumber);
    if (&point == &points[1]) {
      EXPECT_TRUE(!finished.empty() && finished.size() < Items) << finished.size();
    }

    // Without --resume or --restart nothing is done while finished items wait.
    if (!finished.empty()) {
      const ChildResult asked = run(withHome({"generate", "--list", listFile.string(), "--out", package.string()}));
      EXPECT_EQ(asked.status, 2) << asked.err;
      EXPECT_EQ(std::count(asked.err.begin(), asked.err.end(), '\n'), 1) << asked.err;
      EXPECT_NE(asked.err.find("--resume"), std::string::npos) << asked.err;
      EXPECT_NE(asked.err.find("--restart"), std::string::npos) << asked.err;
      EXPECT_NE(asked.err.find(std::to_string(finished.size()) + "/" + std::to_string(Items)), std::string::npos)
          << asked.err;
    }

    market.clearRequests();
    const fs::path report = package.parent_path() / "report.json";
    const ChildResult resumed = run(withHome({"generate", "--list", listFile.string(), "--out", package.string(),
                                              "--resume", "--report", report.string()}));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    expectSameRows(comparableRows(package, package.parent_path()), expected);
    EXPECT_EQ(findingsOf(report), expectedFindings);
    EXPECT_FALSE(fs::exists(journalFile));
    // The history holds every item once, as the run that was never killed left it.
    EXPECT_EQ(historyOf(home, package), historyOf(home, reference));
    // Pictures of items that were not finished were taken away, not left beside the new ones.
    EXPECT_EQ(filesIn(package.parent_path() / "pkg"), filesIn(reference.parent_path() / "pkg"));
    for (const demo::RecordedRequest& request : market.requests()) {
      for (int n : finished) EXPECT_FALSE(requestIsFor(request, n)) << "item " << n << " again: " << request.target;
    }
    // Every finished item had been fetched by the killed run.
    for (int n : finished) {
      EXPECT_TRUE(std::any_of(before.begin(), before.end(), [&](const auto& r) { return requestIsFor(r, n); }));
    }
  }
}

// The daily round: a shop copied once is copied again with --new-only (only the new item goes),
// the supplier changes a price, a SKU's stock and takes two items down, and check reports exactly
// that; copying the changed items again makes them unchanged.
TEST_F(CliTest, TheDailyRoundCopiesOnlyNewItemsAndReportsWhatTheSupplierChanged) {
  const std::vector<std::string> firstDay = {ItemOne, "520000000003", "520000000004", "520000000005"};
  std::vector<ItemRow> rows;
  for (const std::string& id : firstDay) rows.push_back({"宝贝" + id, "", market.itemUrl(id), id});
  ASSERT_TRUE(writeItemListFile(listFile, rows));
  const ChildResult first = run(withHome({"generate", "--list", listFile.string(), "--out", (home / "day1" / "pkg").string()}));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(historyOf(home, home / "day1" / "pkg.csv").size(), firstDay.size());

  const fs::path secondList = home / "second.txt";
  rows.push_back({"新宝贝", "", market.itemUrl(ItemTwo), ItemTwo});
  ASSERT_TRUE(writeItemListFile(secondList, rows));
  const ChildResult second = run(withHome({"generate", "--list", secondList.string(), "--new-only", "--out",
                                           (home / "day2" / "pkg").string(), "--outer-id", "offer"}));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("以前复制过（同类数据包）的宝贝：4 个，跳过不再复制"), std::string::npos) << second.err;
  const auto day2 = historyOf(home, home / "day2" / "pkg.csv");
  ASSERT_EQ(day2.size(), 1u);
  EXPECT_TRUE(day2.contains(ItemTwo));
  // The 商家编码 column carries the offer id.
  EXPECT_NE(GbkToUtf8(fileText(home / "day2" / "pkg.csv")).find(std::string("\"") + ItemTwo + "\""), std::string::npos);

  const ChildResult nothing = run(withHome({"generate", "--list", listFile.string(), "--new-only", "--out",
                                            (home / "day3" / "pkg").string()}));
  EXPECT_EQ(nothing.status, 0) << nothing.err;
  EXPECT_NE(nothing.err.find("nothing to copy"), std::string::npos) << nothing.err;
  EXPECT_FALSE(fs::exists(home / "day3" / "pkg.csv"));
  const ChildResult added = run(withHome({"add", "--new-only", "--list", (home / "more.txt").string(), market.itemUrl(ItemOne)}));
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.err.find(std::string("copied before (")), std::string::npos) << added.err;
  EXPECT_FALSE(fs::exists(home / "more.txt"));

  for (const char* change : {"id=520000000003&price=9.90", "id=520000000001&sku=%E7%BA%A2%E8%89%B2%3EM&sku-quantity=7",
                             "id=520000000005&remove=1", "id=520000000004&remove=404"}) {
    FetchOptions request;
    request.url = market.baseUrl() + "/demo/change-item?" + change;
    ASSERT_EQ(FetchDirect(request).error, "") << change;
  }
  const fs::path report = home / "check.json";
  const fs::path changedList = home / "changed.txt";
  const ChildResult checked = run(withHome({"check", "--report", report.string(), "--list", changedList.string()}));
  ASSERT_EQ(checked.status, 0) << checked.err;
  EXPECT_NE(checked.err.find("checked 5 of 5 items: 1 unchanged, 2 changed, 2 gone, 0 not readable now"), std::string::npos)
      << checked.err;
  const nlohmann::json result = nlohmann::json::parse(fileText(report));
  std::map<std::string, nlohmann::json> byId;
  for (const nlohmann::json& entry : result["items"]) byId[entry["offerId"]] = entry;
  EXPECT_EQ(byId[ItemTwo]["result"], "unchanged");
  EXPECT_EQ(byId["520000000005"]["result"], "gone");
  EXPECT_EQ(byId["520000000004"]["result"], "gone");
  const nlohmann::json none = nlohmann::json::array();
  const nlohmann::json& stock = byId[ItemOne];
  EXPECT_EQ(stock["result"], "changed");
  EXPECT_EQ(stock["skuQuantities"], nlohmann::json::parse(R"([{"sku":"红色>M","before":"120","now":"7"}])"));
  EXPECT_EQ(stock["skuPrices"], none);
  EXPECT_FALSE(stock.contains("price") || stock.contains("quantity") || stock.contains("priceRanges")) << stock.dump();
  const nlohmann::json& price = byId["520000000003"];
  EXPECT_EQ(price["result"], "changed");
  EXPECT_EQ(price["skuPrices"].size(), 4u) << price.dump();
  for (const nlohmann::json& sku : price["skuPrices"]) EXPECT_EQ(sku["before"].get<std::string>() + ">" + sku["now"].get<std::string>(), "8.80>9.90");
  EXPECT_EQ(price["skuQuantities"], none);
  EXPECT_EQ(price["skusAdded"], none);
  EXPECT_EQ(price["skusGone"], none);
  EXPECT_FALSE(price["picturesChanged"].get<bool>());

  // The changed items, copied again, are what the supplier sells now.
  const auto again = readItemListFile(changedList);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 2u);
  ASSERT_EQ(run(withHome({"generate", "--list", changedList.string(), "--out", (home / "day4" / "pkg").string()})).status, 0);
  const ChildResult rechecked = run(withHome({"check", "--report", report.string()}));
  EXPECT_NE(rechecked.err.find("3 unchanged, 0 changed, 2 gone"), std::string::npos) << rechecked.err;

  const ChildResult listed = run(withHome({"history", "--json"}));
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(nlohmann::json::parse(listed.out).size(), 7u);
}

// Two programs on one home write the history at once; neither loses an item.
TEST_F(CliTest, TwoRunsOnOneHomeAtOnceBothKeepTheirHistory) {
  const std::vector<std::vector<std::string>> lists = {{ItemOne, "520000000003", "520000000004"},
                                                       {ItemTwo, "520000000005", "520000000007"}};
  market.setLatency(std::chrono::milliseconds(5));
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (std::size_t n = 0; n < lists.size(); ++n) {
    std::vector<ItemRow> rows;
    for (const std::string& id : lists[n]) rows.push_back({id, "", market.itemUrl(id), id});
    const fs::path list = home / ("list" + std::to_string(n) + ".txt");
    ASSERT_TRUE(writeItemListFile(list, rows));
    children.push_back(std::make_unique<ChildProcess>(
        KESTRUNE_CLI_PATH,
        withHome({"generate", "--list", list.string(), "--out", (home / ("run" + std::to_string(n)) / "pkg").string()}),
        runFolder()));
  }
  for (std::size_t n = 0; n < lists.size(); ++n) {
    const ChildResult done = children[n]->wait();
    EXPECT_EQ(done.status, 0) << done.err;
    const auto entries = historyOf(home, home / ("run" + std::to_string(n)) / "pkg.csv");
    ASSERT_EQ(entries.size(), lists[n].size());
    for (const auto& [id, entry] : entries) EXPECT_TRUE(entry.packageWritten && entry.outcome == CopyOutcome::Packaged) << id;
  }
}

TEST_F(CliTest, ASecondRunOnTheSamePackageIsRefusedWhileTheFirstHoldsIt) {
  ASSERT_TRUE(writeItemListFile(listFile, {{"甲", "", market.itemUrl(ItemOne), ItemOne}}));
  market.setFault("/offer/", demo::Fault::hanging());
  const fs::path package = home / "out" / "pkg.csv";
  ChildProcess first(KESTRUNE_CLI_PATH, withHome({"generate", "--list", listFile.string(), "--out", package.string()}),
                     runFolder());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (market.requestsTo("/offer/").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const ChildResult second = run(withHome({"generate", "--list", listFile.string(), "--out", package.string()}));
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_NE(second.err.find("another run is writing " + package.string()), std::string::npos) << second.err;

  // A killed holder leaves no hold behind: the next run starts (and goes on from nothing).
  first.killAtOnce();
  market.clearFaults();
  const ChildResult after = run(withHome({"generate", "--list", listFile.string(), "--out", package.string()}));
  EXPECT_EQ(after.status, 0) << after.err;
}

// A newcomer's first command: no home, no account, a package with its pictures at the end.
TEST_F(CliTest, DemoReadsTheDemoShopIntoAPackageWithItsPictures) {
#ifdef _WIN32
  GTEST_SKIP() << "the demo market program is built for Linux only";
#endif
  const fs::path out = home / "demo out";
  const ChildResult result = run({"demo", "--out", out.string()});
  // The demo shop copies whole: every item, every SKU.
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("成功： 40 失败：0"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("没有放进数据包"), std::string::npos) << result.err;
  const fs::path package = out / "demo-package.csv";
  EXPECT_EQ(result.out, package.string() + "\n");
  EXPECT_NE(result.err.find("demo: reading the demo shop http://127.0.0.1:"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("demo: done"), std::string::npos) << result.err;
  // Its own home went with it, and ours was never used.
  const std::size_t homeAt = result.err.find("/kestrune-demo-home-");
  ASSERT_NE(homeAt, std::string::npos) << result.err;
  const std::string demoHome = result.err.substr(homeAt, result.err.find('/', homeAt + 1) - homeAt);
  EXPECT_FALSE(fs::exists(fs::temp_directory_path().string() + demoHome)) << demoHome;
  EXPECT_TRUE(market.requests().empty());

  ASSERT_TRUE(fs::exists(package));
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> found;
    std::istringstream text(fileText(package));
    for (std::string line; std::getline(text, line);) found.push_back(line);
    return found;
  }();
  EXPECT_GT(lines.size(), 10u);
  int pictures = 0;
  for (const auto& entry : fs::directory_iterator(out / "demo-package")) pictures += entry.path().extension() == ".tbi";
  EXPECT_GT(pictures, 10);

  const ChildResult misused = run({"--home", home.string(), "demo"});
  EXPECT_EQ(misused.status, 2);
  EXPECT_NE(misused.err.find("--home does not apply"), std::string::npos) << misused.err;

  // The market the demo starts takes the layout before the shop is read; the package is written
  // with every item a reader takes from the pages in their layouts.
  const fs::path mixedOut = home / "mixed out";
  const ChildResult mixed = run({"demo", "--layout", "mixed", "--out", mixedOut.string()});
  EXPECT_TRUE(mixed.status == 0 || mixed.status == 3) << mixed.err;
  EXPECT_NE(mixed.err.find("demo: item pages in the mixed layout"), std::string::npos) << mixed.err;
  EXPECT_TRUE(fs::exists(mixedOut / "demo-package.csv"));
}

}  // namespace
}  // namespace kestrune
