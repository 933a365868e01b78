/*
 * Exercises the picture and description stages against a demo market server that is started once
 * per suite in a temporary home of its own, with that market's endpoints written there and web
 * access configured from it. Each test gets a fresh picture folder named after the test, a
 * StageContext from contextFor and a fresh memory log. itemPage reads a detail page and then
 * resets the log and the recorded requests, so assertions see only the stage under test. The tests
 * call the main-picture, sale-property and description stages, and check the picture list text,
 * the files on disk, the request profiles the market recorded and the log lines without their time
 * stamps. Failures set on market paths drive the retry and give-up paths.
 */
#include "acquire/stages/pictures.h"

#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "acquire/generation_controller.h"
#include "acquire/generation_run.h"
#include "acquire/windowless_front_end.h"
#include "acquire/stages/description.h"
#include "acquire/stages/detail_page.h"
#include "base/digest.h"
#include "base/operation_log.h"
#include "base/text.h"
#include "package/record_lists.h"
#include "base/utf8_path.h"
#include "base/encoding.h"
#include "support/taobao_csv_reader.h"
#include "tools/demo-market/market.h"
#include "web/endpoints.h"
#include "web/fetch.h"

namespace kestrune {
namespace {

// A file that cannot be opened leaves the stream failed, so both iterators are at the end at once
// and the result is an empty string; one test relies on this to tell a missing file from a stored
// one.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The log lines without their time stamps.
std::vector<std::string> messages(const MemoryLogSink& log) {
  std::vector<std::string> result;
  for (const std::string& line : log.lines()) {
    // The stamp ends with the first "秒", "分", "时" or the date's "日" that precedes the message;
    // every message of these stages begins with a blank or "线程".
    const auto at = std::min(line.find(" "), line.find("线程"));
    result.push_back(at == std::string::npos ? line : line.substr(at));
  }
  return result;
}

// Which request profile sent a recorded request.
std::string profileOf(const demo::RecordedRequest& request) {
  // The checks run in this order: any Referrer header makes the request Fallback whatever its
  // agent. The MSIE 6.0 agent is split by protocol version into Plain and Guarded. An unrecognised
  // request gives "?", which no expectation matches.
  if (!request.header("Referrer").empty()) return "Fallback";
  const std::string agent = request.header("User-Agent");
  if (agent.find("MSIE 9.0") != std::string::npos) return "Direct";
  if (agent.find("MSIE 6.0") != std::string::npos) {
    return request.version == "HTTP/1.0" ? "Plain" : "Guarded";
  }
  return "?";
}

// The stages against the demo market, each test with its own picture folder.
class PictureStages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The suite owns this raw pointer; TearDownTestSuite deletes it and resets it to null.
    market_ = new demo::DemoMarket();
    market_->start();
    // ctest runs the tests of this suite side by side, each in a process with its own market: each
    // needs a home of its own, or one would write its market's address over the other's.
    home_ = std::filesystem::temp_directory_path() /
            ("kestrune-picture-stages-home-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(home_ / "options");
    // writeEndpoints reports a problem as a value, so having one fails the suite setup. An ASSERT
    // inside this static function only returns from it, which leaves configureWebAccess skipped.
    ASSERT_FALSE(market_->writeEndpoints(home_).has_value());
    configureWebAccess(home_);
  }
  static void TearDownTestSuite() {
    // Deleting the market is expected to stop it before its home, and the endpoints written there,
    // are removed.
    delete market_;
    market_ = nullptr;
    std::filesystem::remove_all(home_);
  }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = home_ / (std::string("pictures-") + info->name());
    // The folder is removed before it is created, so files left by an earlier run of the same test
    // cannot satisfy its checks.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    endpoints_ = loadEndpoints(home_);
    context_ = contextFor(folder_);
    // Requests made during suite setup or by an earlier test are dropped, so the request counts
    // start at zero.
    market_->clearRequests();
    // The picture downloads allowed at once are set through a free function and not through the
    // context. Each test therefore starts from 4, and TearDown restores 4 after tests that lower
    // it to 1.
    setPictureDownloadsAtOnce(4);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    setPictureDownloadsAtOnce(4);
  }

  // workerNumber 2 and totalItems 9, together with itemNumber 3 from itemPage, produce the "线程：2"
  // and "3/9" in every expected log line. The context points into fixture members, so it is only
  // usable while the fixture lives.
  StageContext contextFor(const std::filesystem::path& pictureFolder) {
    StageContext context;
    context.workerNumber = 2;
    context.totalItems = 9;
    context.endpoints = &endpoints_;
    context.settings = &settings_;
    context.home = home_;
    context.pictureFolder = pictureFolder;
    context.logSink = log_.get();
    return context;
  }

