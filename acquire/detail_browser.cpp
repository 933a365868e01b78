/*
 * Reads detail pages through one headless browser renderer, built on the first read and used under
 * mutex_, so the run's workers take turns. Events sends the renderer's faults to the run log. It
 * also asks the front end about a security check at most once per browser.
 */
#include "acquire/detail_browser.h"

#include "base/operation_log.h"
#include "items/browser_page_renderer.h"

namespace kestrune {

class DetailPageBrowser::Events : public BrowserPageEvents {
 public:
  Events(LogSink* log, SecurityCheckOffer offer) : log_(log), offer_(std::move(offer)) {}

  void browserUnavailable(const BrowserFault& fault) override {
    appendLogLine(log_, "  浏览器打不开，宝贝页面只能直接读取（" + fault.detail + "）\r\n");
  }
  void pageFault(const std::string& url, const BrowserFault& fault) override {
    appendLogLine(log_, "  浏览器读取宝贝页面出错：" + url + "（" + fault.detail + "）\r\n");
  }
  // offered_ is set before asking, so every later page gets false at once, whatever the user
  // answered. With no offer function set, the user is never asked.
  bool securityCheckMet(const std::string& url) override {
    // A run of 500 items behind the check must not ask 500 times.
    if (offered_ || !offer_) return false;
    offered_ = true;
    return offer_(url);
  }

 private:
  LogSink* log_;
  SecurityCheckOffer offer_;
  bool offered_ = false;
};

DetailPageBrowser::DetailPageBrowser(std::filesystem::path home, Endpoints endpoints, LogSink* log,
                                     SecurityCheckOffer offerCheck)
    : home_(std::move(home)), endpoints_(std::move(endpoints)), log_(log),
      events_(std::make_unique<Events>(log, std::move(offerCheck))) {}

DetailPageBrowser::~DetailPageBrowser() = default;

std::string DetailPageBrowser::read(const std::string& url) {
  const std::lock_guard lock(mutex_);
  // The renderer is made under the lock, so two workers reading their first pages at once still
  // build only one.
  if (!renderer_) {
    renderer_ = std::make_unique<BrowserPageRenderer>(browserSetupFor(home_, endpoints_),
                                                      endpoints_.sourceSecurityHost, log_, events_.get());
  }
  return renderer_->fetchRenderedHtml(url);
}

}  // namespace kestrune
