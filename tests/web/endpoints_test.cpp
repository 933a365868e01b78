#include "web/endpoints.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/encoding.h"
#include "base/program_home.h"
#include "base/utf8_path.h"

namespace kestrune {
namespace {

class EndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() /
            (std::string("endpoints-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(optionsFolder(home_));
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  // An absolute path on the system the test runs on ("/tmp/..." has no drive on Windows), with
  // Chinese in it; the file itself is GBK like every settings file.
  static std::string absoluteCa() {
    return pathText(std::filesystem::temp_directory_path() / pathFromUtf8("市场") / "ca.pem");
  }
  void write(const std::string& text) { std::ofstream(endpointsFile(home_), std::ios::binary) << text; }

  std::filesystem::path home_;
};

TEST_F(EndpointsTest, MissingFileKeepsEveryDefault) {
  auto endpoints = loadEndpoints(home_ / "nowhere");
  EXPECT_EQ(endpoints.sourceDetailHost, "detail.1688.com");
  EXPECT_EQ(endpoints.mallDetailHost, "detail.tmall.com");
  EXPECT_EQ(endpoints.sourceLoginUrl.rfind("https://", 0), 0u);
  EXPECT_FALSE(endpoints.sourceSecurityHost.empty());
  // No public default for the vendor's services and the mirror: nothing is requested there.
  EXPECT_EQ(endpoints.vendorPropsArchiveUrl, "");
  EXPECT_EQ(endpoints.vendorCategoryUrl, "");
  EXPECT_EQ(endpoints.categoryMirrorUrl, "");
  EXPECT_EQ(endpoints.vendorNewsUrl, "");
  EXPECT_EQ(endpoints.tlsCaFile, "");
}

// Detail pages through the browser: auto as shipped, always or never as the file says; a word
// it does not know keeps auto.
TEST_F(EndpointsTest, DetailPagesThroughTheBrowserAsTheFileSays) {
  EXPECT_EQ(loadEndpoints(home_ / "nowhere").detailPages, DetailPagesThroughBrowser::Auto);
  const std::pair<const char*, DetailPagesThroughBrowser> cases[] = {
      {"always", DetailPagesThroughBrowser::Always},
      {"never", DetailPagesThroughBrowser::Never},
      {"auto", DetailPagesThroughBrowser::Auto},
      {"sometimes", DetailPagesThroughBrowser::Auto},
      {"", DetailPagesThroughBrowser::Auto},
  };
  for (const auto& [word, mode] : cases) {
    write(std::string("[browser]\r\npath=/usr/bin/chromium\r\ndetail-pages=") + word + "\r\n");
    const Endpoints endpoints = loadEndpoints(home_);
    EXPECT_EQ(endpoints.detailPages, mode) << word;
    EXPECT_EQ(endpoints.browserPath, "/usr/bin/chromium");
  }
}

TEST_F(EndpointsTest, FileOverridesTheKeysItNamesAndKeepsTheRest) {
  write(
      "[endpoints]\r\n"
      "SourceDetailHost=127.0.0.1:8443\r\n"
      "sourceloginurl=http://127.0.0.1:8080/member/signin.htm\r\n"  // key names ignore case
      "CategoryMirrorUrl = 127.0.0.1:8080\r\n"
      "VendorHelpUrl=http://127.0.0.1:8080/help.html\r\n"
      "MallDetailHost=\r\n"  // blank: default stays
      "[tls]\r\n"
      "ca=" + Utf8ToGbk(absoluteCa()) + "\r\n");
  auto endpoints = loadEndpoints(home_);
  EXPECT_EQ(endpoints.sourceDetailHost, "127.0.0.1:8443");
  EXPECT_EQ(endpoints.sourceLoginUrl, "http://127.0.0.1:8080/member/signin.htm");
  EXPECT_EQ(endpoints.categoryMirrorUrl, "127.0.0.1:8080");
  EXPECT_EQ(endpoints.vendorHelpUrl, "http://127.0.0.1:8080/help.html");
  EXPECT_EQ(endpoints.mallDetailHost, "detail.tmall.com");
  EXPECT_EQ(endpoints.targetPropsUrl, Endpoints{}.targetPropsUrl);
  EXPECT_EQ(endpoints.tlsCaFile, absoluteCa());
}

TEST_F(EndpointsTest, HostWrittenAsAnAddressIsCutToTheHostAndRelativeCaIsInTheOptionsFolder) {
  write(
      "[endpoints]\r\n"
      "SourceDetailHost=HTTPS://127.0.0.1:8443/\r\n"
      "TargetPropsUrl=http://127.0.0.1:8080/apitools/ajax_props.do\r\n"
      "[tls]\r\n"
      "ca=market-ca.pem\r\n");
  auto endpoints = loadEndpoints(home_);
  EXPECT_EQ(endpoints.sourceDetailHost, "127.0.0.1:8443");
  EXPECT_EQ(endpoints.targetPropsUrl, "127.0.0.1:8080");
  EXPECT_EQ(std::filesystem::path(endpoints.tlsCaFile), optionsFolder(home_) / "market-ca.pem");
}

}  // namespace
}  // namespace kestrune
