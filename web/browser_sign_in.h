// The sign-in through the user's browser: a browser window on the marketplace's sign-in page,
// with the program's own sign-in profile, which the user closes (or leaves with the front end's
// "完成") once signed in; then every cookie of the marketplace's domains, session and HTTP-only
// ones included, goes into the shared cookie store that the requests use, and the browser closes.
// The front ends show the note and the button and say what came back.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "web/browser_driver.h"

namespace kestrune {

class BrowserSignIn {
 public:
  // Starts the browser on `url` (the sign-in page, or a page with the security check).
  static std::expected<std::unique_ptr<BrowserSignIn>, BrowserFault> open(
      const BrowserSetup& setup, const std::string& url, BrowserWindow window = BrowserWindow::Visible);

  // Handles what the browser told for up to `wait`; false once the user has closed its window
  // (or it has ended).
  bool stillOpen(std::chrono::milliseconds wait);
  // Reads the cookies of the marketplace's domains into `store` and closes the browser. Once the
  // browser has ended by itself, the cookies it last showed are taken instead.
  std::expected<CookieTransfer, BrowserFault> finish(SharedCookieStore& store);

  BrowserConnection& connection() { return *browser_; }
  // The page the browser opened with (for tests that drive it).
  const std::string& firstPage() const { return firstPage_; }

 private:
  BrowserSignIn(std::unique_ptr<BrowserConnection> browser, std::vector<std::string> domains);
  void handle(const nlohmann::json& event);
  void keepCookies();

  std::unique_ptr<BrowserConnection> browser_;
  std::vector<std::string> domains_;
  std::vector<std::string> pages_;
  std::string firstPage_;
  bool sawPage_ = false;
  bool open_ = true;
  bool lookNow_ = false;
  // What the browser held at the last look: a browser that ends when its window closes (one that
  // ignores the request to stay) still hands over the sign-in.
  nlohmann::json lastCookies_ = nlohmann::json::array();
  std::chrono::steady_clock::time_point lastLook_{};
};

}  // namespace kestrune
