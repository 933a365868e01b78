// The detail page of an offer in the marketplace's two newer layouts, both UTF-8 pages that
// keep the offer's facts in one script object: the component page (window.__INIT_DATA, one data
// object per page component beside the page's globalData) and the current page (window.context,
// a model and one object per page module). The catalog says what the offer is; this file only
// lays it out, every text through the JSON writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::demo {

// One offer as the classic page states it, with the market's addresses filled in.
struct OfferFacts {
  std::string offerId;
  std::string title;  // as the classic page writes it, entities and all
  std::string categoryId;
  std::string refPrice;
  std::string unit;
  std::string quantity;
  std::string minOrder;    // "1" where the item names none
  std::string province;
  std::string city;
  std::string attributes;  // the summary: "name:a,b，name2:c"
  std::string priceRange;  // "[[1, 10.5], [100, 9.8]]"; empty for a single-price offer
  std::string skuProps;    // the classic JSON array; empty when the offer has none
  std::string skuMap;      // the classic JSON object; empty when the offer has none
  std::vector<std::string> mainPictures;  // full addresses, in page order
  std::string descriptionUrl;             // empty when the offer has no description
};

// The seller's place as the newer layouts write it: "浙江省义乌市"; a municipality as "上海市",
// or "上海市浦东区" for one of its districts.
std::string placeText(std::string_view province, std::string_view city);

// filler: markup below the facts (the recommendation rows of a synthetic offer), which gives the
// page the size of a real one.
std::string componentPage(const OfferFacts& offer, std::string_view filler);
std::string currentPage(const OfferFacts& offer, std::string_view filler);

}  // namespace kestrune::demo
