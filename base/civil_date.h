// Day counts of the proleptic Gregorian calendar, relative to 1970-01-01, computed without the
// C library's time zone: log stamps, stored date values and package names all count days this way.
#pragma once

#include <cstdint>

namespace kestrune {

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
};

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
CivilDate civilFromDays(std::int64_t days);

}  // namespace kestrune
