/*
 * Checks the string helpers used to cut values out of pages and headers. TextBetween and TextSpan
 * find text between markers, HeaderName and HeaderValue split header lines, and UrlHost and
 * UrlPath take addresses apart. The escaping, percent-encoding, trimming, splitting, replacing and
 * searching helpers, and title entity decoding, are covered too. Each test runs fixed inputs
 * against the exact expected strings.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestrune {
namespace {

TEST(TextBetween, CutsBetweenFirstLeftAndTheRightBehindIt) {
  struct Case {
    const char* text;
    const char* left;
    const char* right;
    const char* expected;
  };
  // The 引号 cases show that #引号 in a marker stands for a double quote, so the quote-delimited
  // attribute value is cut out.
  const Case cases[] = {
      {"<b>x</b>", "<b>", "</b>", "x"},
      {"<b></b>", "<b>", "</b>", ""},           // right marker right after the left
      {"abc</b>", "<b>", "</b>", ""},           // left missing
      {"<b>abc", "<b>", "</b>", ""},            // right missing
      {"k=1; k=2;", "k=", ";", "1"},            // left twice: the first one counts
      {";x=1;", "x=", ";", "1"},                // a right marker before the left is not used
      {"价格：12元/件", "价格：", "元", "12"},
      {"<img data-tfs-url=\"//img/a.jpg\" alt=\"b\">", "data-tfs-url=#引号", "#引号", "//img/a.jpg"},
      {"a #引号x#引号", "#引号", "#引号", ""},  // the marker itself is not searched for
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.left, c.right), c.expected) << c.text << " | " << c.left;
  }
}

TEST(TextBetween, HonoursStartAndCaseFlag) {
  // The fourth argument is a start offset; starting at 2 skips the first a=. A start beyond the
  // text gives an empty result.
  EXPECT_EQ(TextBetween("a=1;a=2;", "a=", ";", 2), "2");
  EXPECT_EQ(TextBetween("a=1;", "a=", ";", 99), "");
  EXPECT_EQ(TextBetween("<B>x</b>", "<b>", "</B>"), "");
  // Matching is case-sensitive unless the fifth argument is true.
  EXPECT_EQ(TextBetween("<B>x</b>", "<b>", "</B>", 0, true), "x");
}

TEST(TextSpan, ThreeFormsOverACookieLine) {
  const std::string cookie = "cna=Ab12; path=/";
  // An empty left marker means from the text's start, and an empty right one means to its end. A
  // missing marker gives an empty result in every form.
  EXPECT_EQ(TextSpan(cookie, "=", ";"), "Ab12");
  EXPECT_EQ(TextSpan("cna=Ab12", "=", ";"), "");  // no semicolon behind the equals sign
  EXPECT_EQ(TextSpan(cookie, "", ";"), "cna=Ab12");
  EXPECT_EQ(TextSpan("cna=Ab12", "", ";"), "");
  EXPECT_EQ(TextSpan(cookie, "=", ""), "Ab12; path=/");
  EXPECT_EQ(TextSpan(cookie, "#", ""), "");
  EXPECT_EQ(TextSpan("a#引号b", "#引号", ""), "b");  // markers are taken literally
}

TEST(HeaderLine, SplitsAtTheFirstColon) {
  EXPECT_EQ(HeaderName("Content-Type: text/html; a=b:c"), "Content-Type");
  EXPECT_EQ(HeaderValue("Content-Type: text/html; a=b:c"), "text/html; a=b:c");
  EXPECT_EQ(HeaderName("  Location :  http://x/ "), "Location");
  EXPECT_EQ(HeaderValue("  Location :  http://x/ "), "http://x/");
  // A line without a colon gives an empty name and value.
  EXPECT_EQ(HeaderName("HTTP/1.1 200 OK"), "");
  EXPECT_EQ(HeaderValue("HTTP/1.1 200 OK"), "");
}

TEST(Url, TakesAddressesApart) {
  struct Case {
    const char* url;
    bool plain;
    const char* host;
    const char* hostWithPort;
    const char* path;
  };
  const Case cases[] = {
      {"HTTP://WWW.Example.COM:8080/Path/A?q=1", false, "www.example.com", "www.example.com:8080",
       "/Path/A?q=1"},
      {"https://Shop.Example.com/x?y=/z", false, "shop.example.com", "shop.example.com", "/x?y=/z"},
      {"HTTPS://EX.com", false, "ex.com", "ex.com", "/"},
      {"detail.1688.com/offer/1.html", false, "detail.1688.com", "detail.1688.com", "/offer/1.html"},
      {"http://example.com", false, "example.com", "example.com", "/"},
      {"http://127.0.0.1:8123/a/b", true, "127.0.0.1", "127.0.0.1:8123", "/a/b"},
      {"HTTP://Up.Example.com/a", true, "http", "http:", "//Up.Example.com/a"},  // "http://" is case-sensitive here
      {"up.example.com:81", true, "up.example.com", "up.example.com:81", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlHost(c.url, false, c.plain), c.host);
    EXPECT_EQ(UrlHost(c.url, true, c.plain), c.hostWithPort);
    EXPECT_EQ(UrlPath(c.url, c.plain), c.path);
  }
}

TEST(Url, PlainFormReadsOnlyHttp) {
  // The plain form looks for "http://" only, so an https address yields the host "https";
  // callers of the plain form never pass https addresses on purpose.
  EXPECT_EQ(UrlHost("https://example.com/a", false, true), "https");
}

TEST(RegexEscaping, EscapesOnlyTheListedCharacters) {
  EXPECT_EQ(RegexEscape("(12.5)"), "\\(12\\.5\\)");
  // Only ( ) . / + * [ ] | and backslash are escaped; ? ^ $ { } pass through as written.
  EXPECT_EQ(RegexEscape("a/b+c*[d]|e?^${}\\中"), "a\\/b\\+c\\*\\[d\\]\\|e?^${}\\中");
  // In the JSON form each "/" becomes a pattern matching a backslash followed by a slash, the way
  // JSON may write it.
  EXPECT_EQ(RegexEscapeJson("http://x.cn/a(1)"), "http:\\\\\\/\\\\\\/x\\.cn\\\\\\/a\\(1\\)");
}

TEST(PercentEncode, EncodesGbkOrUtf8Bytes) {
  struct Case {
    const char* text;
    bool keepSafe;
    bool utf8;
    const char* expected;
  };
  // Bytes are GBK unless utf8 is set. keepSafe leaves letters, digits, '-' and '.' alone but still
  // encodes '_' and space.
  const Case cases[] = {
      {"中文", false, false, "%D6%D0%CE%C4"},
      {"中文", true, false, "%D6%D0%CE%C4"},
      {"中", false, true, "%E4%B8%AD"},
      {"Ab-1.z_ ", false, false, "%41%62%2D%31%2E%7A%5F%20"},
      {"Ab-1.z_ ", true, false, "Ab-1.z%5F%20"},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentEncode(c.text, c.keepSafe, c.utf8), c.expected) << c.text << c.keepSafe << c.utf8;
  }
}

TEST(Blanks, TrimAndRemoveSpaces) {
  // Trim strips ASCII spaces and the ideographic space U+3000 but not tabs, CR or LF. RemoveSpaces
  // removes the same two and keeps the tab.
  EXPECT_EQ(Trim("  a b　"), "a b");
  EXPECT_EQ(Trim("　 中 文　 "), "中 文");
  EXPECT_EQ(Trim("\ta \r\n"), "\ta \r\n");
  EXPECT_EQ(Trim(" \ta "), "\ta");
  EXPECT_EQ(Trim("　　"), "");
  EXPECT_EQ(RemoveSpaces(" a　b c\t "), "abc\t");
}

TEST(SplitText, KeepsInnerEmptiesDropsTrailingOne) {
  using Pieces = std::vector<std::string>;
  // Inner and leading empty pieces are kept, only one trailing empty piece is dropped, and empty
  // text gives no pieces.
  EXPECT_EQ(SplitText("a,b,,c", ","), (Pieces{"a", "b", "", "c"}));
  EXPECT_EQ(SplitText(",a", ","), (Pieces{"", "a"}));
  EXPECT_EQ(SplitText("a,", ","), (Pieces{"a"}));
  EXPECT_EQ(SplitText("a,,", ","), (Pieces{"a", ""}));
  EXPECT_EQ(SplitText("", ","), Pieces{});
  EXPECT_EQ(SplitText("a<br>b", "<br>"), (Pieces{"a", "b"}));
  EXPECT_EQ(SplitText("abc", ";"), (Pieces{"abc"}));
}

TEST(SmallHelpers, ReplaceLowerFind) {
  // Matches are taken left to right without overlap, so aaa gives ba. An empty needle leaves the
  // text unchanged.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("a.b.c", ".", ".."), "a..b..c");  // no rescanning of inserted text
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  // Only ASCII letters are lowered; Ä stays as it is.
  EXPECT_EQ(LowerAscii("ABC中Ä"), "abc中Ä");

  EXPECT_EQ(FindText("abcABC", "BC"), 4u);
  EXPECT_EQ(FindText("abcABC", "BC", 0, true), 1u);
  EXPECT_EQ(FindText("abcABC", "bc", 2), std::string::npos);
  EXPECT_EQ(FindText("abc", "", 1), 1u);
  EXPECT_EQ(FindText("abc", "", 3), std::string::npos);
  // Offsets are in bytes: each character here takes 3 bytes, so starting at 4 skips the first 文 at
  // 3 and finds the second at 9. With an empty needle, a start inside the text returns the start
  // and a start at the end returns npos.
  EXPECT_EQ(FindText("中文中文", "文", 4), 9u);
}

TEST(TextTest, TitleEntitiesDecodeAsTheMarketplaceWritesThem) {
  // The doubly encoded ampersand comes out as a space, and &deg; becomes the degree sign.
  const std::pair<const char*, const char*> cases[] = {
      {"&lt;新款&gt; 杯", "<新款> 杯"},
      {"A&amp;amp;B", "A B"},
      {"&quot;夏日&quot; 5&deg;C", "\"夏日\" 5°C"},
      {"无实体", "无实体"},
  };
  for (const auto& [name, decoded] : cases) EXPECT_EQ(decodeTitleEntities(name), decoded) << name;
}

}  // namespace
}  // namespace kestrune
