#include "items/listing.h"

#include <algorithm>
#include <climits>

#include "base/patterns.h"
#include "items/item_list_file.h"
#include "base/text.h"

namespace kestrune {

std::string ListingHostOf(std::string_view address) {
  std::string host = Trim(TextBetween(address, "http://", "/"));
  if (host.empty()) host = Trim(TextBetween(address, "https://", "/"));
  return host;
}

ListingAddress ClassifyListAddress(std::string_view address) {
  ListingAddress result;
  auto contains = [&](std::string_view needle) {
    return address.find(needle) != std::string_view::npos;
  };
  if (contains("scid=")) {
    result = {ListingKind::ScidCategory, Trim(TextBetween(address, "&scid=", "&"))};
  }
  if (contains("catId=")) {
    result = {ListingKind::CatIdCategory, Trim(TextBetween(address, "&catId=", "&"))};
  }
  if (contains("category-")) {
    result = {ListingKind::CatIdCategory, Trim(TextBetween(address, "category-", "."))};
  }
  if (contains("offerlist_") || contains("keywords=")) {
    result = {ListingKind::DirectList, Trim(address)};
  }
  return result;
}

std::string ListingPageAddress(const HarvestState& state, bool shopMode, int page) {
  const std::string n = std::to_string(page);
  if (shopMode) return "http://" + state.shopHost + "/page/offerlist.htm?&pageNum=" + n;
  switch (state.listingKind) {
    case ListingKind::ScidCategory:
      return "http://" + state.shopHost + "/search.htm?&search=y&scid=" + state.listingKey +
             "&viewType=grid&orderType=_hotsell&pageNum=" + n;
    case ListingKind::CatIdCategory:
      return "http://" + state.shopHost + "/search.htm?&search=y&catId=" + state.listingKey +
             "&viewType=grid&orderType=_hotsell&pageNum=" + n;
    case ListingKind::DirectList:
      // The address as typed gets the page number even when it has a query of its own.
      return state.listingKey + "?&pageNum=" + n;
    case ListingKind::Shop:
      break;
  }
  return "http://" + state.shopHost + "/page/offerlist.htm?&pageNum=" + n;
}

bool IsOfferId(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int LeadingNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

ListingCounts ReadListingCounts(std::string_view page, bool shopMarkers) {
  // The marketplace has shown these counts in several markups over the years; each listing kind
  // has its own fallbacks, and the page-count class is written both with and without quotes.
  constexpr std::string_view kShopCount = "erinfo_wplist\">";
  constexpr std::string_view kShopCountEnd = "条</a>";
  constexpr std::string_view kListCount = "共搜索到<em>";
  constexpr std::string_view kListCountEnd = "</span></em>个符合条件的产品";

  ListingCounts counts;
  const std::string offerCount = Trim(TextBetween(page, "offer-count\">", "</em>条"));
  counts.zeroTestText = shopMarkers ? Trim(TextBetween(page, kShopCount, kShopCountEnd))
                                    : Trim(TextBetween(page, kListCount, kListCountEnd));
  counts.resultCountText = offerCount.empty() ? counts.zeroTestText : offerCount;

  counts.pageCountText = TextBetween(page, "<em class=page-count>", "</em>页");
  if (shopMarkers) {
    if (counts.pageCountText.empty()) {
      counts.pageCountText = TextBetween(page, "<b class=ui-page-s-len>", "</b>");
    }
    if (counts.pageCountText.empty()) {
      counts.pageCountText = TextBetween(page, "<em class=\"page-count\">", "</em>页");
    }
  } else if (counts.pageCountText.empty()) {
    counts.pageCountText = TextBetween(page, "<em class=\"page-count\">", "</em>页");
  }
  counts.pageCount = LeadingNumber(counts.pageCountText);
  return counts;
}

const std::vector<ShopTemplate>& ShopTemplates() {
  // Layouts are tried in the order 普通, 旺铺, 店铺街, 新天猫. "普通" and "旺铺" pages are
  // served with unquoted attributes and CR LF line breaks, "店铺街" and "新天猫" with quoted
  // attributes and LF. The blanks before "<em>" in the "店铺街" and "新天猫" price patterns are
  // eight spaces and a tab.
  //
  // The browser that reads pages for the window writes every page out with quoted attributes and
  // LF, so a "普通" or "旺铺" page reaches the harvest in a form its served pattern never matches: each of
  // the two has its browser form right after its served form, so that the later layouts' lazy
  // cross-line patterns never claim it first ("旺铺" rows are a narrower kind of "普通" rows, in
  // either form). In the browser form of "普通" the link follows its title on the same line, as
  // it does in the served form: a "新天猫" page, already quoted and LF, puts it on the next line
  // and is left to its own layout. The same browser writes the "店铺街" yen entity out as the
  // character, which GBK lacks, so the rendered page holds "?" in its place.
  static const std::vector<ShopTemplate> templates = {
      {"普通",
       "class=title.*? href=\"(.*?)\" target=_blank>(.*?)</A>.*?\r\n<DIV class=attributes",
       ">￥</span> <em>(.*?)</em>"},
      {"普通",
       "class=\"title\"[^\n]*? href=\"(.*?)\" target=\"_blank\">(.*?)</A>.*?\n<DIV class=\"attributes\"",
       ">￥</span> <em>(.*?)</em>"},
      {"旺铺",
       "class=title [\\s\\S]*? href=\"(.*?)\" target=_blank>(.*?)</A>.*?\r\n"
       "<DIV class=attributes>",
       ">￥</span> <em>(.*?)</em>"},
      {"旺铺",
       "class=\"title\" [\\s\\S]*? href=\"(.*?)\" target=\"_blank\">(.*?)</A>.*?\n"
       "<DIV class=\"attributes\">",
       ">￥</span> <em>(.*?)</em>"},
      {"店铺街",
       "\n<div class=\"image\">\\s*?<a href=\"(.*?)\" title=\"(.*?)\" target=\"_blank\">",
       "\">(?:&yen;|¥|\\?)</span>\n        \t<em>(.*?)</em>"},
      {"新天猫",
       "class=\"title\">\n[\\s\\S]*? href=\"(.*?)\" target=\"_blank\">(.*?)</A>[\\s\\S]*?"
       "<div class=\"attributes\">",
       ">￥</span>\n        \t<em>(.*?)</em>"},
  };
  return templates;
}

std::string offerIdOfAddress(std::string_view address) {
  if (const std::string id = TextBetween(address, "offer/", ".html"); IsOfferId(id)) return id;
  // The mobile detail page names the offer in its query: ".../page/index.html?offerId=N".
  for (std::string_view key : {"?offerId=", "&offerId="}) {
    const std::size_t at = address.find(key);
    if (at == std::string_view::npos) continue;
    std::string_view id = address.substr(at + key.size());
    id = id.substr(0, id.find_first_of("&#"));
    if (IsOfferId(id)) return std::string(id);
  }
  return {};
}

namespace {

// Listing pages of the newer kinds name their items by links to the mobile detail page, or by an
// "offerId" in the data the page's scripts render from, none in rows a template knows. (A bare
// link to a desktop item page outside a template's row is a recommendation, not an item.) Each offer once, in page order; its name and price from the data around it.
ListingPageItems readOfferMentions(std::string_view page) {
  ListingPageItems items;
  const PatternMatches mentions = FindAll(
      PatternFamily::Listing,
      R"re((?:detail\.m\.1688\.com/page/index\.html\?(?:[^"'\s<>]*?&(?:amp;)?)?offerId=|["']?offerId["']?\s*:\s*["']?)(\d{6,20}))re",
      page, MaxListingPageRows * 8);
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < mentions.count(); ++i) {
    const std::string id = mentions.group(i, 1);
    if (!IsOfferId(id) || std::ranges::find(seen, id) != seen.end()) continue;
    if (seen.size() == MaxListingPageRows) {
      items.rowsIgnored = true;
      break;
    }
    seen.push_back(id);
    // The name and price of the data object that names the offer: up to the next mention.
    const std::size_t from = page.find(id);
    const std::size_t next = i + 1 < mentions.count() ? page.find(mentions.group(i + 1, 1), from + id.size())
                                                      : std::string_view::npos;
    const std::string_view around =
        page.substr(from, next == std::string_view::npos ? 2000 : std::min<std::size_t>(next - from, 2000));
    const PatternMatches name =
        FindAll(PatternFamily::Listing, R"re((?:[{,\s"'])(?:subject|title|offerTitle)["']?\s*:\s*"([^"]{1,200})")re", around, 1);
    const PatternMatches price =
        FindAll(PatternFamily::Listing, R"re((?:[{,\s"'])(?:price|priceDisplay)["']?\s*:\s*["']?([0-9]+(?:\.[0-9]+)?))re", around, 1);
    items.rows.push_back(listFileRow({decodeTitleEntities(name.group(0, 1)), price.group(0, 1),
                                      "https://detail.1688.com/offer/" + id + ".html", id}));
  }
  if (!items.rows.empty()) items.templateName = "新版";
  return items;
}

}  // namespace

