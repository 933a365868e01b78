// Day counts of the proleptic Gregorian calendar, relative to 1970-01-01, computed without the
// C library's time zone: log stamps, stored date values and package names all count days this way.
#pragma once

#include <cstdint>
#include <ctime>

namespace kestrune {

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
};

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
CivilDate civilFromDays(std::int64_t days);

// Seconds from 1970-01-01 08:00:00 to a local clock reading, the clock read as if it were that
// zone's: the shop tool's time numbers (package names, picture names) agree on the same
// wall-clock second whatever the machine's zone.
std::int64_t secondsSince1970At8(const std::tm& localTime);

}  // namespace kestrune
