/*
 * Turns browser faults into text for the user and runs the browser sign-in. openLoginWindow
 * prepares the browser and opens a BrowserSignIn on the page, reporting any fault to the log and,
 * when dialogs are given, in a message box; on success it runs LoginWindow modally. The window
 * polls every 200 ms whether the browser is still open and accepts once it is not; 完成 accepts too.
 * done and the destructor both call finishSignIn, which takes signIn_ once, copies the browser's
 * cookies into the shared store and logs how many came back.
 */
#include "app/login_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "app/widget_dialogs.h"
#include "base/operation_log.h"
#include "base/user_dialogs.h"
#include "web/browser_sign_in.h"
#include "web/shared_cookie_store.h"

namespace kestrune {

namespace {

// How often the window looks whether the user has closed the browser.
constexpr int kWatchMilliseconds = 200;

}  // namespace

// Each kind gets its own sentence with the fault's detail in %1; the return after the switch gives
// the bare detail for a kind the switch does not name.
QString browserFaultText(const BrowserFault& fault) {
  const QString detail = toQt(fault.detail);
  switch (fault.kind) {
    case BrowserFaultKind::NotFound:
      return QStringLiteral(
                 "没有找到可用的浏览器：登录和读取店铺列表要用 Microsoft Edge、Google Chrome 或 "
                 "Chromium（Windows 10/11 自带 Edge，也可到 microsoft.com/edge 或 google.cn/chrome "
                 "下载），本次不登录，采集照常进行（%1）")
          .arg(detail);
    case BrowserFaultKind::StartFailed:
      return QStringLiteral("浏览器无法启动（%1）").arg(detail);
    case BrowserFaultKind::EndedAtOnce:
      return QStringLiteral("浏览器一启动就退出了（%1）").arg(detail);
    case BrowserFaultKind::NoAnswer:
      return QStringLiteral("浏览器没有响应（%1）").arg(detail);
    case BrowserFaultKind::Ended:
      return QStringLiteral("浏览器中途退出了（%1）").arg(detail);
    case BrowserFaultKind::Refused:
      return QStringLiteral("浏览器拒绝了请求（%1）").arg(detail);
    case BrowserFaultKind::PageNotLoaded:
      return QStringLiteral("页面没有加载完成（%1）").arg(detail);
  }
  return detail;
}

LoginWindow::LoginWindow(std::unique_ptr<BrowserSignIn> signIn, std::shared_ptr<LogSink> log,
                         QWidget* parent)
    : QDialog(parent), signIn_(std::move(signIn)), log_(std::move(log)) {
  setWindowTitle(QStringLiteral("登录"));
  note_ = new QLabel(QStringLiteral("请在打开的浏览器窗口中登录，登录后关闭该窗口或点击 完成"), this);
  note_->setWordWrap(true);
  done_ = new QPushButton(QStringLiteral("完成"), this);
  done_->setObjectName(QStringLiteral("signInDone"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(done_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note_);
  layout->addLayout(buttons);
  setMinimumWidth(420);
  // Beside the browser window, which takes the screen's middle, and above it.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  move(50, 50);
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  watch_.setInterval(kWatchMilliseconds);
  connect(&watch_, &QTimer::timeout, this, [this] {
    // A zero wait makes this a poll that never blocks the window's thread.
    if (signIn_ && !signIn_->stillOpen(std::chrono::milliseconds(0))) accept();
  });
  watch_.start();
}

LoginWindow::~LoginWindow() { finishSignIn(); }

void LoginWindow::done(int result) {
  finishSignIn();
  QDialog::done(result);
}

void LoginWindow::finishSignIn() {
  watch_.stop();
  if (!signIn_) return;
  // Moved out before finishing, so the second call, from done and then from the destructor, finds
  // signIn_ empty and returns at once.
  std::unique_ptr<BrowserSignIn> signIn = std::move(signIn_);
  auto transfer = signIn->finish(*sharedCookieStore());
  // On failure transfer_ stays empty and the window still closes; only the log tells what went
  // wrong.
  if (!transfer) {
    appendLogLine(log_.get(), "  登录：没有取回浏览器的 Cookie，" + fromQt(browserFaultText(transfer.error())) + "\r\n");
    return;
  }
  transfer_ = *transfer;
  // Whether the sign-in came back, never a cookie's value.
  appendLogLine(log_.get(), "  登录：从浏览器取回 " + std::to_string(transfer->cookies) + " 个 Cookie，" +
                                (transfer->signInCookie ? std::string("已登录")
                                                        : std::string("其中没有登录 Cookie（没有登录？）")) +
                                "\r\n");
}

bool openLoginWindow(QWidget* parent, const SignInPlace& place, const std::string& url) {
  // Each fault always goes to the log, and to a message box only when the place carries dialogs.
  auto say = [&](const BrowserFault& fault) {
    const QString text = browserFaultText(fault);
    appendLogLine(place.log.get(), "  " + fromQt(text) + "\r\n");
    if (place.dialogs) place.dialogs->message(fromQt(text), "提示");
  };
  auto setup = browserSetupFor(place.home, place.endpoints);
  if (!setup) {
    say(setup.error());
    return false;
  }
  // The wait cursor covers the browser start-up while open runs, and is restored before either
  // outcome is handled.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto signIn = BrowserSignIn::open(*setup, url.empty() ? place.endpoints.sourceLoginUrl : url,
                                    place.browserWindow);
  QApplication::restoreOverrideCursor();
  if (!signIn) {
    say(signIn.error());
    return false;
  }
  LoginWindow window(std::move(*signIn), place.log, parent);
  window.setModal(true);
  // Returns true once the window closes, whether or not any cookies came back.
  window.exec();
  return true;
}

void bindLoginButton(MainWindow& window, const SignInPlace& place) {
  QObject::connect(&window, &MainWindow::loginRequested, &window,
                   [&window, place] {
                     // The place is copied into the lambda; the dialogs are taken from the window
                     // at each click.
                     SignInPlace here = place;
                     here.dialogs = &window.dialogs();
                     openLoginWindow(&window, here);
                   });
}

}  // namespace kestrune
