// Puts a detail page into a record as the detail-page stage does: the page's text, and the offer
// its layout's reader takes out of it (the classic reader for a page of no known layout, so that
// a few lines of the classic markup make a page).
#pragma once

#include <string>

#include "acquire/pages/offer_page.h"
#include "package/item_record.h"

namespace kestrune::testing {

inline void setPage(ItemRecord& record, std::string page) {
  record.pageText = std::move(page);
  const std::optional<Offer> offer = readOfferPage(record.pageText);
  record.offer = offer ? *offer : readClassicPage(record.pageText);
}

}  // namespace kestrune::testing
