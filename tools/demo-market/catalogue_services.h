// The demo market's stand-ins for the services behind category mapping: the target
// marketplace's category search (keywords to category ids) and property listing, the vendor's
// archive of zipped property files and its notice, and the outside gzip mirror. Which service
// holds a category's catalogue is fixed per category (see fixtures/README.md), so tests reach
// every source path with a known id; they override a route with DemoMarket::addRoute for answers
// no category gives (a hostile archive).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::demo {

class DemoMarket;

// Adds the five routes to a market.
void addCatalogueServices(DemoMarket& market);

// Target categories of the demo market.
struct DemoCategories {
  static constexpr std::string_view tees = "50000671";       // from the property listing
  static constexpr std::string_view cups = "50013189";       // listing refuses; in the archive
  static constexpr std::string_view paperCups = "50016434";  // listing short, archive empty; mirror
  static constexpr std::string_view unknown = "12345678";    // no service has it
};

// How an answer holds a catalogue's records: two flat arrays ("item_props", "prop_values"), as
// the vendor's archive and the mirror keep them; each list one level deeper
// ({"item_props":{"item_prop":[...]}}), as the property listing answers; or that inside a
// response wrapper.
enum class CatalogueEnvelope { Flat, Nested, Wrapped };

// The catalogue text of a demo category (UTF-8) in the envelope of the source that has it (the
// property listing's nested lists, the archive's and the mirror's flat arrays); empty for a
// category the market does not know.
std::string catalogueJson(std::string_view cid);
// The same records in the envelope given.
std::string catalogueJson(std::string_view cid, CatalogueEnvelope envelope);

// A zip archive of the entries (name, bytes), each deflated; names are stored as given.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries);
// The bytes as one gzip member.
std::string gzipBytes(std::string_view bytes);
// RC4 of the bytes under the key: the market's own, so that it checks the program's cipher.
std::string rc4(std::string_view key, std::string_view bytes);
// The week number of today's local date as the vendor counts weeks (a Sunday 1 January is week
// 0, and each later Monday starts a new week); `daysBack` looks at an earlier day.
int vendorWeekNumber(int daysBack = 0);

}  // namespace kestrune::demo
