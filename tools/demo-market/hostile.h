// Pages written to attack the program rather than to sell: titles that would forge list rows or
// drive the terminal, ids that are no ids, a listing page that floods the list. They live under
// "/hostile/" so that no ordinary page is ever one of them.
#pragma once

#include "tools/demo-market/market.h"

namespace kestrune::demo {

// Offer pages under "/hostile/offer/", the listing "/hostile/offerlist_flood.htm" of
// HostileListingRows rows, and "/hostile/cookie-flood", which sets HostileCookies cookies.
void addHostileRoutes(DemoMarket& market);

// The rows of the flood listing: far more than any real page shows.
inline constexpr int HostileListingRows = 1000;
inline constexpr int HostileCookies = 2000;

}  // namespace kestrune::demo
