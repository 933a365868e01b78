// The JSON text of what the command line leaves for scripts (the run report, check-package
// --json): members in the order the caller adds them, two spaces of indentation, every invalid
// UTF-8 byte as U+FFFD so that every JSON reader takes the text, and a closing line break. What
// goes into which object is the caller's.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kestrune::cli {

using Json = nlohmann::ordered_json;

std::string jsonText(const Json& value);

// A number of seconds to the hundredth (JSON has no word for infinity: null then).
Json hundredths(double seconds);

}  // namespace kestrune::cli
