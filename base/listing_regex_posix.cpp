// A search may walk at most this many matcher states before it is given up as hostile: enough
// for lazy patterns over the largest pages, small enough that nested repeats on a 1 MB page stop
// in a fraction of a second. Must be set before the regex headers are read.
#define BOOST_REGEX_MAX_STATE_COUNT 20000000

#include "base/listing_regex.h"

#include <boost/regex/icu.hpp>

#include <string>

namespace kestrune::listing_regex {

constexpr auto kSyntax = boost::regex_constants::perl | boost::regex_constants::icase;

struct Compiled {
  boost::u32regex regex;
};

std::shared_ptr<const Compiled> compile(std::string_view pattern) {
  return std::make_shared<const Compiled>(Compiled{boost::make_u32regex(std::string(pattern), kSyntax)});
}

void forEachMatch(const Compiled& compiled, std::string_view text,
                  const std::function<bool(const Spans&)>& onMatch) {
  const char* base = text.data();
  auto offset = [base](const char* position) { return static_cast<std::size_t>(position - base); };
  Spans spans;
  boost::u32regex_iterator<const char*> it(base, base + text.size(), compiled.regex);
  for (boost::u32regex_iterator<const char*> end; it != end; ++it) {
    spansOf(*it, offset, spans);
    if (!onMatch(spans)) break;
  }
}

}  // namespace kestrune::listing_regex
