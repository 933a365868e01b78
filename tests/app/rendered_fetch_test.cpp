#include "app/rendered_fetch.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include "app/browser_trust.h"
#include "cookie_bridge_fixture.h"
#include "base/encoding.h"
#include "base/operation_log.h"

namespace kestrune {
namespace {

using demo::Fault;
using testing::BrowserTest;

constexpr const char* kLockedMessage = "  线程：1  阿里锁定，请换账号登陆或换IP或稍后再试！\r\n";

class RenderedFetchTest : public BrowserTest {
 protected:
  RenderedFetchTest() : renderer(&host, &log, market->securityHost(), profile) { host.show(); }

  int lockedLines() const {
    int count = 0;
    for (const std::string& line : log.lines()) {
      if (line.size() > std::string(kLockedMessage).size() &&
          line.substr(line.size() - std::string(kLockedMessage).size()) == kLockedMessage) {
        ++count;
      }
    }
    return count;
  }

  QWidget host;
  MemoryLogSink log;
  RenderedFetch renderer;
};

TEST_F(RenderedFetchTest, AFastPageIsHeldThreeCyclesAndComesBackAsGbk) {
  const std::string page = url("/page/offerlist.htm?pageNum=1");
  const std::string html = GbkToUtf8(renderer.fetchRendered(page));
  EXPECT_EQ(renderer.lastCycles(), 3);
  EXPECT_EQ(html.rfind("<html", 0), 0u) << html.substr(0, 80);
  EXPECT_NE(html.find("全部商品"), std::string::npos) << html.substr(0, 400);
  EXPECT_EQ(lockedLines(), 0);
  EXPECT_EQ(renderer.view()->size(), QSize(16, 24));
  EXPECT_EQ(renderer.view()->parentWidget(), &host);
}

TEST_F(RenderedFetchTest, ReadingManyPagesKeepsOnePageAlive) {
  renderer.setStepMilliseconds(20);
  // A harvest reads its pages from a handler that the window's event loop called, so every wait
  // of the reading is a loop nested inside that one; the test reads the same way.
  QEventLoop windowLoop;
  QTimer::singleShot(0, &windowLoop, [&] {
    for (int number = 1; number <= 10; ++number) {
      const std::string html = GbkToUtf8(
          renderer.fetchRendered(url("/page/offerlist.htm?pageNum=" + std::to_string(number))));
      EXPECT_NE(html.find("全部商品"), std::string::npos) << number;
      // The page just read stays shown; every earlier one is gone already.
      EXPECT_EQ(renderer.findChildren<QWebEnginePage*>().size(), 1) << number;
    }
    windowLoop.quit();
  });
  windowLoop.exec();
}

TEST_F(RenderedFetchTest, TheSecurityCheckIsLoggedOncePerCycleAndItsPageReturned) {
  market->setSecurityCheck(true);
  const std::string html = GbkToUtf8(renderer.fetchRendered(url("/page/offerlist.htm")));
  EXPECT_NE(html.find("sec-check"), std::string::npos);
  EXPECT_GE(renderer.lastCycles(), 3);
  EXPECT_EQ(lockedLines(), renderer.lastCycles());
}

// The hidden browser accepts the program's own authority, as the request profiles do, and only
// that: without it the secure page never reaches the market from the browser.
TEST_F(RenderedFetchTest, TheBrowserTrustsTheProgramsAuthorityOnly) {
  renderer.setStepMilliseconds(20);
  const std::string page = market->secureBaseUrl() + "/page/offerlist.htm?pageNum=1";
  auto fromBrowser = [&] {
    int count = 0;
    for (const auto& request : market->requestsTo("/page/offerlist.htm")) {
      if (request.header("User-Agent").find("MSIE") == std::string::npos) ++count;
    }
    return count;
  };

  ASSERT_TRUE(setBrowserTrustedCaFile({}));
  renderer.fetchRendered(page);
  EXPECT_EQ(fromBrowser(), 0);

  ASSERT_TRUE(setBrowserTrustedCaFile(market->caFile()));
  const std::string html = GbkToUtf8(renderer.fetchRendered(page));
  EXPECT_GE(fromBrowser(), 1);
  EXPECT_EQ(html.rfind("<html", 0), 0u) << html.substr(0, 80);
  EXPECT_NE(html.find("全部商品"), std::string::npos);
  setBrowserTrustedCaFile({});
}

TEST_F(RenderedFetchTest, WithoutADocumentThePageComesFromFetchDirect) {
  renderer.setStepMilliseconds(20);  // sixteen cycles in a fraction of the time
  market->setFault("/page/offerlist.htm", Fault::hanging().once());
  const std::string html = GbkToUtf8(renderer.fetchRendered(url("/page/offerlist.htm")));
  EXPECT_EQ(renderer.lastCycles(), 16);
  EXPECT_NE(html.find("全部商品"), std::string::npos) << html.substr(0, 400);
  auto requests = market->requestsTo("/page/offerlist.htm");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].header("User-Agent").find("MSIE 9.0"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
