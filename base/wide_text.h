// UTF-16 text as Windows' own calls take it. Only the Windows sources include this header: the
// rest of the program keeps its text in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// UTF-8 text as UTF-16 units, and back. A sequence that is not valid comes through as the
// replacement character.
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view wide);

// The lower- and upper-case forms of one UTF-16 unit by the system's own Unicode tables, the same
// whatever the user's locale; a unit without another case comes back as it is.
wchar_t lowerCaseUnit(wchar_t unit);
wchar_t upperCaseUnit(wchar_t unit);

}  // namespace kestrune
