// Detail pages through the user's browser, for a run whose plain requests the marketplace turns
// away (its security check or sign-in wall in place of the item): the browser setup and profile
// the listings are read with, headless, one page at a time for all the run's workers. When the
// security check stands in the browser too, the front end is asked once a run whether the user
// will pass it in the visible browser.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "web/endpoints.h"

namespace kestrune {

class BrowserPageRenderer;
class LogSink;

class DetailPageBrowser {
 public:
  // `offerCheck` is asked (from a worker's thread) when the security check stands in front of a
  // page: true once the user has passed it; it is asked once a run.
  using SecurityCheckOffer = std::function<bool(const std::string& url)>;
  DetailPageBrowser(std::filesystem::path home, Endpoints endpoints, LogSink* log, SecurityCheckOffer offerCheck);
  ~DetailPageBrowser();
  DetailPageBrowser(const DetailPageBrowser&) = delete;
  DetailPageBrowser& operator=(const DetailPageBrowser&) = delete;

  // The page at `url` as the browser shows it once loaded, as UTF-8; empty when no browser could
  // be had or it gave no page. Any thread; one page at a time.
  std::string read(const std::string& url);

 private:
  class Events;
  std::filesystem::path home_;
  Endpoints endpoints_;
  LogSink* log_;
  std::unique_ptr<Events> events_;
  std::mutex mutex_;
  std::unique_ptr<BrowserPageRenderer> renderer_;  // started with the first page
};

}  // namespace kestrune
