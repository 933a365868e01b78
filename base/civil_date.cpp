/*
 * Converts between calendar dates and day counts from 1970-01-01 in both directions. It also turns
 * a broken-down clock reading into seconds, counting from eight hours past that day.
 */
#include "base/civil_date.h"

namespace kestrune {

// Both directions count in eras of 400 years (146097 days), which repeat exactly, with March as
// the first month so that the leap day ends a year.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // January and February count as months 10 and 11 of the year before.
  year -= month <= 2 ? 1 : 0;
  // This rounds down for negative years, so year -1 falls in era -1 and not era 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // For example, March maps to 0 and gives day 0, while January maps to 10 and gives (1530+2)/5 =
  // 306.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For example, 1970-01-01 becomes year 1969, era 4, day of era 135080, and
  // 4*146097+135080-719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // These terms remove the leap days taken every 4, 100 and 400 years before dividing by 365.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  date.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

// tm_year counts from 1900 and tm_mon from 0. A reading of 1970-01-01 08:00:00 gives 0.
std::int64_t secondsSince1970At8(const std::tm& localTime) {
  return daysFromCivil(localTime.tm_year + 1900LL, static_cast<unsigned>(localTime.tm_mon + 1),
                       static_cast<unsigned>(localTime.tm_mday)) * 86400LL +
         localTime.tm_hour * 3600LL + localTime.tm_min * 60LL + localTime.tm_sec - 8 * 3600LL;
}

}  // namespace kestrune