  // The detail page fills the record that the picture stages then work from. An empty title means
  // the page was not read, and the offer id is printed with the failure.
  ItemRecord itemPage(const std::string& offerId) {
    ItemRecord record;
    record.itemNumber = 3;
    record.offerId = offerId;
    readDetailPage(record, context_);
    EXPECT_FALSE(record.title.empty()) << offerId;
    // A fresh log replaces the one that recorded the detail page, and context_.logSink must follow
    // it. Contexts copied from context_ before this call would still point at the old sink.
    log_ = std::make_unique<MemoryLogSink>();
    context_.logSink = log_.get();
    market_->clearRequests();
    return record;
  }

  // This direct fetch gives the expected bytes of a picture. The market records it as a request
  // too, which is why one test counts the stage's requests and the test's own together.
  std::string picture(const std::string& address) {
    FetchOptions options;
    options.url = address;
    return FetchDirect(options).body;
  }

  // Entries of the picture column: name and the rest.
  static std::vector<std::pair<std::string, std::string>> entries(const std::string& list) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const std::string& entry : SplitText(list, "|;")) {
      result.emplace_back(entry.substr(0, entry.find(':')), entry.substr(entry.find(':')));
    }
    return result;
  }

  static demo::DemoMarket* market_;
  static std::filesystem::path home_;
  std::filesystem::path folder_;
  Endpoints endpoints_;
  SettingsSnapshot settings_;
  // Initialised here so that the context built in SetUp has a sink even before itemPage replaces
  // it.
  std::unique_ptr<MemoryLogSink> log_ = std::make_unique<MemoryLogSink>();
  StageContext context_;
};

demo::DemoMarket* PictureStages::market_ = nullptr;
std::filesystem::path PictureStages::home_;

// Item 520000000005 has seven main pictures. The Taobao assistant keeps five and stores them as
// ".tbi"; the business assistant keeps three and stores them as ".ali".
TEST_F(PictureStages, SevenMainPicturesGiveFiveOrThreeInReverseOrder) {
  struct Case {
    OutputKind kind;
    std::size_t taken;
    std::string extension;
  };
  for (const Case& c : {Case{OutputKind::TaobaoAssistant, 5, ".tbi"},
                        Case{OutputKind::BusinessAssistant, 3, ".ali"}}) {
    SCOPED_TRACE(c.extension);
    ItemRecord record = itemPage("520000000005");
    context_.outputKind = c.kind;
    PictureEntry sale;
    sale.role = PictureRole::SaleProperty;
    sale.fileName = "sale";
    sale.value = "黑色";
    // The sale entry is placed before the stage runs and has to end up last, so the main pictures
    // go in front of entries already on the record.
    record.pictures.push_back(sale);
    downloadMainPictures(record, context_);

    const auto list = entries(pictureListText(record));
    ASSERT_EQ(list.size(), c.taken + 1);
    std::set<std::string> names;
    for (std::size_t i = 0; i < c.taken; ++i) {
      // Entries run in reverse: with five taken, entry 0 is position 4 (bag-5.jpg) and entry 4 is
      // position 0 (bag-1.jpg).
      const std::size_t position = c.taken - 1 - i;
      const auto& [name, rest] = list[i];
      EXPECT_EQ(rest, ":1:" + std::to_string(position) + ":");
      // 32 characters is the length of an MD5 hex digest, the form pictureNameFor produces.
      EXPECT_EQ(name.size(), 32u);
      names.insert(name);
      const std::string address = "https://" + market_->secureHost() + "/img/ibank/fixture/bag-" +
                                  std::to_string(position + 1) + ".jpg";
      EXPECT_EQ(readFile(folder_ / (name + c.extension)), picture(address)) << position;
    }
    EXPECT_EQ(names.size(), c.taken);
    EXPECT_EQ(list.back().first, "sale");
    const auto requests = market_->requestsTo("/img/ibank/fixture/bag-");
    EXPECT_EQ(requests.size(), c.taken + c.taken);  // the stage's and the test's own
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& r) { return profileOf(r) == "Plain"; }),
              static_cast<long>(c.taken));

    std::vector<std::string> expected = {"  开始下载 第：3/9  个宝贝   宝贝主图数据！\r\n"};
    for (std::size_t i = 1; i <= c.taken; ++i) {
      expected.push_back("  正在下载 第：" + std::to_string(i) + "  张 宝贝主图数据... \r\n");
    }
    expected.push_back("  下载完毕 第：3/9  个宝贝   宝贝主图数据！\r\n");
    EXPECT_EQ(messages(*log_), expected);
    // SetUp runs once per test and not once per case, so requests and files from the first case
    // are cleared here by hand.
    market_->clearRequests();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
}