ListingPageItems ReadListingPage(std::string_view page) {
  // The pager and whatever follows it link to other pages and other shops, never to items of
  // this page.
  const std::size_t pager = page.find("分页器&quot");
  if (pager != std::string_view::npos) page = page.substr(0, pager);

  ListingPageItems items;
  for (const ShopTemplate& layout : ShopTemplates()) {
    // One match past the bound tells that rows were left out.
    PatternMatches rows = FindAll(PatternFamily::Listing, layout.rowPattern, page, MaxListingPageRows + 1);
    if (rows.empty()) continue;
    PatternMatches prices = FindAll(PatternFamily::Listing, layout.pricePattern, page, MaxListingPageRows);
    items.templateName = std::string(layout.name);
    items.rowsIgnored = rows.count() > MaxListingPageRows;
    for (std::size_t i = 0; i < rows.count() && i < MaxListingPageRows; ++i) {
      std::string address = rows.group(i, 1);
      std::string id = offerIdOfAddress(address);
      if (id.empty()) continue;
      // Prices pair with row matches by position only; group() of a missing match is "".
      items.rows.push_back(listFileRow({decodeTitleEntities(rows.group(i, 2)), prices.group(i, 1),
                                        std::move(address), std::move(id)}));
    }
    break;
  }
  if (items.templateName.empty()) return readOfferMentions(page);
  return items;
}

std::string ListingShopName(std::string_view page) {
  const std::size_t open = FindText(page, "<title", 0, true);
  if (open == std::string_view::npos) return {};
  const std::size_t start = page.find('>', open);
  if (start == std::string_view::npos) return {};
  const std::size_t end = FindText(page, "</title>", start, true);
  std::string_view title = page.substr(start + 1, end == std::string_view::npos ? 0 : end - start - 1);
  title = title.substr(0, title.find(" - "));
  // A bound keeps a hostile title from naming files with a page of text; the cut falls between
  // two UTF-8 characters.
  constexpr std::size_t LongestName = 120;
  if (title.size() > LongestName) {
    std::size_t cut = LongestName;
    while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
    title = title.substr(0, cut);
  }
  std::string name = decodeTitleEntities(title);
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
  return Trim(name);
}

}  // namespace kestrune
