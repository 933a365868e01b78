// Listing pages read through a real headless browser (Debian's chromium) from the demo market: a
// page whose rows only a script fills, the security check, a page that never finishes loading,
// and a machine without a browser. No browser process is left after a reading.
#include "items/browser_page_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/encoding.h"
#include "base/operation_log.h"
#include "base/utf8_path.h"
#include "items/listing.h"
#include "support/browser_processes.h"
#include "tools/demo-market/market.h"
#include "web/endpoints.h"
#include "web/fetch.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kLockedMessage = "  线程：1  阿里锁定，请换账号登录或换IP或稍后再试！\r\n";

struct RecordedEvents : BrowserPageEvents {
  std::vector<BrowserFault> unavailable;
  std::vector<BrowserFault> faults;
  std::vector<std::string> securityChecks;
  bool passCheck = false;
  demo::DemoMarket* market = nullptr;

  void browserUnavailable(const BrowserFault& fault) override { unavailable.push_back(fault); }
  void pageFault(const std::string&, const BrowserFault& fault) override { faults.push_back(fault); }
  bool securityCheckMet(const std::string& url) override {
    securityChecks.push_back(url);
    // The person passes the check in the visible browser; the market lets the page through.
    if (passCheck) market->setSecurityCheck(false);
    return passCheck;
  }
};

class BrowserPageRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("kestrune-pages-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(home);
    market.start();
    ASSERT_FALSE(market.writeEndpoints(home));
    endpoints = loadEndpoints(home);
    events.market = &market;
    auto found = browserSetupFor(home, endpoints);
#ifdef _WIN32
    if (!found) GTEST_SKIP() << "no browser on this machine";
#endif
    ASSERT_TRUE(found) << found.error().detail << " (scripts/install-deps.sh installs chromium)";
    setup = *found;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  int lockedLines() const {
    int count = 0;
    for (const std::string& line : log.lines()) {
      if (line.ends_with(kLockedMessage)) ++count;
    }
    return count;
  }
  std::string url(const std::string& target) const { return market.baseUrl() + target; }

  fs::path home;
  demo::DemoMarket market;
  Endpoints endpoints;
  BrowserSetup setup;
  MemoryLogSink log;
  RecordedEvents events;
};

TEST_F(BrowserPageRendererTest, AListingFilledByScriptIsReadWithItsRows) {
  const std::string page = url("/page/offerlist_scripted-newtmall-2.htm?&pageNum=1");
  // As the server sends it, the page holds no row.
  FetchOptions direct;
  direct.url = page;
  EXPECT_TRUE(ReadListingPage(GbkToUtf8(FetchDirect(direct).body)).rows.empty());

  BrowserPageRenderer renderer(setup, endpoints.sourceSecurityHost, &log, &events);
  const std::string html = GbkToUtf8(renderer.fetchRendered(page));
  EXPECT_EQ(renderer.lastCycles(), 3);
  const ListingPageItems items = ReadListingPage(html);
  ASSERT_EQ(items.rows.size(), 20u) << html.substr(0, 2000);
  EXPECT_EQ(items.rows.front().id, "520000000001");
  EXPECT_FALSE(items.rows.front().price.empty());
  EXPECT_EQ(lockedLines(), 0);
  EXPECT_TRUE(events.faults.empty());

  // The same browser reads the next page, and goes with the renderer.
  ASSERT_NE(renderer.browser(), nullptr);
  const auto browser = renderer.browser()->processId();
  EXPECT_EQ(ReadListingPage(GbkToUtf8(renderer.fetchRendered(url("/page/offerlist_scripted-newtmall-2.htm?&pageNum=2")))).rows.size(), 20u);
  EXPECT_EQ(renderer.browser()->processId(), browser);
  renderer.release();
  EXPECT_TRUE(testing::noProcessNaming(pathText(setup.pagesProfile())));
}

TEST_F(BrowserPageRendererTest, TheSecurityCheckIsRecognisedAndOfferedOnce) {
  market.setSecurityCheck(true);
  BrowserPageRenderer renderer(setup, endpoints.sourceSecurityHost, &log, &events);
  renderer.setStepMilliseconds(50);
  const std::string html = GbkToUtf8(renderer.fetchRendered(url("/page/offerlist.htm?&pageNum=1")));
  EXPECT_NE(html.find("sec-check"), std::string::npos);
  EXPECT_GE(lockedLines(), 2);
  ASSERT_EQ(events.securityChecks.size(), 1u);
  // Declined once, it is not offered again for the rest of the reading.
  renderer.fetchRendered(url("/page/offerlist.htm?&pageNum=2"));
  EXPECT_EQ(events.securityChecks.size(), 1u);

  // Passed in the visible browser, the page is read again and comes with its rows.
  renderer.release();
  events.passCheck = true;
  const std::string passed = GbkToUtf8(renderer.fetchRendered(url("/page/offerlist.htm?&pageNum=1")));
  EXPECT_EQ(events.securityChecks.size(), 2u);
  EXPECT_FALSE(ReadListingPage(passed).rows.empty()) << passed.substr(0, 400);
}

TEST_F(BrowserPageRendererTest, APageThatNeverFinishesEndsAfterSixteenCyclesWithItsReason) {
  BrowserPageRenderer renderer(setup, endpoints.sourceSecurityHost, &log, &events);
  renderer.setStepMilliseconds(20);
  market.setFault("/page/offerlist.htm", demo::Fault::hanging().once());
  const auto started = Clock::now();
  const std::string html = GbkToUtf8(renderer.fetchRendered(url("/page/offerlist.htm?&pageNum=1")));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 30);
  EXPECT_EQ(renderer.lastCycles(), 16);
  ASSERT_EQ(events.faults.size(), 1u);
  EXPECT_EQ(events.faults.front().kind, BrowserFaultKind::PageNotLoaded);
  // Without a document of the page it comes from FetchDirect, as before.
  EXPECT_FALSE(ReadListingPage(html).rows.empty());
}

TEST_F(BrowserPageRendererTest, WithoutABrowserPagesComeAsTheServerSendsThem) {
  BrowserPageRenderer renderer(std::unexpected(BrowserFault{BrowserFaultKind::NotFound, "none"}),
                               endpoints.sourceSecurityHost, &log, &events);
  for (int page = 1; page <= 2; ++page) {
    const std::string html = GbkToUtf8(renderer.fetchRendered(url("/page/offerlist.htm?&pageNum=" + std::to_string(page))));
    EXPECT_FALSE(ReadListingPage(html).rows.empty());
  }
  // Said once, not for every page.
  EXPECT_EQ(events.unavailable.size(), 1u);
}

}  // namespace
}  // namespace kestrune