// Faults limited to two times let the third request succeed. The 503 case has no limit, so every
// try fails.
TEST_F(PictureStages, AMainPictureThatFailsTwiceIsTriedAgainAndOneThatKeepsFailingIsNamed) {
  struct Case {
    std::string name;
    demo::Fault fault;
    bool stored;  // the third try gets the picture
  };
  const auto twice = [](demo::Fault fault) {
    fault.times = 2;
    return fault;
  };
  for (const Case& c : {Case{"server error", twice(demo::Fault::failing()), true},
                        Case{"reset", twice(demo::Fault::resetting()), true},
                        Case{"too many requests", twice(demo::Fault::busy(429, 1)), true},
                        Case{"unavailable every time", demo::Fault::busy(503, 1), false}}) {
    SCOPED_TRACE(c.name);
    ItemRecord record = itemPage("520000000005");
    const std::string path = "/img/ibank/fixture/bag-2.jpg";
    const std::string address = "https://" + market_->secureHost() + path;
    market_->setFault(path, c.fault);
    downloadMainPictures(record, context_);
    // Faults are cleared before the test fetches the same address itself for the expected bytes.
    market_->clearFaults();

    // The same count of three holds whether the third try succeeds or not, so the stage gives up
    // after three tries.
    EXPECT_EQ(market_->requestsTo(path).size(), 3u);
    const auto list = entries(pictureListText(record));
    if (c.stored) {
      ASSERT_EQ(list.size(), 5u);
      // Index 3 holds position 1 because the list is reversed: index 0 is position 4, index 1
      // position 3, index 2 position 2.
      EXPECT_EQ(list[3].second, ":1:1:");  // the second picture, in its place
      EXPECT_EQ(readFile(folder_ / (list[3].first + ".tbi")), picture(address));
      EXPECT_TRUE(record.missingMainPictures().empty());
    } else {
      // Neither an entry nor a file for it: the four stored ones take the positions 0 to 3.
      ASSERT_EQ(list.size(), 4u);
      for (std::size_t n = 0; n < list.size(); ++n) {
        EXPECT_EQ(list[n].second, ":1:" + std::to_string(3 - n) + ":");
        EXPECT_EQ(readFile(folder_ / (list[n].first + ".tbi")).empty(), false);
      }
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 4);
      EXPECT_EQ(record.missingMainPictures(), std::vector<std::string>{address});
      // A lost main picture is recorded and logged, but the item stays importable as long as some
      // main pictures were stored.
      EXPECT_TRUE(record.importable()) << record.failureReason;
      const auto lines = messages(*log_);
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          "  第：3/9  个宝贝 主图下载失败：" + address + "\r\n"),
                lines.end());
    }
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
}

