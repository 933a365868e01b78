/*
 * Renders JSON text for scripts and rounds seconds to hundredths, giving null for NaN or infinity.
 */
#include "cli/json_writer.h"

#include <cmath>

namespace kestrune::cli {

std::string jsonText(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json hundredths(double seconds) {
  if (!std::isfinite(seconds)) return nullptr;
  return std::round(seconds * 100) / 100;
}

}  // namespace kestrune::cli
