/*
 * Turns system error numbers into the system's text, and makes random name parts from one
 * generator that is seeded once from the system's random source and shared by all threads under a
 * lock.
 */
#include "base/platform_shared.h"

#include <cstdint>
#include <mutex>
#include <random>
#include <system_error>

namespace kestrune::platform_shared {

std::string systemReason(int error) { return std::system_category().message(error); }

std::string unpredictablePart() {
  static std::mutex mutex;
  static std::mt19937_64 generator{[] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }()};
  std::uint64_t value;
  {
    std::lock_guard lock(mutex);
    value = generator();
  }
  static const char* digits = "0123456789abcdef";
  std::string part(12, '0');
  // Each digit takes the lowest four bits, so twelve digits use 48 of the 64 random bits.
  for (char& digit : part) {
    digit = digits[value & 15];
    value >>= 4;
  }
  return part;
}

}  // namespace kestrune::platform_shared
