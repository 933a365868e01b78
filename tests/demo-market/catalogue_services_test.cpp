// The market's catalogue services as peers of the program: the archive service takes only a
// parameter under this week's key, and the catalogues keep the member order property matching
// reads them by.
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/text.h"
#include "base/gzip.h"
#include "demo-market/curl_fetch.h"
#include "tools/demo-market/catalogue_services.h"
#include "tools/demo-market/market.h"

namespace kestrune::demo {
namespace {

using testing::curlFetch;

TEST(CatalogueServices, ArchiveAnswersOnlyThisWeeksParameter) {
  DemoMarket market;
  market.start();
  const std::string archive = market.baseUrl() + "/qvlt_api/down.php?un=";
  const std::string cid(DemoCategories::cups);
  const auto good = curlFetch(archive + upperHex(rc4(std::to_string(vendorWeekNumber()), cid + ".txt.zip")));
  EXPECT_EQ(good.status, 200);
  EXPECT_EQ(good.body, makeZip({{cid + ".txt", catalogueJson(cid)}}));
  const auto wrongWeek =
      curlFetch(archive + upperHex(rc4(std::to_string(vendorWeekNumber() + 2), cid + ".txt.zip")));
  EXPECT_EQ(wrongWeek.status, 403);
  EXPECT_EQ(curlFetch(archive + upperHex(cid + ".txt.zip")).status, 403);
  EXPECT_EQ(curlFetch(archive + "zz").status, 403);

  // The mirror sends the same catalogue gzip-compressed in GBK.
  const auto mirror = curlFetch(market.baseUrl() + "/cat2.aspx?cid=" + std::string(DemoCategories::paperCups));
  EXPECT_EQ(GbkToUtf8(GzipInflate(mirror.body)), catalogueJson(DemoCategories::paperCups));
}

TEST(CatalogueServices, CataloguesListMembersInAlphabeticalOrder) {
  const std::string catalogue = catalogueJson(DemoCategories::tees);
  EXPECT_GE(catalogue.size(), 700u);
  EXPECT_NE(catalogue.find(
                "{\"is_color_prop\":true,\"is_enum_prop\":true,\"is_input_prop\":false,"
                "\"is_item_prop\":false,\"is_key_prop\":false,\"is_sale_prop\":true,\"multi\":true,"
                "\"must\":false,\"name\":\"颜色分类\",\"parent_pid\":0,\"parent_vid\":0,"
                "\"pid\":1627207,"),
            std::string::npos);
  EXPECT_NE(catalogue.find("{\"name_alias\":\"红色\",\"pid\":1627207,\"prop_name\":\"颜色分类\","
                           "\"sort_order\":2,\"status\":\"normal\",\"vid\":28326}"),
            std::string::npos);
  EXPECT_EQ(catalogueJson(DemoCategories::unknown), "");
}

}  // namespace
}  // namespace kestrune::demo