// What could not be had leaves no file behind and no entry naming one; an item whose main
// pictures are all lost fails; a stop while a main picture downloads is nobody's failure.
TEST_F(PictureStages, LostPicturesLeaveNoFileAndAStopIsNoFailure) {
  // A stored file of zero bytes would count as a picture left behind by a failed download, so the
  // whole folder tree is scanned for one.
  const auto noEmptyFile = [&] {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      if (entry.is_regular_file() && entry.file_size() == 0) return false;
    }
    return true;
  };
  ItemRecord record = itemPage("520000000001");
  market_->setFault("/img/ibank/fixture/tee-red.jpg", demo::Fault::failing());
  downloadSalePropertyPictures(record, context_);
  // Only the other colour's entry remains, and the failed value's name appears nowhere in the list
  // text.
  EXPECT_EQ(entries(pictureListText(record)).size(), 1u);
  EXPECT_EQ(pictureListText(record).find("红色"), std::string::npos);
  EXPECT_TRUE(noEmptyFile());
  const std::string red = "https://" + market_->secureHost() + "/img/ibank/fixture/tee-red.jpg";
  const auto saleLines = messages(*log_);
  EXPECT_NE(std::find(saleLines.begin(), saleLines.end(),
                      "  第：3/9  个宝贝 销售属性图片下载失败：" + red + "\r\n"),
            saleLines.end());

  // This one fault path covers every tee picture, so all five main pictures fail. With none
  // stored, the item is no longer importable and its reason gives the total.
  market_->setFault("/img/ibank/fixture/tee-", demo::Fault::failing());
  record = itemPage("520000000001");
  downloadMainPictures(record, context_);
  EXPECT_EQ(pictureListText(record), "");
  EXPECT_EQ(record.missingMainPictures().size(), 5u);
  EXPECT_FALSE(record.importable());
  EXPECT_EQ(record.failureReason, "主图一张也没有存下（共 5 张）");
  EXPECT_TRUE(noEmptyFile());

  // Stopped while the first picture hangs: none is stored, and none is lost either.
  market_->clearFaults();
  market_->setFault("/img/ibank/fixture/tee-1.jpg", demo::Fault::hanging());
  record = itemPage("520000000001");
  RunGate gate;
  StageContext stopping = context_;
  stopping.gate = &gate;
  stopping.cancel = gate.cancelToken();
  // With one download at a time, the stage is held on the hanging first picture when the stop
  // arrives.
  setPictureDownloadsAtOnce(1);
  std::thread stage([&] { downloadMainPictures(record, stopping); });
  // The test waits up to 500 × 10 ms, five seconds, for the hanging request to reach the market
  // before stopping, so the stop lands during the download.
  for (int i = 0; i < 500 && market_->requestsTo("/img/ibank/fixture/tee-1.jpg").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  gate.stop();
  stage.join();
  market_->clearFaults();
  // A cancelled download is neither lost nor a failure: nothing is missing, there is no reason,
  // and no failure line is logged.
  EXPECT_TRUE(record.missingMainPictures().empty());
  EXPECT_TRUE(record.failureReason.empty()) << record.failureReason;
  for (const std::string& line : messages(*log_)) {
    EXPECT_EQ(line.find("主图下载失败"), std::string::npos) << line;
  }
  EXPECT_TRUE(noEmptyFile());
}

TEST_F(PictureStages, SalePropertyPicturesInPageOrderAndAPageWithoutPictures) {
  ItemRecord record = itemPage("520000000001");
  PictureEntry main;
  main.fileName = "main";
  // The entry already on the record stays first; the sale-property entries follow it in page
  // order, red then blue.
  record.pictures.push_back(main);
  downloadSalePropertyPictures(record, context_);
  const auto list = entries(pictureListText(record));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].second, ":2:0:红色");
  EXPECT_EQ(list[2].second, ":2:0:蓝色");
  const std::string fixture = "https://" + market_->secureHost() + "/img/ibank/fixture/";
  EXPECT_EQ(readFile(folder_ / (list[1].first + ".tbi")), picture(fixture + "tee-red.jpg"));
  // The blue picture arrives as a PNG but is still stored under ".tbi", byte for byte.
  EXPECT_EQ(readFile(folder_ / (list[2].first + ".tbi")), picture(fixture + "tee-blue.png"));
  for (const auto& request : market_->requestsTo("/img/ibank/fixture/tee-")) {
    EXPECT_EQ(profileOf(request), "Direct");
  }
  EXPECT_EQ(messages(*log_),
            (std::vector<std::string>{" 线程：2  正在下载 第：1/2  张 销售属性图片数据... \r\n",
                                      " 线程：2  正在下载 第：2/2  张 销售属性图片数据... \r\n",
                                      " 线程：2  下载完毕 第：3/9  个宝贝   销售属性图片数据！\r\n"}));

  // No matches: no entries, no files, the closing lines all the same.
  ItemRecord bare = itemPage("520000000011");
  // Item 520000000011 has no pictures at all. Both stages together still write three lines, and
  // the folder still holds only the two files from the first item.
  downloadSalePropertyPictures(bare, context_);
  downloadMainPictures(bare, context_);
  EXPECT_EQ(pictureListText(bare), "");
  EXPECT_EQ(messages(*log_).size(), 3u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 2);
}

TEST_F(PictureStages, PictureNamesOfOneItemNeverRepeat) {
  ItemRecord record;
  record.title = "纯棉T恤";
  record.offerId = "520000000001";
  std::set<std::string> names;
  // The same record gives 200 different names, so each call must advance the record's picture
  // clock.
  for (int i = 0; i < 200; ++i) names.insert(pictureNameFor(record));
  EXPECT_EQ(names.size(), 200u);

  // The name hashes the GBK bytes of the time, the title and the id.
  record.pictureClock = 4102444800000;  // ahead of the clock: the next name takes the next ms
  // With the clock set to 4102444800000, the next name uses 4102444800001. The hashed text is that
  // number, followed by the title's GBK bytes, then the offer id.
  EXPECT_EQ(pictureNameFor(record), md5Hex("4102444800001\xB4\xBF\xC3\xDE" "T\xD0\xF4" "520000000001"));
}

