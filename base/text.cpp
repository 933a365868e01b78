/*
 * Provides byte-level string helpers: searching with optional ASCII case folding, cutting text
 * between markers, trimming and removing spaces and full-width blanks, splitting and replacing,
 * taking hosts and paths from addresses, escaping for patterns, percent and hex encoding, and
 * decoding title entities. Each function builds its result from its arguments alone, with no
 * shared state. TextBetween builds on FindText and the quote marker, UrlPath builds on UrlHost and
 * FindText, and Trim and RemoveSpaces share one blank test.
 */
#include "base/text.h"

#include <algorithm>
#include <array>

#include "base/encoding.h"

namespace kestrune {
namespace {

// The full-width blank U+3000 in UTF-8.
constexpr std::string_view kWideBlank = "\xE3\x80\x80";

// Only A–Z change, so bytes from 0x80 up never fold, and one multibyte character cannot match
// another.
char lowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string replaceQuoteMarker(std::string_view marker) {
  // Returns a copy when there is no QuoteMarker. Otherwise each one becomes '"', so QuoteMarker +
  // "id" + QuoteMarker gives "id" in double quotes.
  if (marker.find(QuoteMarker) == std::string_view::npos) return std::string(marker);
  return ReplaceAll(marker, QuoteMarker, "\"");
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// slash is the text written for each '/'. The other listed characters get one backslash, and any
// other byte is copied.
std::string escapePatternText(std::string_view text, std::string_view slash) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '/':
        out += slash;
        break;
      case '(': case ')': case '+': case '*': case '.': case '[': case ']': case '|':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

// pos must lie inside text. length receives 1 for a space or 3 for U+3000, and stays untouched
// when the result is false.
bool isBlankAt(std::string_view text, std::size_t pos, std::size_t& length) {
  if (text[pos] == ' ') {
    length = 1;
    return true;
  }
  if (text.substr(pos, kWideBlank.size()) == kWideBlank) {
    length = kWideBlank.size();
    return true;
  }
  return false;
}

}  // namespace

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t start,
                     bool caseInsensitive) {
  // A start at or past the end gives npos, even for an empty needle.
  if (start >= text.size()) return std::string_view::npos;
  if (needle.empty()) return start;
  if (!caseInsensitive) return text.find(needle, start);
  if (needle.size() > text.size()) return std::string_view::npos;
  const char first = lowerByte(needle[0]);
  // Only positions where the whole needle fits are tried, and the first byte is compared before
  // the rest.
  for (std::size_t i = start; i + needle.size() <= text.size(); ++i) {
    if (lowerByte(text[i]) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && lowerByte(text[i + k]) == lowerByte(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right,
                        std::size_t start, bool caseInsensitive) {
  const std::string leftMarker = replaceQuoteMarker(left);
  const std::string rightMarker = replaceQuoteMarker(right);
  std::size_t leftAt = FindText(text, leftMarker, start, caseInsensitive);
  if (leftAt == std::string_view::npos) return {};
  std::size_t contentAt = leftAt + leftMarker.size();
  // The right marker is searched from just past the left one: TextBetween("a=1;b=2", "=", ";")
  // gives "1".
  std::size_t rightAt = FindText(text, rightMarker, contentAt, caseInsensitive);
  if (rightAt == std::string_view::npos) return {};
  return std::string(text.substr(contentAt, rightAt - contentAt));
}

std::string TextSpan(std::string_view text, std::string_view left, std::string_view right) {
  // Unlike TextBetween, the search is always case-sensitive and markers are not rewritten.
  // TextSpan("k=v&x", "k=", "&") gives "v".
  if (left.empty()) {
    std::size_t rightAt = FindText(text, right);
    if (rightAt == std::string_view::npos) return {};
    return std::string(text.substr(0, rightAt));
  }
  std::size_t leftAt = text.find(left);
  if (leftAt == std::string_view::npos) return {};
  std::string_view rest = text.substr(leftAt + left.size());
  if (right.empty()) return std::string(rest);
  std::size_t rightAt = rest.find(right);
  if (rightAt == std::string_view::npos) return {};
  return std::string(rest.substr(0, rightAt));
}

std::string HeaderName(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  // Trim removes spaces and full-width blanks, so "Host : x" gives "Host".
  return Trim(line.substr(0, colon));
}

std::string HeaderValue(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return Trim(line.substr(colon + 1));
}

std::string UrlHost(std::string_view url, bool keepPort, bool plainHttp) {
  std::string host;
  if (plainHttp) {
    constexpr std::string_view scheme = "http://";
    std::size_t schemeAt = url.find(scheme);
    std::size_t begin = schemeAt == std::string_view::npos ? 0 : schemeAt + scheme.size();
    std::size_t end = url.find('/', begin);
    host = std::string(url.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    host = LowerAscii(host);
  } else {
    std::string lowered = LowerAscii(url);
    if (lowered.empty() || lowered.back() != '/') lowered += '/';
    std::string_view scheme = "http://";
    if (startsWith(lowered, "https://")) {
      scheme = "https://";
    } else if (lowered.find(scheme) == std::string::npos) {
      lowered.insert(0, scheme);
    }
    host = TextBetween(lowered, scheme, "/");
  }
  if (!keepPort) {
    std::size_t colon = host.find(':');
    if (colon != std::string::npos) host.resize(colon);
  }
  return host;
}

std::string UrlPath(std::string_view url, bool plainHttp) {
  const std::string host = UrlHost(url, false, plainHttp);
  std::size_t hostAt = FindText(url, host, 0, true);
  if (hostAt == std::string_view::npos) return "/";
  std::size_t slash = url.find('/', hostAt);
  if (slash == std::string_view::npos) return "/";
  return std::string(url.substr(slash));
}

std::string RegexEscape(std::string_view text) { return escapePatternText(text, "\\/"); }

std::string RegexEscapeJson(std::string_view text) { return escapePatternText(text, "\\\\\\/"); }

std::string PercentEncode(std::string_view text, bool keepSafe, bool utf8) {
  // Empty text returns before the GBK conversion. Each encoded byte becomes %XX from its high and
  // low nibbles: "a b" gives "a%20b" with keepSafe and "%61%20%62" without.
  if (text.empty()) return {};
  const std::string bytes = utf8 ? std::string(text) : Utf8ToGbk(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool safe = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '.';
    if (keepSafe && safe) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t length = 0;
  while (begin < text.size() && isBlankAt(text, begin, length)) begin += length;
  std::size_t end = text.size();
  // The back end is checked for a space first, then for the three bytes of U+3000, but only while
  // that many remain after begin, so the two ends never cross.
  while (end > begin) {
    if (text[end - 1] == ' ') {
      --end;
    } else if (end - begin >= kWideBlank.size() &&
               text.substr(end - kWideBlank.size(), kWideBlank.size()) == kWideBlank) {
      end -= kWideBlank.size();
    } else {
      break;
    }
  }
  return std::string(text.substr(begin, end - begin));
}

std::string RemoveSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (isBlankAt(text, i, length)) {
      i += length;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t begin = 0;
  // The loop stops when begin reaches the end: "a,,b," gives "a", "", "b".
  while (begin < text.size()) {
    std::size_t at = text.find(separator, begin);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(begin));
      break;
    }
    pieces.emplace_back(text.substr(begin, at - begin));
    begin = at + separator.size();
  }
  return pieces;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t begin = 0;
  // The search resumes after each replacement, so a `to` that contains `from` cannot loop:
  // ReplaceAll("aa", "a", "aa") gives "aaaa".
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, begin)) {
    out.append(text.substr(begin, at - begin));
    out.append(to);
    begin = at + from.size();
  }
  out.append(text.substr(begin));
  return out;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerByte(c);
  return out;
}

bool allDigits(std::string_view text) {
  // Empty text is not all digits.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string upperHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kHex[byte >> 4];
    // Each byte gives two characters, high nibble first: byte 0x0F gives "0F".
    hex += kHex[byte & 0x0F];
  }
  return hex;
}

namespace {

// Entities the marketplace writes in item names, replaced in this order over the whole name. The
// first two together turn a double-encoded ampersand into one space.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> TitleEntities{{
    {"&amp;", " "},
    {"amp;", ""},
    {"&apos;", "'"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&middot;", "·"},
    {"&rsquo;", "’"},
    {"&mdash;", "—"},
    {"&lsquo;", "‘"},
    {"&quot;", "\""},
    {"&deg;", "°"},
}};

}  // namespace

std::string decodeTitleEntities(std::string_view name) {
  std::string decoded(name);
  // Each entry runs over the whole result of the one before. "&amp;amp;" first becomes " amp;",
  // and the next entry removes "amp;", leaving one space.
  for (const auto& [entity, text] : TitleEntities) decoded = ReplaceAll(decoded, entity, text);
  return decoded;
}

std::size_t Utf8SequenceLength(unsigned char lead) {
  // The bounds are tested from the highest down, so 0xC3 gives 2 and 0xE4 gives 3. Continuation
  // bytes 0x80–0xBF fall through to 1.
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace kestrune
