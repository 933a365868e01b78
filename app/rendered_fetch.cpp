/*
 * Wraps a BrowserPageRenderer so listing pages are read through it, and releases its browser once
 * no reading has come for the idle interval. It also answers the renderer's events: faults go to
 * the operation log, pauses run a local event loop so the window keeps responding, and a security
 * check becomes a yes/no question followed by the login window.
 */
#include "app/rendered_fetch.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>

#include "app/widget_dialogs.h"
#include "base/operation_log.h"
#include "base/user_dialogs.h"

namespace kestrune {

namespace {

// A listing is read page after page, and its first page is read before the page range is asked
// for; between two readings the browser need not stay.
constexpr int kIdleMilliseconds = 15000;

}  // namespace

RenderedFetch::RenderedFetch(QWidget* host, SignInPlace place)
    : QObject(host), host_(host), place_(std::move(place)),
      renderer_(browserSetupFor(place_.home, place_.endpoints), place_.endpoints.sourceSecurityHost,
                place_.log.get(), this) {
  // Single-shot, so release runs once, one interval after the last reading ends.
  idle_.setSingleShot(true);
  idle_.setInterval(kIdleMilliseconds);
  connect(&idle_, &QTimer::timeout, this, [this] { renderer_.release(); });
}

std::string RenderedFetch::fetchRendered(const std::string& url) {
  // Stopped so the browser cannot be released in the middle of a page, and restarted so the
  // countdown starts from the end of the reading.
  idle_.stop();
  std::string page = renderer_.fetchRendered(url);
  idle_.start();
  return page;
}

void RenderedFetch::pause(std::chrono::milliseconds duration) {
  QApplication::processEvents();
  // A nested event loop instead of a sleep lets the window repaint and take input during the
  // pause; the timer belongs to the loop and quits it.
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(duration.count()), &loop, &QEventLoop::quit);
  loop.exec();
  QApplication::processEvents();
}

void RenderedFetch::browserUnavailable(const BrowserFault& fault) {
  appendLogLine(place_.log.get(), "  线程：1  " + fromQt(browserFaultText(fault)) +
                                      "，店铺列表按服务器发来的页面读取\r\n");
}

void RenderedFetch::pageFault(const std::string& url, const BrowserFault& fault) {
  appendLogLine(place_.log.get(), "  线程：1  " + fromQt(browserFaultText(fault)) + "：" + url + "\r\n");
}

bool RenderedFetch::securityCheckMet(const std::string& url) {
  if (!place_.dialogs) return false;
  if (!place_.dialogs->ask("读取店铺列表时遇到了阿里的安全验证（滑块）。\r\n"
                           "是否打开浏览器，在浏览器里完成验证后接着读取？",
                           "提示")) {
    return false;
  }
  return openLoginWindow(host_, place_, url);
}

}  // namespace kestrune
