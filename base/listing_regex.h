// The engine of the listing family of patterns (base/patterns.h): Boost.Regex over the text's
// characters. On Linux it reads them through ICU (listing_regex_posix.cpp); the Windows build has
// no ICU and runs over UTF-16 with the system's own character tables (listing_regex_windows.cpp).
// Included by base/patterns.cpp alone, which keeps the cache and the limits.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::listing_regex {

// A compiled pattern, as the system's engine keeps it.
struct Compiled;

// Compiles a pattern (well-formed UTF-8) with Perl syntax, letters matching regardless of case.
// Throws when it does not compile.
std::shared_ptr<const Compiled> compile(std::string_view pattern);

// The spans of one match in UTF-8 bytes of the text: [0] the whole match, then each sub-match;
// a sub-match that took no part is {kNoSpan, kNoSpan}.
inline constexpr std::size_t kNoSpan = static_cast<std::size_t>(-1);
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// The spans of one match of either engine, its positions mapped to UTF-8 offsets by `offset`.
template <typename Match, typename Offset>
void spansOf(const Match& match, Offset offset, Spans& spans) {
  spans.clear();
  for (std::size_t n = 0; n < match.size(); ++n) {
    if (match[n].matched) {
      spans.emplace_back(offset(match[n].first), offset(match[n].second));
    } else {
      spans.emplace_back(kNoSpan, kNoSpan);
    }
  }
}

// Calls onMatch for each match, left to right, until it returns false. Throws when the search
// runs into the engine's bounds (a hostile text).
void forEachMatch(const Compiled& compiled, std::string_view text,
                  const std::function<bool(const Spans&)>& onMatch);

}  // namespace kestrune::listing_regex
