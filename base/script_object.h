// Object literals of a page's scripts, taken into the JSON library. Pages assign their data as
// JavaScript, which is close to JSON but not it: keys may be bare numbers or names, strings may
// take single quotes and escapes JSON lacks, and the object may be the argument of a call. The
// reader turns one such literal into strict JSON in one bounded pass, so that no page can make it
// hang, crash or hold more memory than a small multiple of its own size.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrune {

struct ScriptObjectLimits {
  std::size_t largestLiteral = 16u << 20;  // bytes of the literal's text
  int deepestNesting = 256;                // objects and arrays inside each other
};

// The literal that starts at `text` (after spaces and comments) as strict JSON text, and how many
// bytes of `text` it took. Bare keys are quoted; single-quoted strings, "\x41", "\v", "\'" and raw
// line breaks become their JSON forms; trailing commas go; `undefined`, `NaN`, `Infinity` and a
// bare name standing as a value (`window.contextPath`) become null. A function, an expression or
// a text beyond the limits is an error that says where.
struct ScriptLiteral {
  std::string json;
  std::size_t length = 0;
};
std::expected<ScriptLiteral, std::string> scriptLiteralToJson(std::string_view text,
                                                              const ScriptObjectLimits& limits = {});

// The object assigned right after `marker` in `page` (`marker{…}` or `marker = {…}`), or, when a
// call stands there (`marker(function(a,b){…})(x,{…})`), the last object literal among the call's
// arguments. Parsed by the JSON library; invalid UTF-8 in its strings is replaced, never thrown.
std::expected<nlohmann::ordered_json, std::string> scriptObjectAfter(std::string_view page, std::string_view marker,
                                                             const ScriptObjectLimits& limits = {});

// `node` itself, or, when it is a back-reference `{"$ref":"$.a.b[0]"}` into `root`, what that
// path leads to (references to references followed a few times); null when the path leads nowhere.
const nlohmann::ordered_json* followReference(const nlohmann::ordered_json& root, const nlohmann::ordered_json& node);

}  // namespace kestrune
