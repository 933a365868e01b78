// The command line's own pieces without a child process: the status line's bytes and the JSON of
// the run report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/json_writer.h"
#include "cli/run_report.h"

namespace kestrune {
namespace {

using namespace kestrune::cli;

// Each case gives what the status line shows now, the log text to print and the new status, then
// the exact bytes expected. The erase sequence is a carriage return plus the ANSI
// erase-to-end-of-line. It is written only when a status is on screen and either log lines must go
// above it or the status changes.
TEST(StatusLineTest, LogLinesGoAboveTheStatusLine) {
  const std::string erase = "\r\x1b[K";
  struct Case {
    std::string shown, lines, status, bytes;
  };
  // When log lines arrive under an unchanged status, the status is still rewritten: erase, then
  // "line\n", then "3/10 items" again. The lines pushed it up and off its row.
  const Case cases[] = {
      {"", "", "", ""},
      {"", "", "3/10 items", "3/10 items"},
      {"3/10 items", "", "4/10 items", erase + "4/10 items"},
      {"3/10 items", "", "3/10 items", ""},  // nothing changed: nothing written
      {"3/10 items", "line\n", "3/10 items", erase + "line\n3/10 items"},
      {"", "one\ntwo\n", "1/2", "one\ntwo\n1/2"},
      {"3/10 items", "", "", erase},  // cleared
      {"3/10 items", "last\n", "", erase + "last\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusLineFrame(c.shown, c.lines, c.status), c.bytes)
        << "[" << c.shown << "] [" << c.lines << "] [" << c.status << "]";
  }
}

// Strings come out escaped and valid; members keep the order they were added in; a number of
// seconds keeps two places at most, and one that is not finite becomes null.
TEST(JsonTextTest, EscapesOrderAndNumbers) {
  const std::pair<std::string, std::string> strings[] = {
      {"", "\"\""},
      {"宝贝 A", "\"宝贝 A\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\r\nb\tc\b\f", "\"a\\r\\nb\\tc\\b\\f\""},
      {std::string("\x01\x1b\x1f\x7f", 4), "\"\\u0001\\u001b\\u001f\x7f\""},
      {std::string("nul\0!", 5), "\"nul\\u0000!\""},
      {"bad \xff\xfe end", "\"bad \xEF\xBF\xBD\xEF\xBF\xBD end\""},  // invalid UTF-8 -> U+FFFD
  };
  // jsonText ends its output with a newline even for a lone string.
  for (const auto& [text, json] : strings) EXPECT_EQ(jsonText(Json(text)), json + "\n") << text;

  // "zeta" is added before "alpha" and comes out first, so keys are not sorted. hundredths(0.254)
  // prints 0.25 and hundredths(INFINITY) prints null. Empty containers print as [] and {} on one
  // line.
  const Json json = {{"zeta", Json::array()},
                     {"alpha", {-3, hundredths(0.254), hundredths(12.5), hundredths(INFINITY), false,
                                Json::object()}}};
  EXPECT_EQ(jsonText(json),
            "{\n"
            "  \"zeta\": [],\n"
            "  \"alpha\": [\n"
            "    -3,\n"
            "    0.25,\n"
            "    12.5,\n"
            "    null,\n"
            "    false,\n"
            "    {}\n"
            "  ]\n"
            "}\n");
}

// Sets the time zone of the C library for the life of the object.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv below.
    if (const char* before = std::getenv("TZ")) before_ = before;
    set(zone);
  }
  // With no TZ set before, the variable is removed instead of being set to an empty string. tzset
  // then makes the C library re-read the zone.
  ~TimeZone() {
    if (before_) {
      set(before_->c_str());
    } else {
#ifdef _WIN32
      _putenv_s("TZ", "");
      _tzset();
#else
      unsetenv("TZ");
      tzset();
#endif
    }
  }

 private:
  // tzset must follow each change, otherwise localtime keeps the zone it read earlier.
  static void set(const char* zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone);
    _tzset();
#else
    setenv("TZ", zone, 1);
    tzset();
#endif
  }
  // Empty when TZ was not set at construction.
  std::optional<std::string> before_;
};

// POSIX TZ offsets count west as positive. So "CST-8" is eight hours ahead of UTC, and moment 0
// reads 08:00+08:00. "NST+3:30" is three and a half hours behind: 22:13:20 UTC becomes
// 18:43:20-03:30.
TEST(RunReportTest, TimesAreLocalWithTheirOffset) {
  const struct {
    const char* zone;
    std::time_t moment;
    const char* text;
  } cases[] = {
      {"CST-8", 0, "1970-01-01T08:00:00+08:00"},
      {"UTC0", 1700000000, "2023-11-14T22:13:20+00:00"},
      {"NST+3:30", 1700000000, "2023-11-14T18:43:20-03:30"},
      {"CST-8", 1704038400, "2024-01-01T00:00:00+08:00"},  // still 2023 in UTC
  };
  for (const auto& c : cases) {
    // Scoped to one iteration, so each case restores TZ before the next one sets it.
    TimeZone zone(c.zone);
    EXPECT_EQ(isoLocalTime(c.moment), c.text) << c.zone;
  }
}

