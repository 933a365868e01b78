// A search may walk at most this many matcher states before it is given up as hostile: enough
// for lazy patterns over the largest pages, small enough that nested repeats on a 1 MB page stop
// in a fraction of a second. Must be set before the regex headers are read.
#define BOOST_REGEX_MAX_STATE_COUNT 20000000

#include "base/listing_regex.h"

#include <boost/regex.hpp>

#include <string>
#include <vector>

#include "base/encoding_bytes.h"
#include "base/wide_text.h"

namespace kestrune::listing_regex {

constexpr auto kSyntax = boost::regex_constants::perl | boost::regex_constants::icase;

namespace {

// Where Boost.Regex has no ICU (the Windows build), the listing patterns run over the text's
// UTF-16 units with the system's own character tables (Boost's Windows traits): letters, digits
// and letter case of every script, as ICU gives them. Spans are mapped back to UTF-8 bytes.
struct Utf16Text {
  std::wstring units;
  std::vector<std::size_t> offsets;  // the UTF-8 offset of every unit, and of the end
};

// `text` is well-formed UTF-8. Both halves of a surrogate pair map to the character's ends, so
// a span never cuts a character in two.
Utf16Text utf16Of(std::string_view text) {
  Utf16Text result;
  result.units.reserve(text.size());
  result.offsets.reserve(text.size() + 1);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    unsigned code = 0;
    const std::size_t length = encoding_bytes::utf8SequenceAt(bytes + i, text.size() - i, code);
    if (code >= 0x10000) {
      result.units.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      result.offsets.push_back(i);
      result.units.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
      result.offsets.push_back(i + length);
    } else {
      result.units.push_back(static_cast<wchar_t>(code));
      result.offsets.push_back(i);
    }
    i += length;
  }
  result.offsets.push_back(text.size());
  return result;
}

// Letter case by the system's Unicode tables. The C++ library's wide tables that Boost would use
// here change case in the C locale for ASCII letters alone, so "é" would not match "É".
struct ListingTraits : boost::cpp_regex_traits<wchar_t> {
  wchar_t translate_nocase(wchar_t unit) const { return lowerCaseUnit(unit); }
  wchar_t translate(wchar_t unit, bool icase) const { return icase ? lowerCaseUnit(unit) : unit; }
  wchar_t tolower(wchar_t unit) const { return lowerCaseUnit(unit); }
  wchar_t toupper(wchar_t unit) const { return upperCaseUnit(unit); }
};

}  // namespace

struct Compiled {
  boost::basic_regex<wchar_t, ListingTraits> regex;
};

std::shared_ptr<const Compiled> compile(std::string_view pattern) {
  using Regex = boost::basic_regex<wchar_t, ListingTraits>;
  return std::make_shared<const Compiled>(Compiled{Regex(utf16Of(pattern).units, kSyntax)});
}

void forEachMatch(const Compiled& compiled, std::string_view text,
                  const std::function<bool(const Spans&)>& onMatch) {
  const Utf16Text wide = utf16Of(text);
  const wchar_t* base = wide.units.data();
  auto offset = [&wide, base](const wchar_t* position) {
    return wide.offsets[static_cast<std::size_t>(position - base)];
  };
  Spans spans;
  using Iterator = boost::regex_iterator<const wchar_t*, wchar_t, ListingTraits>;
  Iterator it(base, base + wide.units.size(), compiled.regex);
  for (Iterator end; it != end; ++it) {
    spansOf(*it, offset, spans);
    if (!onMatch(spans)) break;
  }
}

}  // namespace kestrune::listing_regex
