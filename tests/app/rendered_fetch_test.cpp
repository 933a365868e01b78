// The window's reader of listing pages over the user's browser (headless Debian chromium): the
// window stays live while it waits, the security check is offered once a reading in a question,
// and without a browser the log says so once and the pages come as the server sends them.
#include "app/rendered_fetch.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTimer>

#include "app/log_box.h"
#include "app/main_window.h"
#include "base/encoding.h"
#include "base/utf8_path.h"
#include "items/listing.h"
#include "shell_fixture.h"
#include "support/browser_processes.h"
#include "tools/demo-market/market.h"
#include "web/endpoints.h"

namespace kestrune {
namespace {

class RenderedFetchTest : public testing::ShellTest {
 protected:
  RenderedFetchTest() {
    market.start();
    EXPECT_FALSE(market.writeEndpoints(home.path()));
    place = SignInPlace{home.path(), loadEndpoints(home.path()), window->logSink(), &dialogs,
                        BrowserWindow::Headless};
  }
  std::string url(const std::string& target) const { return market.baseUrl() + target; }
  int logged(const QString& text) const { return window->logBox()->toPlainText().count(text); }

  demo::DemoMarket market;
  SignInPlace place;
};

TEST_F(RenderedFetchTest, PagesAreReadWhileTheWindowStaysLiveAndTheBrowserGoesWhenIdle) {
  if (testing::noBrowserUnderWindows()) GTEST_SKIP() << "no browser on this machine";
  RenderedFetch renderer(window.get(), place);
  renderer.setIdleMilliseconds(200);
  int ticks = 0;
  QTimer ticking;
  QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
  ticking.start(50);
  const std::string html = GbkToUtf8(renderer.fetchRendered(url("/page/offerlist_scripted-newtmall-2.htm?&pageNum=1")));
  EXPECT_EQ(ReadListingPage(html).rows.size(), 20u);
  EXPECT_GT(ticks, 20);  // about three seconds of waiting, with the window's timers running
  EXPECT_TRUE(testing::settleUntil([&] { return renderer.renderer().browser() == nullptr; }, 5000));
  EXPECT_TRUE(testing::noProcessNaming(pathText(home.path() / "browser-profile")));
}

TEST_F(RenderedFetchTest, TheSecurityCheckIsLoggedAndOfferedOnceAReading) {
  if (testing::noBrowserUnderWindows()) GTEST_SKIP() << "no browser on this machine";
  market.setSecurityCheck(true);
  dialogs.answer = false;
  RenderedFetch renderer(window.get(), place);
  renderer.setStepMilliseconds(40);
  for (int page = 1; page <= 2; ++page) {
    renderer.fetchRendered(url("/page/offerlist.htm?&pageNum=" + std::to_string(page)));
  }
  testing::settle();
  EXPECT_GE(logged(QStringLiteral("阿里锁定，请换账号登录或换IP或稍后再试！")), 4);
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_NE(dialogs.notices.front().text.find("安全验证"), std::string::npos);
}

TEST_F(RenderedFetchTest, WithoutABrowserTheLogSaysSoOnceAndPagesComeAsSent) {
  place.endpoints.browserPath = pathText(home.path() / "no-browser-here");
  RenderedFetch renderer(window.get(), place);
  for (int page = 1; page <= 2; ++page) {
    const std::string html = GbkToUtf8(renderer.fetchRendered(url("/page/offerlist.htm?&pageNum=" + std::to_string(page))));
    EXPECT_FALSE(ReadListingPage(html).rows.empty());
  }
  testing::settle();
  EXPECT_EQ(logged(QStringLiteral("没有找到可用的浏览器")), 1);
  EXPECT_TRUE(dialogs.notices.empty());
}

}  // namespace
}  // namespace kestrune
