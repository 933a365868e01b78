/*
 * Loads the program's endpoint settings from endpoints.ini in the options folder, over the
 * compiled-in defaults of Endpoints. A key is used only when it is present and not empty. Host
 * keys are cut back to host and port by hostOnly. The tls, browser and limits sections fill their
 * fields under their own rules.
 */
#include "web/endpoints.h"

#include <cstdlib>
#include <string_view>

#include "base/profile_file.h"
#include "base/program_home.h"
#include "base/utf8_path.h"

namespace kestrune {
namespace {

// The callers put scheme and path around a host, so a host written as an address
// ("https://127.0.0.1:8443/") is cut back to "127.0.0.1:8443" rather than doubling them.
std::string hostOnly(std::string value) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (value.size() >= scheme.size()) {
      bool same = true;
      for (size_t i = 0; i < scheme.size() && same; ++i) {
        char c = value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] + 32) : value[i];
        same = c == scheme[i];
      }
      if (same) {
        value.erase(0, scheme.size());
        break;
      }
    }
  }
  // Everything from the first slash on is dropped, so a path or query written after a host goes
  // too.
  auto slash = value.find('/');
  if (slash != std::string::npos) value.erase(slash);
  return value;
}

}  // namespace

std::filesystem::path endpointsFile(const std::filesystem::path& home) {
  return optionsFolder(home) / "endpoints.ini";
}

Endpoints loadEndpoints(const std::filesystem::path& home) {
  Endpoints endpoints;
  auto profile = ProfileFile::load(endpointsFile(home));
  // An empty value keeps the default too, so a template with blank keys changes nothing.
  auto read = [&](std::string_view key, std::string& field, bool isHost) {
    auto value = profile.value("endpoints", key);
    if (!value || value->empty()) return;
    field = isHost ? hostOnly(*value) : *value;
  };
  read("SourceDetailHost", endpoints.sourceDetailHost, true);
  read("MallDetailHost", endpoints.mallDetailHost, true);
  read("SourceLoginUrl", endpoints.sourceLoginUrl, false);
  read("SourceSecurityHost", endpoints.sourceSecurityHost, true);
  // Every key named ...Url from here on, except VendorNewsUrl and VendorHelpUrl, is taken as a
  // host, so a full address given for it is cut to its host.
  read("OfferPostFormUrl", endpoints.offerPostFormUrl, true);
  read("SpuLevelInfoUrl", endpoints.spuLevelInfoUrl, true);
  read("TargetCategorySearchUrl", endpoints.targetCategorySearchUrl, true);
  read("TargetPropsUrl", endpoints.targetPropsUrl, true);
  read("VendorPropsArchiveUrl", endpoints.vendorPropsArchiveUrl, true);
  read("VendorCategoryUrl", endpoints.vendorCategoryUrl, true);
  read("CategoryMirrorUrl", endpoints.categoryMirrorUrl, true);
  read("VendorNewsUrl", endpoints.vendorNewsUrl, false);
  read("VendorHelpUrl", endpoints.vendorHelpUrl, false);

  if (auto ca = profile.value("tls", "ca"); ca && !ca->empty()) {
    std::filesystem::path caPath = std::filesystem::u8path(*ca);
    // A relative path such as "ca.pem" resolves in the options folder; an absolute one is kept as
    // written.
    if (caPath.is_relative()) caPath = optionsFolder(home) / caPath;
    endpoints.tlsCaFile = pathText(caPath);
  }
  if (auto browser = profile.value("browser", "path"); browser && !browser->empty()) {
    endpoints.browserPath = *browser;
  }
  if (auto mode = profile.value("browser", "detail-pages"); mode) {
    // Only the exact lower-case words change the mode; "Always" or "auto" leave it at Auto.
    if (*mode == "always") endpoints.detailPages = DetailPagesThroughBrowser::Always;
    if (*mode == "never") endpoints.detailPages = DetailPagesThroughBrowser::Never;
  }
  if (auto seconds = profile.value("limits", "RequestSeconds"); seconds && !seconds->empty()) {
    // atoi gives 0 for text that does not start with a digit, and zero or a negative count keeps
    // 120; "30s" reads as 30.
    const int value = std::atoi(seconds->c_str());
    if (value > 0) endpoints.requestSeconds = value;
  }
  return endpoints;
}

}  // namespace kestrune