TEST(PictureFolders, CleanedTitleStaysOneFolderNameInsideThePictureFolder) {
  struct Case {
    std::string title;
    std::string cleaned;
  };
  // The cases show what is dropped: path separators, dots, colons, blanks, wildcard and reserved
  // characters, percent signs, quotes, control characters and line breaks. An empty title stays
  // empty.
  const Case cases[] = {
      {"手机壳/适用: iPhone 15? 全包*防摔", "手机壳适用iPhone15全包防摔"},
      {"..\\..\\etc/passwd", "etcpasswd"},
      {"a%b\t<c>|\"d\"", "abcd"},
      {"行1\r\n行2\x01", "行1行2"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanedTitle(c.title), c.cleaned) << c.title;

  // A title too long for a folder name is cut on a character boundary.
  std::string longTitle;
  // 120 × "长" is 360 UTF-8 bytes. The cut keeps at most 240 bytes, a multiple of three, so no
  // character is split, and the result is a prefix of the title.
  for (int i = 0; i < 120; ++i) longTitle += "长";
  const std::string cut = cleanedTitle(longTitle);
  EXPECT_LE(cut.size(), 240u);
  EXPECT_EQ(cut.size() % 3, 0u);
  EXPECT_EQ(cut, longTitle.substr(0, cut.size()));
}

TEST(PictureFolders, FileLinksAreAbsolute) {
  const auto file = std::filesystem::temp_directory_path() / "folder" / "a.jpg";
#ifdef _WIN32
  // On Windows the link has a third slash before the drive path; elsewhere the absolute path
  // already starts with one.
  EXPECT_EQ(fileLinkOf(file), "file:///" + pathText(file));
#else
  EXPECT_EQ(fileLinkOf(file), "file://" + pathText(file));
  // A relative path is resolved against the current directory before it becomes a link.
  EXPECT_EQ(fileLinkOf("relative/b.jpg"),
            "file://" + pathText(std::filesystem::current_path() / "relative" / "b.jpg"));
#endif
}

TEST_F(PictureStages, DescriptionInBothFormsAndWithout) {
  // First form: the script's escapes lose their backslash; the markup comes back as written.
  std::ifstream fixture(std::filesystem::path(DEMO_MARKET_FIXTURES) / "descriptions" / "520000000001.html",
                        std::ios::binary);
  std::string markup{std::istreambuf_iterator<char>(fixture), std::istreambuf_iterator<char>()};
  // The fixture is written across lines and carries a {{http}} placeholder; after removing the
  // newlines and putting the market host in its place, it equals what the stage stores.
  markup = ReplaceAll(ReplaceAll(markup, "\n", ""), "{{http}}", market_->host());
  ItemRecord first = itemPage("520000000001");
  fetchDescription(first, context_);
  EXPECT_EQ(first.description, markup);
  EXPECT_EQ(market_->requestsTo("/desc/").size(), 1u);
  EXPECT_EQ(messages(*log_), (std::vector<std::string>{"线程：2  开始获取 第：3/9  个宝贝   描述信息！\r\n",
                                                        "线程：2  成功获取 第：3/9  个宝贝   描述信息！\r\n"}));

  // Second form, fetched a second time: addresses without a scheme get "http:".
  ItemRecord second = itemPage("520000000004");
  fetchDescription(second, context_);
  // Two requests to the same script show that this form is fetched a second time.
  EXPECT_EQ(market_->requestsTo("/desc/520000000004.js").size(), 2u);
  EXPECT_NE(second.description.find("<img src=\"http://" + market_->host() + "/img/ibank/desc/soap-1.jpg\" />"),
            std::string::npos);
  EXPECT_NE(second.description.find("background=\"http://"), std::string::npos);
  // No attribute value may still start with a scheme-less "//" address.
  EXPECT_EQ(second.description.find("\"//"), std::string::npos);

  // An empty first form is fetched twice; a page without an address asks for nothing.
  ItemRecord empty = itemPage("520000000011");
  fetchDescription(empty, context_);
  EXPECT_EQ(empty.description, "");
  // The empty first form accounts for both requests.
  EXPECT_EQ(market_->requestsTo("/desc/").size(), 2u);
  ItemRecord none = itemPage("520000000009");
  fetchDescription(none, context_);
  EXPECT_EQ(none.description, "");
  EXPECT_TRUE(market_->requestsTo("/desc/").empty());
  // The log was reset by the last itemPage, so these two lines come from the page without an
  // address.
  EXPECT_EQ(messages(*log_).size(), 2u);
}

// Item 520000000006 names a picture of every kind that goes wrong and of every type.
class DescriptionPictures : public PictureStages {
 protected:
  std::string desc(const std::string& name) {
    return "http://" + market_->host() + "/img/ibank/desc/" + name;
  }
  // The stored file name is characters 8 to 23 of the MD5 hex of the plain http address, 16
  // characters in all.
  std::string shortHash(const std::string& name) { return md5Hex(desc(name)).substr(8, 16); }
  // The profiles the market saw for one address, in order.
  std::vector<std::string> profilesFor(const std::string& name) {
    std::vector<std::string> profiles;
    for (const auto& request : market_->requestsTo("/img/ibank/desc/" + name)) {
      profiles.push_back(profileOf(request));
    }
    return profiles;
  }
};

TEST_F(DescriptionPictures, BothPassesRetryStoreAndRewrite) {
  // Description pictures are only stored when this setting is on; otherwise the description keeps
  // its addresses.
  settings_.update([](Settings& s) { s.downloadDescriptionPictures = true; });
  ItemRecord record = itemPage("520000000006");
  fetchDescription(record, context_);
  const std::filesystem::path titleFolder = folder_ / pathFromUtf8(cleanedTitle(record.title));
  ASSERT_EQ(cleanedTitle(record.title), "实木相框7寸桌面摆台");

  using Profiles = std::vector<std::string>;
  // These lists give every request the market saw for an address, in order, over both passes.
  const Profiles unknownThenBad = {"Direct", "Guarded", "Fallback", "Guarded"};
  EXPECT_EQ(profilesFor("missing-frame-side.jpg"), unknownThenBad);
  EXPECT_EQ(profilesFor("empty-frame-back.jpg"), unknownThenBad);
  EXPECT_EQ(profilesFor("spacer.gif"), (Profiles{"Direct", "Fallback"}));
  EXPECT_EQ(profilesFor("frame-scan.tif"), (Profiles{"Direct", "Guarded"}));
  EXPECT_EQ(profilesFor("frame-phone.heic"), (Profiles{"Direct", "Guarded"}));
  // frame-front.jpg appears twice in the description, which is why it gets two Direct requests
  // while a single file holds it.
  EXPECT_EQ(profilesFor("frame-front.jpg"), (Profiles{"Direct", "Direct"}));
  // The background address is only ever fetched with the Fallback profile.
  EXPECT_EQ(profilesFor("frame-bg.jpg"), (Profiles{"Fallback"}));
  EXPECT_EQ(profilesFor("missing-frame-bg.jpg"),
            (Profiles{"Fallback", "Guarded", "Fallback", "Guarded"}));

  // Stored pictures: the short hash of the address and the type of the body.
  const std::map<std::string, std::string> stored = {
      {"frame-front.jpg", "jpg"},  {"frame-scan.tif", "tiff"},  {"frame-corner.tga", "tga"},
      {"frame-plan.bmp", "bmp"},   {"frame-logo.ico", "ico"},   {"frame-film.iff", "iff"},
      {"frame-turn.ani", "ani"},   {"frame-old.gif87", "gif"},  {"frame-shop.png", "png"},
      {"frame-phone.heic", "0000001866.JPG"}, {"frame-bg.jpg", "jpg"},
  };
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(titleFolder)) {
    files.insert(pathText(entry.path().filename()));
  }
  // The title folder holds exactly these eleven files, so failed pictures leave nothing behind.
  EXPECT_EQ(files.size(), stored.size());
  for (const auto& [name, type] : stored) {
    const std::filesystem::path file = titleFolder / (shortHash(name) + "." + type);
    EXPECT_EQ(readFile(file), picture(desc(name))) << name;
    // Each stored picture replaces its address inside a quoted attribute with the file link.
    EXPECT_NE(record.description.find("=\"" + fileLinkOf(file) + "\""), std::string::npos) << name;
    EXPECT_EQ(record.description.find(desc(name)), std::string::npos) << name;
  }
  // The same address twice: both occurrences point at the one file.
  const std::string front = fileLinkOf(titleFolder / (shortHash("frame-front.jpg") + ".jpg"));
  EXPECT_NE(record.description.find(front, record.description.find(front) + 1), std::string::npos);

  // Failed pictures lose their address, their tags stay; links are left to the end of the run.
  for (const std::string name : {"missing-frame-side.jpg", "spacer.gif", "empty-frame-back.jpg",
                                 "missing-frame-bg.jpg"}) {
    EXPECT_EQ(record.description.find(name), std::string::npos) << name;
  }
  // No address on that host and port is left in the description.
  EXPECT_EQ(record.description.find("127.0.0.1:1/"), std::string::npos);
  // A failed picture's tag stays with an empty src and keeps its other attributes.
  EXPECT_NE(record.description.find("<img src=\"\" alt=\"已下线\"/>"), std::string::npos);
  EXPECT_NE(record.description.find("<td background=\"\">包邮</td>"), std::string::npos);
  // Ordinary links are untouched at this stage.
  EXPECT_NE(record.description.find("<a href=\"http://" + market_->host() + "/page/offerlist.htm\""),
            std::string::npos);

  // Retry lines for every bad first download; the failure line in the background pass only.
  std::vector<std::string> retries;
  std::vector<std::string> failures;
  for (const std::string& line : messages(*log_)) {
    if (line.find("正在重新下载") != std::string::npos) retries.push_back(line);
    if (line.find("重新下载失败") != std::string::npos) failures.push_back(line);
  }
  // Five pictures need a retry, but only one retry fails in the background pass with the "已经删除图片"
  // line.
  EXPECT_EQ(retries.size(), 5u);  // side, spacer, back, gone; the missing background
  EXPECT_EQ(failures, std::vector<std::string>{
                          " 线程：2  第:3/9 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 2/2\r\n"});
  EXPECT_NE(std::find(retries.begin(), retries.end(),
                      " 线程：2  第:3/9 个宝贝 描述图片 字节集为0 正在重新下载 2/2\r\n"),
            retries.end());
}

