// What every demo market shares, whether it runs in the test's process or in another one that
// a Windows test program drives (remote_market.cpp): the request and answer records, the
// addresses, and the endpoints file that points a program home at the market.
#include <algorithm>
#include <fstream>

#include "tools/demo-market/catalog.h"
#include "tools/demo-market/market.h"
#include "base/encoding.h"
#include "base/profile_file.h"
#include "base/program_home.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace kestrune::demo {

// Each line is a raw "Name: value" string. The part before the first ':' is compared
// case-insensitively in ASCII and the first match wins. Leading spaces and tabs of the value are
// dropped, so "Host:  a" gives "a". Lines without a colon are skipped, and no match gives "".
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& line : headerLines) {
    auto colon = line.find(':');
    if (colon == std::string::npos || LowerAscii(std::string_view(line).substr(0, colon)) != LowerAscii(name)) continue;
    auto value = line.substr(colon + 1);
    auto start = value.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : value.substr(start);
  }
  return {};
}

// First value of the name. A missing name and an empty value both give "", so handlers use
// hasParam to tell them apart.
std::string MarketRequest::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return {};
}

bool MarketRequest::hasParam(std::string_view name) const {
  return std::any_of(params.begin(), params.end(), [&](const auto& entry) { return entry.first == name; });
}

// The first header whose name matches case-insensitively in ASCII; "" when none does.
std::string MarketRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (LowerAscii(key) == LowerAscii(name)) return value;
  }
  return {};
}

// Only status and body are set here; the text is converted from UTF-8 to GBK bytes.
MarketResponse MarketResponse::gbkPage(std::string_view utf8Text, int status) {
  MarketResponse response;
  response.status = status;
  response.body = Utf8ToGbk(utf8Text);
  return response;
}

// The body is sent exactly as given, with no conversion; the status is not set here.
MarketResponse MarketResponse::bytes(std::string body, std::string contentType) {
  MarketResponse response;
  response.body = std::move(body);
  response.contentType = std::move(contentType);
  return response;
}

MarketResponse MarketResponse::notFound() {
  // A GBK page with status 404, the answer for every unknown path and offer.
  return gbkPage("<html><head><title>404 页面不存在</title></head><body><h1>404</h1><p>您访问的页面不存在。</p></body></html>",
                 404);
}

namespace {

// One table serves both directions, so a name and its layout always agree.
constexpr std::pair<DetailLayout, std::string_view> kDetailLayoutNames[] = {{DetailLayout::Classic, "classic"},
                                                                            {DetailLayout::Component, "component"},
                                                                            {DetailLayout::Current, "current"},
                                                                            {DetailLayout::Mixed, "mixed"}};

}  // namespace

// Exact, case-sensitive match; an unknown name gives nullopt, which the detail-layout route
// answers with 400.
std::optional<DetailLayout> detailLayoutNamed(std::string_view name) {
  for (const auto& [layout, known] : kDetailLayoutNames) {
    if (known == name) return layout;
  }
  return std::nullopt;
}

// An empty view for a layout not in the table.
std::string_view detailLayoutName(DetailLayout layout) {
  for (const auto& [known, name] : kDetailLayoutNames) {
    if (known == layout) return name;
  }
  return {};
}

// Built from the port getters, so before start they name port 0.
std::string DemoMarket::host() const { return "127.0.0.1:" + std::to_string(httpPort()); }
std::string DemoMarket::secureHost() const { return "127.0.0.1:" + std::to_string(httpsPort()); }
std::string DemoMarket::securityHost() const { return "127.0.0.1:" + std::to_string(securityPort()); }
std::string DemoMarket::baseUrl() const { return "http://" + host(); }
std::string DemoMarket::secureBaseUrl() const { return "https://" + secureHost(); }

std::filesystem::path DemoMarket::endpointsFileIn(const std::filesystem::path& home) {
  return optionsFolder(home) / "endpoints.ini";
}

// Made absolute against the current directory; on error the code is set and an empty path comes
// back.
std::filesystem::path DemoMarket::caCopyIn(const std::filesystem::path& home) {
  std::error_code error;
  return std::filesystem::absolute(optionsFolder(home) / "demo-market-ca.pem", error);
}

// Writes the CA copy first, then points the endpoint keys at this market and tls.ca at that copy.
// Returns the text of the first failure, otherwise whatever save returns.
std::optional<std::string> DemoMarket::writeEndpoints(const std::filesystem::path& home) const {
  auto options = optionsFolder(home);
  std::error_code error;
  std::filesystem::create_directories(options, error);
  if (error) return "cannot create " + pathText(options) + ": " + error.message();
  const auto caCopy = caCopyIn(home);
  {
    std::ofstream file(caCopy, std::ios::binary | std::ios::trunc);
    file << caPem();
    if (!file) return "cannot write " + pathText(caCopy);
  }
  // Keeps whatever else the file holds; only the market's own keys change.
  ProfileFile profile = ProfileFile::load(endpointsFileIn(home));
  // Detail, post-form, level and category-search keys get the https host:port. The property and
  // category keys get the http host:port. Login, news and help get full http URLs.
  const std::pair<const char*, std::string> values[] = {
      {"SourceDetailHost", secureHost()},
      {"MallDetailHost", secureHost()},
      {"SourceLoginUrl", baseUrl() + "/member/signin.htm"},
      {"SourceSecurityHost", securityHost()},
      {"OfferPostFormUrl", secureHost()},
      {"SpuLevelInfoUrl", secureHost()},
      {"TargetCategorySearchUrl", secureHost()},
      {"TargetPropsUrl", host()},
      {"VendorPropsArchiveUrl", host()},
      {"VendorCategoryUrl", host()},
      {"CategoryMirrorUrl", host()},
      {"VendorNewsUrl", baseUrl() + "/vendor/news.html"},
      {"VendorHelpUrl", baseUrl() + "/vendor/help.html"},
  };
  for (const auto& [key, value] : values) profile.setValue("endpoints", key, value);
  profile.setValue("tls", "ca", pathText(caCopy));
  return profile.save(endpointsFileIn(home));
}

std::string DemoMarket::itemUrl(std::string_view offerId) const {
  return secureBaseUrl() + "/offer/" + std::string(offerId) + ".html";
}

// Delegates to Catalog, so the ids match the catalog's own synthetic offers.
std::string DemoMarket::syntheticItemId(int n) { return Catalog::syntheticId(n); }

}  // namespace kestrune::demo
