// Listing pages as the user's browser shows them: a headless browser with the program's own
// profile loads the page with the shared cookies, runs its scripts, and hands back the document's
// HTML, waiting in the cycles the harvest's pace is built on. It watches for the marketplace's
// security check (said in the operation log, once per cycle) and lets the front end offer the
// visible browser to pass it. Without a browser, pages come as the server sends them.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "items/renderer.h"
#include "web/browser_driver.h"

namespace kestrune {

class LogSink;

// What the page reader tells its front end, and asks of it.
class BrowserPageEvents {
 public:
  virtual ~BrowserPageEvents() = default;
  // No browser could be started: told once until one starts; the pages then come without one.
  virtual void browserUnavailable(const BrowserFault& /*fault*/) {}
  // A page came to a fault (the browser ended or stopped answering, the page did not finish).
  virtual void pageFault(const std::string& /*url*/, const BrowserFault& /*fault*/) {}
  // The security check stood in front of `url`. True when the user has been through it in a
  // visible browser, whose cookies are in the shared store by then: the page is read again.
  virtual bool securityCheckMet(const std::string& /*url*/) { return false; }
  // One pause of the waiting; the window lets its events run in it.
  virtual void pause(std::chrono::milliseconds duration);
};

class BrowserPageRenderer : public PageRenderer {
 public:
  // `setup` is the home's browser setup, or the fault that none could be had; securityHost is the
  // host (with its port, if any) of the security-check page; log and events may be null.
  BrowserPageRenderer(std::expected<BrowserSetup, BrowserFault> setup, std::string securityHost,
                      LogSink* log, BrowserPageEvents* events);
  ~BrowserPageRenderer() override;

  // Navigates, waits in cycles of five 200 ms steps (at least 3 cycles, at most 16) until the
  // page has loaded, and returns the outer HTML of the document element as GBK bytes;
  // FetchDirect's body when the browser has no document of the page.
  std::string fetchRendered(const std::string& url) override;
  // The same reading, the document's HTML as UTF-8 as the browser gives it; empty when the
  // browser gave no document (no browser, a fault, a page that did not load).
  std::string fetchRenderedHtml(const std::string& url);
  // Closes the browser; the next page starts it again.
  void release();

  // The number of cycles the last fetch waited.
  int lastCycles() const { return lastCycles_; }
  // The length of one wait step; tests shorten it.
  void setStepMilliseconds(int milliseconds) { step_ = std::chrono::milliseconds(milliseconds); }
  // The browser of the pages, while it runs (tests look at it).
  BrowserConnection* browser() { return browser_.get(); }

 private:
  bool ensureBrowser();
  std::string readPage(const std::string& url, bool& securityCheck);
  std::string renderedHtml(const std::string& url);
  void drainEvents(bool& committed, bool& loaded);
  void dropBrowser();

  std::expected<BrowserSetup, BrowserFault> setup_;
  std::string securityHost_;
  LogSink* log_;
  BrowserPageEvents* events_;
  BrowserPageEvents quietEvents_;
  std::unique_ptr<BrowserConnection> browser_;
  std::string session_;
  bool unavailableTold_ = false;
  bool startFailed_ = false;
  bool checkDeclined_ = false;
  int lastCycles_ = 0;
  std::chrono::milliseconds step_{200};
};

}  // namespace kestrune