TEST_F(DescriptionPictures, OverlappingDownloadsGiveWhatOneAfterTheOtherGives) {
  settings_.update([](Settings& s) { s.downloadDescriptionPictures = true; });
  struct Outcome {
    std::string description;
    std::string pictureList;
    std::multiset<std::pair<std::string, std::string>> files;  // relative path, bytes
    std::vector<std::string> lines;
  };
  enum class Early { No, Yes };
  int runs = 0;
  // Each run uses its own numbered folder and a context rebuilt for it. It then runs the stages in
  // the pipeline's order — sale properties, description, main pictures — so every run can be
  // compared with the serial one.
  const auto runWith = [&](int atOnce, Early early) {
    setPictureDownloadsAtOnce(atOnce);
    const auto folder = folder_ / std::to_string(++runs);
    std::filesystem::create_directories(folder);
    context_ = contextFor(folder);
    ItemRecord record = itemPage("520000000006");
    // Started where the item pipeline starts them, right after the detail page.
    std::optional<EarlyPictures> pictures;
    // Early pictures start right after the detail page, and the stages reach them through
    // context_.earlyPictures. The pointer is cleared before the optional that owns them goes out
    // of scope.
    if (early == Early::Yes) pictures.emplace(record, context_);
    context_.earlyPictures = pictures ? &*pictures : nullptr;
    downloadSalePropertyPictures(record, context_);
    fetchDescription(record, context_);
    downloadMainPictures(record, context_);
    context_.earlyPictures = nullptr;
    Outcome outcome;
    // Each run has a different folder, so the folder's link is replaced by a fixed word before
    // descriptions are compared.
    outcome.description = ReplaceAll(record.description, fileLinkOf(folder), "FOLDER");
    // Names carry the time; their place in the list and their files must agree.
    for (const auto& [name, rest] : entries(pictureListText(record))) outcome.pictureList += rest + "|";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) {
        std::string relative = pathText(std::filesystem::relative(entry.path(), folder));
        // A timed name is 32 hex characters plus ".tbi", 36 characters in all; substr(32) keeps
        // only ".tbi". Description pictures sit in the title subfolder, so their longer paths are
        // kept whole.
        if (relative.size() == 36) relative = relative.substr(32);  // a timed name: keep ".tbi"
        outcome.files.emplace(relative, readFile(entry.path()));
      }
    }
    outcome.lines = messages(*log_);
    return outcome;
  };
  const Outcome serial = runWith(1, Early::No);
  // Five sale-property and main pictures, plus eleven description pictures.
  EXPECT_EQ(serial.files.size(), 5u + 11u);  // sale-property and main pictures, description pictures
  const std::string start = " 线程：2  正在下载第:3/9 个宝贝 描述图片 3/15\r\n";
  const std::string retry = " 线程：2  第:3/9 个宝贝 描述图片 字节集为0 正在重新下载 3/15\r\n";
  const auto at = std::find(serial.lines.begin(), serial.lines.end(), start);
  ASSERT_NE(at, serial.lines.end());
  // In the serial run, picture 3 of 15 logs its retry line right after its start line. The
  // overlapped runs must repeat that order exactly.
  EXPECT_EQ(*std::next(at), retry);
  // The item's lines come in exactly the order of one download after the other.
  for (const auto& [atOnce, early] : {std::pair{4, Early::No}, std::pair{1, Early::Yes},
                                      std::pair{4, Early::Yes}}) {
    SCOPED_TRACE(std::to_string(atOnce) + (early == Early::Yes ? " early" : ""));
    const Outcome overlapped = runWith(atOnce, early);
    EXPECT_EQ(overlapped.description, serial.description);
    EXPECT_EQ(overlapped.pictureList, serial.pictureList);
    EXPECT_EQ(overlapped.files, serial.files);
    EXPECT_EQ(overlapped.lines, serial.lines);
  }
}

