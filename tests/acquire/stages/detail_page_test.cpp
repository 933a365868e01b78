#include "acquire/stages/detail_page.h"

#include "acquire/detail_browser.h"
#include "web/browser_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "base/operation_log.h"
#include "base/utf8_path.h"
#include "package/business_package.h"
#include "package/taobao_package.h"
#include "support/market_stage_fixture.h"
#include "support/page_offer.h"

namespace kestrune {
namespace {

std::string pageWithTitle(const std::string& title) {
  return "<meta name=\"description\" content=\"批发。这是" + title +
         "的详细页面。颜色:红色。我们还为您精选了\">";
}

TEST(TitleFromPage, DecodesEntitiesInOrder) {
  struct Case {
    std::string title;
    std::string expected;
  };
  const Case cases[] = {
      {"纯棉T恤", "纯棉T恤"},
      // A double-encoded ampersand becomes one space.
      {"A&amp;amp;B", "A B"},
      {"A&amp;B", "A B"},
      {"&apos;&lt;&gt;&middot;&rsquo;&mdash;&lsquo;&deg;", "'<>·’—‘°"},
      // The title is plain text: the entity is one quote, a literal quote stays one quote.
      {"&quot;新款&quot; 8\" 屏", "\"新款\" 8\" 屏"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readClassicPage(pageWithTitle(c.title)).title, c.expected) << c.title;
  }
}

TEST(TitleFromPage, EmptyWithoutTheMarkers) {
  EXPECT_EQ(readClassicPage("").title, "");
  EXPECT_EQ(readClassicPage("<title>纯棉T恤</title> 这是纯棉T恤的详细页面。").title, "");
  EXPECT_EQ(readClassicPage("。这是纯棉T恤的详细").title, "");
}

TEST(AttributeText, SplitsPairsAndValues) {
  struct Case {
    std::string summary;
    std::string sourceText;
    std::string pairs;
  };
  const Case cases[] = {
      {"颜色:红色,蓝色，尺码:XL", "颜色:红色,蓝色，尺码:XL，", "颜色:红色;颜色:蓝色;尺码:XL;"},
      // ';' inside a value may not end a pair.
      {"材质:棉;麻", "材质:棉；麻，", "材质:棉；麻;"},
      {"品牌:A&amp;B", "品牌:A&amp；B，", "品牌:A&B;"},
      {"货号:8:12", "货号:8:12，", "货号:8:12;"},
      {"", "，", ""},
  };
  for (const Case& c : cases) {
    ItemRecord record;
    testing::setPage(record, "。这是T恤的详细页面。" + c.summary + "。我们还为您精选了");
    readAttributeText(record);
    EXPECT_EQ(record.attributeSourceText, c.sourceText) << c.summary;
    EXPECT_EQ(record.attributeText, c.pairs) << c.summary;
  }
}

TEST(AttributeText, PageWithoutSummaryGivesNoPairs) {
  ItemRecord record;
  testing::setPage(record, "<html>没有属性</html>");
  readAttributeText(record);
  EXPECT_EQ(record.attributeSourceText, "，");
  EXPECT_EQ(record.attributeText, "");
}

TEST(BasicFacts, CategoryAndLocation) {
  ItemRecord record;
  testing::setPage(record,
                   "var iDetailConfig = {'catid':'1031910','refPrice':'9.90'};\n"
                   "<a href=\"/search?province=浙江;city=杭州\">浙江 杭州</a>");
  readSourceCategoryId(record);
  readLocation(record);
  EXPECT_EQ(record.sourceCategoryId, "1031910");
  EXPECT_EQ(record.province, "浙江");
  EXPECT_EQ(record.city, "杭州");

  ItemRecord bare;
  testing::setPage(bare, "<html></html>");
  readSourceCategoryId(bare);
  readLocation(bare);
  EXPECT_EQ(bare.sourceCategoryId, "");
  EXPECT_EQ(bare.province, "");
  EXPECT_EQ(bare.city, "");
}

std::string fixtureText(const std::filesystem::path& file) {
  std::ifstream in(std::filesystem::path(KESTRUNE_TEST_FIXTURES) / file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A page that gave no title is told apart by what it holds: a page of a known layout whose data
// cannot be read (here one made apart from the demo market, cut off), the security check in its
// forms, the sign-in wall, and a page of a known layout that holds no item (taken down).
TEST(UnreadPage, EachKindByWhatItHolds) {
  const std::string current = fixtureText("conformance/pages/640000050000/current.html");
  const std::pair<std::string, UnreadPage> cases[] = {
      {current.substr(0, current.find("\"tradeModel\"")), UnreadPage::UnknownLayout},
      {R"(<script>window.__INIT_DATA={"globalData":{"tempModel":{}}}</script>)", UnreadPage::TakenDown},
      {"<html><head><title>验证码拦截</title></head></html>", UnreadPage::SecurityCheck},
      {R"(<script>location.href="https://h/_____tmd_____/punish?x5secdata=xx"</script>)", UnreadPage::SecurityCheck},
      {R"(<script>window._config_={"action":"captcha","url":"/x"}</script>)", UnreadPage::SecurityCheck},
      {R"(<div id="nc_1_wrapper"></div>)", UnreadPage::SecurityCheck},
      {R"(<div class="baxia-dialog"></div> iDetailData)", UnreadPage::SecurityCheck},
      {R"(<form action="https://login.1688.com/member/signin.htm">)", UnreadPage::SignInWall},
      {R"(<a href="https://login.taobao.com/member/login.jhtml">)", UnreadPage::SignInWall},
      {R"(var iDetailData = {offer_id:"1","status":"offline"};)", UnreadPage::TakenDown},
      {R"(<script>window._config_={"action":"other"}</script>)", UnreadPage::UnknownLayout},
      {"<html><body>502</body></html>", UnreadPage::UnknownLayout},
  };
  for (const auto& [page, kind] : cases) {
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(unreadPageKind(page), kind) << page.substr(0, 200);
  }
}

// The home keeps the newest unreadable pages, each cut to its size; a list id that is no number
// names no file of its own.
TEST(UnreadPage, TheNewestPagesAreKeptEachBounded) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "kestrune-unread-pages-test";
  std::filesystem::remove_all(home);
  const auto big = keepUnreadPage(home, "1", std::string(LargestUnreadPageKept + 10, 'x'));
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(*big, home / "unread-pages" / "1.html");
  EXPECT_EQ(std::filesystem::file_size(*big), LargestUnreadPageKept);
  // Older by a minute each, the first the oldest.
  const auto minuteAgo = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(60);
  std::filesystem::last_write_time(*big, minuteAgo);
  for (int n = 2; n <= static_cast<int>(MostUnreadPagesKept) + 1; ++n) {
    const auto kept = keepUnreadPage(home, std::to_string(n), "page " + std::to_string(n));
    ASSERT_TRUE(kept) << kept.error();
    std::filesystem::last_write_time(*kept, minuteAgo + std::chrono::minutes(n));
  }
  const auto odd = keepUnreadPage(home, "../1", "odd");
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(*odd, home / "unread-pages" / "offer.html");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home / "unread-pages")) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names.size(), MostUnreadPagesKept);
  EXPECT_FALSE(names.contains("1.html"));
  EXPECT_FALSE(names.contains("2.html"));
  EXPECT_TRUE(names.contains("offer.html"));
  EXPECT_TRUE(names.contains(std::to_string(MostUnreadPagesKept + 1) + ".html"));
  std::filesystem::remove_all(home);
}

using DetailPageTest = testing::MarketStageTest;

// An item whose page no reader here can read (here a page of the current layout cut off inside
// its data object) fails saying so, and its page is kept for a report; a sign-in wall says to
// sign in. Neither says the item has no title.
TEST_F(DetailPageTest, PagesNoReaderKnowsFailWithTheirOwnWords) {
  const std::string whole = fixtureText("conformance/pages/640000050000/current.html");
  ASSERT_FALSE(whole.empty());
  const std::string current = whole.substr(0, whole.find("\"tradeModel\""));
  market_.addRoute("GET", "/offer/640000050000.html", [&](const demo::MarketRequest&) {
    return demo::MarketResponse::bytes(current, "text/html; charset=utf-8");
  });
  market_.addRoute("GET", "/offer/640000050001.html", [&](const demo::MarketRequest&) {
    return demo::MarketResponse::gbkPage(R"(<form action="https://login.1688.com/member/signin.htm"></form>)");
  });
  MemoryLogSink log;
  context_.logSink = &log;
  ItemRecord record;
  record.itemNumber = 1;
  record.offerId = "640000050000";
  readDetailPage(record, context_);
  EXPECT_EQ(record.failureReason, "页面格式无法识别");
  const std::filesystem::path kept = context_.home / "unread-pages" / "640000050000.html";
  ASSERT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(std::filesystem::file_size(kept), current.size());
  EXPECT_TRUE(std::ranges::any_of(log.lines(), [&](const std::string& line) {
    return line.find("页面格式无法识别，页面已存为 " + pathText(kept)) != std::string::npos;
  }));

  ItemRecord walled;
  walled.itemNumber = 2;
  walled.offerId = "640000050001";
  readDetailPage(walled, context_);
  EXPECT_TRUE(walled.failureReason.starts_with("需要登录")) << walled.failureReason;
}

TEST_F(DetailPageTest, ZeroBytesOfThePageReachNeitherPackage) {
  const std::string title = std::string("纯棉") + '\0' + "T恤";
  market_.addRoute("GET", "/offer/520000000077.html", [&](const demo::MarketRequest&) {
    return demo::MarketResponse::gbkPage(pageWithTitle(title) + "catid':'1031910'");
  });
  ItemRecord record;
  record.itemNumber = 1;
  record.offerId = "520000000077";
  readDetailPage(record, context_);
  EXPECT_EQ(record.title, "纯棉T恤");
  EXPECT_EQ(record.pageText.find('\0'), std::string::npos);
  EXPECT_EQ(buildTaobaoRow(record).find('\0'), std::string::npos);
  EXPECT_EQ(buildBusinessRow(record).find('\0'), std::string::npos);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

using DetailPageBrowserTest = testing::MarketStageTest;

// The marketplace turns the plain request away with its security check and lets a browser by:
// the page is read through the browser and its offer taken as any other's. Set to never, the
// plain answer stands and says what it was; behind the check in the browser too, the front end is
// asked once a run.
TEST_F(DetailPageBrowserTest, PagesTurnedAwayAreReadThroughTheBrowser) {
  const auto found = browserSetupFor(home_, endpoints_);
#ifdef _WIN32
  if (!found) GTEST_SKIP() << "no browser on this machine";
#endif
  ASSERT_TRUE(found) << found.error().detail << " (scripts/install-deps.sh installs chromium)";
  const std::string current = fixtureText("conformance/pages/640000050001/current.html");
  ASSERT_FALSE(current.empty());
  const std::string check = "<html><head><title>验证码拦截</title></head><body><div id=\"nc_1_wrapper\"></div></body></html>";
  bool letBrowsers = true;
  market_.addRoute("GET", "/offer/640000050001.html", [&](const demo::MarketRequest& request) {
    if (letBrowsers && request.header("User-Agent").find("Chrome") != std::string::npos) {
      return demo::MarketResponse::bytes(current, "text/html; charset=utf-8");
    }
    return demo::MarketResponse::bytes(check, "text/html; charset=utf-8");
  });
  int offers = 0;
  DetailPageBrowser browser(home_, endpoints_, &log_, [&](const std::string&) {
    ++offers;
    return false;
  });
  context_.detailBrowser = &browser;

  ItemRecord record;
  record.itemNumber = 1;
  record.offerId = "640000050001";
  readDetailPage(record, context_);
  EXPECT_EQ(record.title, "随机连衣裙0001号") << record.failureReason;
  EXPECT_EQ(record.offer.layout, PageLayout::Current);
  EXPECT_EQ(record.offer.skus.size(), 8u);

  endpoints_.detailPages = DetailPagesThroughBrowser::Never;
  ItemRecord plain;
  plain.itemNumber = 2;
  plain.offerId = "640000050001";
  readDetailPage(plain, context_);
  EXPECT_TRUE(plain.failureReason.starts_with("被安全验证拦截")) << plain.failureReason;

  endpoints_.detailPages = DetailPagesThroughBrowser::Auto;
  letBrowsers = false;
  for (int item = 3; item <= 4; ++item) {
    ItemRecord blocked;
    blocked.itemNumber = item;
    blocked.offerId = "640000050001";
    readDetailPage(blocked, context_);
    EXPECT_TRUE(blocked.failureReason.starts_with("被安全验证拦截")) << blocked.failureReason;
  }
  EXPECT_EQ(offers, 1);
}

}  // namespace
}  // namespace kestrune
