// Reading an item's detail page into the typed offer the stages take their facts from. The
// marketplace has served its detail pages in three layouts over the years and serves more than
// one at a time; each has a reader of its own, and a page is read once, by the reader whose
// markers it carries. A page none of them knows is not guessed at: the caller names it so.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "package/offer.h"

namespace kestrune {

// The layout whose markers the page carries; none for a page no reader here knows (a security
// check, a sign-in wall, a layout that came later).
std::optional<PageLayout> pageLayoutOf(std::string_view page);

// The offer the page carries, read by the reader of its layout. None when no reader knows the
// page, or the page's data object could not be read; an offer without a title is a page of a
// known layout that holds no item (taken down).
std::optional<Offer> readOfferPage(std::string_view page);

// The readers themselves, for a caller that knows the layout.
Offer readClassicPage(std::string_view page);
std::optional<Offer> readComponentPage(std::string_view page);
std::optional<Offer> readCurrentPage(std::string_view page);

// A seller's place as the newer layouts write it ("浙江省金华市", "上海市") parted into the
// province and city the classic page gives ("浙江", "金华"; "上海", "上海").
std::pair<std::string, std::string> provinceAndCity(std::string_view place);

}  // namespace kestrune