TEST_F(DescriptionPictures, ALongTitleStillStoresItsPicturesWhereTheDescriptionPoints) {
  ItemRecord record = itemPage("520000000001");
  record.title.clear();
  // 150 × "超长标题" is 1800 UTF-8 bytes, far beyond the folder-name limit, so cleanedTitle cuts it.
  for (int i = 0; i < 150; ++i) record.title += "超长标题";
  fetchDescription(record, context_);  // pictures are off: the description keeps its addresses
  ASSERT_NE(record.description.find("tee-front.jpg"), std::string::npos);
  // Localising afterwards must store the picture under the cut folder name and write that same
  // path into the description.
  localizeDescriptionPictures(record, context_);
  const std::filesystem::path file =
      folder_ / pathFromUtf8(cleanedTitle(record.title)) /
      (md5Hex("http://" + market_->host() + "/img/ibank/desc/tee-front.jpg").substr(8, 16) + ".jpg");
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_NE(record.description.find(fileLinkOf(file)), std::string::npos);
}

TEST_F(PictureStages, APackageCarriesDescriptionsAndPicturesWhereTheRowsSayTheyAre) {
  // With ReplaceLinks, links in the descriptions become the replacement link, while pictures
  // become file links into the package's picture folder.
  settings_.update([](Settings& s) {
    s.downloadDescriptionPictures = true;
    s.linkMode = LinkMode::ReplaceLinks;
    s.replacementLink = "http://my.shop/";
  });
  ItemList list;
  for (const std::string id : {"520000000001", "520000000006"}) list.appendRow("宝贝", "", "", id);
  const auto package = folder_ / "shop.csv";
  WindowlessFrontEnd frontEnd(pathText(package));
  GenerationController controller(list, settings_, frontEnd, log_.get(), home_);
  controller.startGeneration();
  // The run gets up to 60 seconds to go idle.
  ASSERT_TRUE(frontEnd.runUntilIdle(controller, std::chrono::seconds(60)));

  const auto rows = testing::ReadCsv(GbkToUtf8(readFile(package)));
  ASSERT_TRUE(rows.has_value());
  // Five rows: the two items follow three rows before them, which is why the loop starts at index
  // 3.
  ASSERT_EQ(rows->size(), 5u);
  for (std::size_t r = 3; r < rows->size(); ++r) {
    const auto& row = (*rows)[r];
    SCOPED_TRACE(row[36]);
    const std::string& description = row[20];
    // Pictures go into a folder named after the package file, "shop", next to shop.csv, with one
    // subfolder per cleaned title.
    EXPECT_NE(description.find("src=\"" + fileLinkOf(folder_ / "shop" / pathFromUtf8(cleanedTitle(row[0])))),
              std::string::npos);
    EXPECT_NE(description.find("href=\"http://my.shop/\""), std::string::npos);
    EXPECT_EQ(description.find("/img/ibank/desc/"), std::string::npos);
    // Every picture the row names lies in the picture folder.
    const auto list = entries(row[28]);
    EXPECT_GE(list.size(), 5u);
    for (const auto& [name, rest] : list) {
      EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "shop" / (name + ".tbi"))) << name;
    }
  }
  const auto lines = messages(*log_);
  // The link processing runs once for the whole run, not once per item.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  描述超链接处理完毕\r\n"), 1);
}

}  // namespace
}  // namespace kestrune
