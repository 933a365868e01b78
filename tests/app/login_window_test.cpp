// The 登录 button with a real browser (Debian's chromium, headless where the tests have no
// display) on the demo market's sign-in page: the note and 完成, the sign-in read back into the
// cookie store when 完成 is pressed or the browser's window is closed, and a machine without a
// browser told which browsers serve.
#include "app/login_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "app/log_box.h"
#include "app/main_window.h"
#include "base/utf8_path.h"
#include "shell_fixture.h"
#include "support/browser_processes.h"
#include "tools/demo-market/market.h"
#include "web/browser_sign_in.h"
#include "web/endpoints.h"
#include "web/shared_cookie_store.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

class LoginWindowTest : public testing::ShellTest {
 protected:
  LoginWindowTest() {
    market.start();
    EXPECT_FALSE(market.writeEndpoints(home.path()));
    place = SignInPlace{home.path(), loadEndpoints(home.path()), window->logSink(), &dialogs,
                        BrowserWindow::Headless};
    setSharedCookieStore(store);
  }
  ~LoginWindowTest() override { setSharedCookieStore(nullptr); }

  // Presses 登录 and runs `whileOpen` on the sign-in window once it is shown; returns when the
  // sign-in has finished.
  void signIn(const std::function<void(LoginWindow&)>& whileOpen) {
    bindLoginButton(*window, place);
    QTimer::singleShot(0, [&] {
      testing::settleUntil([] { return dynamic_cast<LoginWindow*>(QApplication::activeModalWidget()) != nullptr; },
                           30000);
      auto* shown = dynamic_cast<LoginWindow*>(QApplication::activeModalWidget());
      ASSERT_NE(shown, nullptr);
      whileOpen(*shown);
    });
    window->loginButton()->click();
  }

  // Runs a script in the browser's first page; true when it gave true within 15 seconds.
  static bool inPage(LoginWindow& shown, const std::string& expression) {
    BrowserConnection& browser = shown.signIn()->connection();
    auto attached = browser.call("Target.attachToTarget",
                                 Json{{"targetId", shown.signIn()->firstPage()}, {"flatten", true}});
    if (!attached) return false;
    const std::string session = attached->value("sessionId", "");
    return testing::settleUntil(
        [&] {
          auto answer = browser.call("Runtime.evaluate",
                                     Json{{"expression", expression}, {"returnByValue", true}}, session);
          return answer && answer->value("result", Json::object()).value("value", Json()) == Json(true);
        },
        15000);
  }

  // The log once its queued lines have reached the box.
  QString log() const {
    testing::settle();
    return window->logBox()->toPlainText();
  }

  demo::DemoMarket market;
  SignInPlace place;
  std::shared_ptr<SharedCookieStore> store = std::make_shared<SharedCookieStore>();
};

TEST_F(LoginWindowTest, TheSignInComesBackWhenDoneIsPressed) {
  if (testing::noBrowserUnderWindows()) GTEST_SKIP() << "no browser on this machine";
  signIn([&](LoginWindow& shown) {
    EXPECT_EQ(shown.note()->text(), QStringLiteral("请在打开的浏览器窗口中登录，登录后关闭该窗口或点击 完成"));
    EXPECT_EQ(shown.doneButton()->text(), QStringLiteral("完成"));
    ASSERT_TRUE(inPage(shown, "document.readyState == 'complete' && !!document.forms[0]"));
    ASSERT_TRUE(inPage(shown, "document.forms[0].submit(), true"));
    ASSERT_TRUE(inPage(shown, "document.title == '登录成功'"));
    shown.doneButton()->click();
  });
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(log().contains(QStringLiteral("登录：从浏览器取回 3 个 Cookie，已登录"))) << log().toStdString();
  // The requests carry the sign-in, HTTP-only cookie included; the log never shows a value.
  const std::string cookies = store->cookieHeaderFor(market.baseUrl() + "/");
  EXPECT_NE(cookies.find("cookie2="), std::string::npos) << cookies;
  for (const StoredCookie& cookie : store->all()) {
    if (cookie.name == "cookie2") {
      EXPECT_FALSE(log().contains(QString::fromStdString(cookie.value)));
    }
  }
  EXPECT_TRUE(testing::noProcessNaming(pathText(home.path() / "browser-profile")));
}

TEST_F(LoginWindowTest, ClosingTheBrowserWindowBeforeSigningInEndsItToo) {
  if (testing::noBrowserUnderWindows()) GTEST_SKIP() << "no browser on this machine";
  signIn([&](LoginWindow& shown) {
    ASSERT_TRUE(shown.signIn()->connection().call("Target.closeTarget",
                                                  Json{{"targetId", shown.signIn()->firstPage()}}));
  });
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(log().contains(QStringLiteral("其中没有登录 Cookie"))) << log().toStdString();
  EXPECT_TRUE(testing::noProcessNaming(pathText(home.path() / "browser-profile")));
}

TEST_F(LoginWindowTest, WithoutABrowserItSaysWhichBrowsersServeAndGoesOn) {
  place.endpoints.browserPath = pathText(home.path() / "no-browser-here");
  EXPECT_FALSE(openLoginWindow(window.get(), place));
  ASSERT_EQ(dialogs.notices.size(), 1u);
  const std::string& said = dialogs.notices.front().text;
  for (const char* browser : {"Microsoft Edge", "Google Chrome", "Chromium", "采集照常进行"}) {
    EXPECT_NE(said.find(browser), std::string::npos) << said;
  }
  EXPECT_TRUE(log().contains(QStringLiteral("没有找到可用的浏览器")));
}

}  // namespace
}  // namespace kestrune
