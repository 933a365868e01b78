// What the platform sources of both systems share; included by them alone.
#pragma once

#include <string>

namespace kestrune::platform_shared {

// The system's word for an error number (errno on Linux, GetLastError() on Windows).
std::string systemReason(int error);

// Twelve hexadecimal digits from the system's random source, so a name cannot be planted ahead.
std::string unpredictablePart();

// How many random names a new file tries before it gives up.
constexpr int kNameAttempts = 100;

}  // namespace kestrune::platform_shared
