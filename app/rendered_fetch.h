// Listing pages as the browser shows them, for the window: the user's browser, headless, reads
// each page with the shared cookies and runs its scripts (items/browser_page_renderer.h). The
// window stays live while it waits; a fault goes into the operation log; the security check is
// offered to the user in a visible browser. The browser closes when a reading has been idle a
// while. UI thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <string>

#include "app/login_window.h"
#include "items/browser_page_renderer.h"

class QWidget;

namespace kestrune {

class RenderedFetch : public QObject, public PageRenderer, public BrowserPageEvents {
 public:
  // `host` is the window the questions are asked over; `place` the home and its endpoints.
  RenderedFetch(QWidget* host, SignInPlace place);

  // FetchRendered: see BrowserPageRenderer::fetchRendered.
  std::string fetchRendered(const std::string& url) override;

  BrowserPageRenderer& renderer() { return renderer_; }
  int lastCycles() const { return renderer_.lastCycles(); }
  void setStepMilliseconds(int milliseconds) { renderer_.setStepMilliseconds(milliseconds); }
  // How long the browser stays after the last page (tests shorten it).
  void setIdleMilliseconds(int milliseconds) { idle_.setInterval(milliseconds); }

  void browserUnavailable(const BrowserFault& fault) override;
  void pageFault(const std::string& url, const BrowserFault& fault) override;
  bool securityCheckMet(const std::string& url) override;
  void pause(std::chrono::milliseconds duration) override;

 private:
  QWidget* host_;
  SignInPlace place_;
  BrowserPageRenderer renderer_;
  QTimer idle_;
};

}  // namespace kestrune
