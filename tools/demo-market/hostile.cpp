#include "tools/demo-market/hostile.h"

#include <string>

namespace kestrune::demo {
namespace {

// A single-item page as the intake reads it: the offer id marker and the title element.
MarketResponse offerPage(const std::string& id, const std::string& title) {
  return MarketResponse::gbkPage("<html><head><title>" + title + "</title></head><body><script>var iDetailConfig={offer_id:\"" +
                                 id + "\",};</script></body></html>");
}

}  // namespace

void addHostileRoutes(DemoMarket& market) {
  // A title that ends its own row and writes a second one of the page's choosing.
  market.addRoute("GET", "/hostile/offer/forged-row.html", [](const MarketRequest&) {
    return offerPage("520000000001", "好货||1\r\n伪造宝贝||520000000002||0||http://evil.example/offer/520000000002.html");
  });
  // A title that retitles the terminal window and clears the screen.
  market.addRoute("GET", "/hostile/offer/escape-title.html", [](const MarketRequest&) {
    return offerPage("520000000001", "标题\x1b]0;owned\x07\x1b[2J\x1b[31m红");
  });
  // An id that is no number, with a separator in it.
  market.addRoute("GET", "/hostile/offer/letter-id.html", [](const MarketRequest&) {
    return offerPage("5200||x", "正常标题");
  });
  // An answer that sets two thousand lasting cookies at once.
  market.addRoute("GET", "/hostile/cookie-flood", [](const MarketRequest&) {
    MarketResponse response = MarketResponse::bytes("cookies", "text/plain");
    for (int n = 0; n < HostileCookies; ++n) {
      response.headers.emplace_back("Set-Cookie", "flood" + std::to_string(n) + "=1; Path=/; Max-Age=3600");
    }
    return response;
  });
  // A listing page of many rows in the form a browser writes pages out, one of them
  // with a line break and separators in its name and one with an id that is no number.
  market.addRoute("GET", "/hostile/offerlist_flood.htm", [](const MarketRequest&) {
    std::string page = "<html><body>\n";
    auto row = [&page](const std::string& address, const std::string& name) {
      page += "<div class=\"title\"><a href=\"" + address + "\" target=\"_blank\">" + name +
              "</A></div>\n<DIV class=\"attributes\"></DIV>\n";
    };
    row("http://shop.example/offer/abc.html", "没有编号");
    row("http://shop.example/offer/700000000000.html", "换行\r\n伪造||1||2||http://evil.example");
    for (int n = 1; n < HostileListingRows; ++n) {
      row("http://shop.example/offer/" + std::to_string(700000000000LL + n) + ".html", "宝贝" + std::to_string(n));
    }
    page += "</body></html>";
    return MarketResponse::gbkPage(page);
  });
}

}  // namespace kestrune::demo
