// The demo market's stand-ins for the source marketplace's offer-posting services that a
// Business Assistant package needs: the offer-post form page, which names the feature ids of a
// category's attributes in HTML-escaped JSON, and the level-info service, which answers the
// attributes one level below a chosen value as JSONP. Category 1031910 (the T恤 of item
// 520000000001) cascades two levels deep: 品牌 to 货号 to 面料名称.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::demo {

class DemoMarket;

// Adds the form page (POST /offer/post/fill_product_info.htm) and the level-info service
// (GET /spu/ajax/getLevelInfoByPath.htm) to a market.
void addOfferPostServices(DemoMarket& market);

// The form page the market answers for a source category id (UTF-8); a category id that is not
// all digits gives a page without feature records.
std::string offerPostFormPage(std::string_view categoryId);

// The JSONP answer of the level-info service for a path of "fid:vid" steps joined by ">"
// (UTF-8); a path the market has no level for gives an answer without a feature record.
std::string levelInfoAnswer(std::string_view callback, std::string_view pathValues);

}  // namespace kestrune::demo