// The counts sum the items up: each item once under each code it has findings of, failed items
// too, and apart from them the items copied with only some of their SKUs.
TEST(RunReportTest, ReportListsEachItemByNumber) {
  // Pins the zone so both timestamps carry +08:00. Ended is 63 seconds after started, hence
  // 08:40:00 and 08:41:03.
  TimeZone zone("CST-8");
  RunReport report;
  report.started = 1765500000;
  report.ended = 1765500063;
  report.packagePath = "/home/shop/packages/today.csv";
  report.written = true;
  // Three items in total but only two outcomes, so one is counted as notReached.
  report.totalItems = 3;
  // A Refused finding prints as "refused": true. This item's skusLeftOut of 1 does not add to
  // partialSkus, which stays at 1 from the done item.
  const ItemOutcome failed{.itemNumber = 2,
                           .offerId = "529999999999",
                           .listName = "已下架 \"旧款\"",
                           .address = "https://detail.example/offer/529999999999.html",
                           .failureReason = "没有取到宝贝页面（HTTP 404）",
                           .missingPictures = {},
                           .seconds = 0.254,
                           .skusLeftOut = 1,
                           .importFindings = {{"price-outside-skus", "宝贝价格 9.00 不在 SKU 价格范围内",
                                               FindingSeverity::Refused}}};
  // Two description-picture-missing findings on this item still count once under that code. All
  // three still appear in its warnings.
  const ItemOutcome done{.itemNumber = 1,
                         .offerId = "520000000001",
                         .listName = "女式T恤",
                         .address = "https://detail.example/offer/520000000001.html",
                         .packaged = true,
                         .failureReason = {},
                         .picturesStored = 7,
                         .missingPictures = {},
                         .seconds = 12.5,
                         .skusLeftOut = 2,
                         .importFindings = {{"description-picture-missing", "描述里的图片不在数据包里：a.jpg",
                                             FindingSeverity::Warning},
                                            {"title-too-long", "标题长 74（汉字算 2），超过 60",
                                             FindingSeverity::Warning},
                                            {"description-picture-missing", "描述里的图片不在数据包里：b.jpg",
                                             FindingSeverity::Warning}}};
  // Added out of order, yet the items are listed by number. "kind" and "stopped" are not set here,
  // so their values come from RunReport itself.
  report.items = {failed, done};

  EXPECT_EQ(runReportJson(report), R"({
  "started": "2025-12-12T08:40:00+08:00",
  "ended": "2025-12-12T08:41:03+08:00",
  "package": "/home/shop/packages/today.csv",
  "kind": "taobao",
  "written": true,
  "stopped": false,
  "counts": {
    "total": 3,
    "done": 1,
    "failed": 1,
    "notReached": 1,
    "partialSkus": 1,
    "findings": {
      "description-picture-missing": 1,
      "price-outside-skus": 1,
      "title-too-long": 1
    }
  },
  "items": [
    {
      "number": 1,
      "listName": "女式T恤",
      "offerId": "520000000001",
      "address": "https://detail.example/offer/520000000001.html",
      "result": "done",
      "picturesStored": 7,
      "seconds": 12.5,
      "skusLeftOut": 2,
      "warnings": [
        {
          "code": "description-picture-missing",
          "words": "描述里的图片不在数据包里：a.jpg",
          "refused": false
        },
        {
          "code": "title-too-long",
          "words": "标题长 74（汉字算 2），超过 60",
          "refused": false
        },
        {
          "code": "description-picture-missing",
          "words": "描述里的图片不在数据包里：b.jpg",
          "refused": false
        }
      ]
    },
    {
      "number": 2,
      "listName": "已下架 \"旧款\"",
      "offerId": "529999999999",
      "address": "https://detail.example/offer/529999999999.html",
      "result": "failed",
      "reason": "没有取到宝贝页面（HTTP 404）",
      "picturesStored": 0,
      "seconds": 0.25,
      "skusLeftOut": 1,
      "warnings": [
        {
          "code": "price-outside-skus",
          "words": "宝贝价格 9.00 不在 SKU 价格范围内",
          "refused": true
        }
      ]
    }
  ]
}
)");
}

}  // namespace
}  // namespace kestrune
