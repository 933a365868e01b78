/*
 * Checks that scriptLiteralToJson turns a JavaScript object or array literal into strict JSON,
 * reporting how many bytes the literal took or returning an error string. scriptObjectAfter finds
 * a marker in page text and parses the literal that follows it, including the last object argument
 * of a call. followReference resolves "$ref" objects against a parsed root. ScriptObjectLimits
 * bounds the literal's size.
 */
#include "base/script_object.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

TEST(ScriptObject, LiteralsBecomeStrictJson) {
  const struct {
    std::string literal;
    std::string json;
  } cases[] = {
      {R"({"a":1})", R"({"a":1})"},
      // Bare keys, numbers as keys, single quotes, trailing commas.
      {R"({a:1, $b_2:'x', 6290953586037:0.3,})", R"({"a":1,"$b_2":"x","6290953586037":0.3})"},
      {R"(['it\'s', "say \"hi\"", 'a"b',])", R"(["it's","say \"hi\"","a\"b"])"},
      // Escapes JSON lacks, and raw control characters inside a string.
      {"{'t':'\\x41\\v\\0\\u4e2d\\/'}", R"({"t":"\u0041\u000b\u0000\u4e2d\/"})"},
      {"{'t':'line\nbreak\tand tab'}", R"({"t":"line\u000abreak\u0009and tab"})"},
      // Numbers in the forms JSON refuses.
      {"[.5, 5., +1, 0x1F, -0x10, 007, 1e3, -2.5E-2]", "[0.5,5,1,31,-16,7,1e3,-2.5e-2]"},
      // Names JSON does not know stand as null; comments go.
      {"{a:undefined, b:NaN, c:Infinity, d:window.contextPath, e:true, f:null} // end",
       R"({"a":null,"b":null,"c":null,"d":null,"e":true,"f":null})"},
      {"{/* x */ a : [ 1 , /* y */ 2 ] }", R"({"a":[1,2]})"},
      {R"({"$ref":"$.a.b[0]"})", R"({"$ref":"$.a.b[0]"})"},
      {"{}", "{}"},
  };
  for (const auto& c : cases) {
    const auto read = scriptLiteralToJson(c.literal);
    // The result converts to false on failure and carries error(); on success it holds json and
    // length.
    ASSERT_TRUE(read) << c.literal << ": " << read.error();
    EXPECT_EQ(read->json, c.json) << c.literal;
    // Parsing with exceptions turned off yields a discarded value on bad input, so this confirms
    // the output is valid JSON.
    EXPECT_FALSE(nlohmann::ordered_json::parse(read->json, nullptr, false).is_discarded()) << read->json;
  }
}

TEST(ScriptObject, TheLiteralEndsWhereItCloses) {
  // The brace inside the string must not close the object, and the text after the semicolon is not
  // read.
  const auto read = scriptLiteralToJson(R"( {"a":"}"};window.x={"b":2};)");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->json, R"({"a":"}"})");
  // The length counts from the start of the input, leading space included: 1 space plus the 9
  // bytes of the object.
  EXPECT_EQ(read->length, 10u);
}

TEST(ScriptObject, WhatIsNotDataIsAnErrorNeverAThrow) {
  const char* bad[] = {
      "",
      "x",
      "{a:function(){return 1}}",
      "{a:new Date()}",
      "{a:f(1)}",
      "{a:1 b:2}",
      "{a 1}",
      "{'a':'open",
      "{a:[1,2}",
      "[1,2",
      "{a:'\\x4'}",
      "{a:'\\u12'}",
      "{a:-}",
      "{a:1e}",
      "{a:0x}",
      "{a:#}",
      "{\"a\":1,,\"b\":2}",
      // A bare key or name that runs to the end of the text.
      "{abc",
      "{a:tru",
      "{\"a\":1, ",
  };
  for (const char* literal : bad) {
    const auto read = scriptLiteralToJson(literal);
    EXPECT_FALSE(read) << literal;
    if (!read) {
      // Every refusal is reported as an error text containing 字节, never as an exception.
      EXPECT_NE(read.error().find("字节"), std::string::npos) << read.error();
    }
  }
}

TEST(ScriptObject, LimitsHoldForDeepAndLargeLiterals) {
  // Nesting 100000 deep is refused while 200 deep is accepted, so the default depth bound lies
  // between them.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(scriptLiteralToJson(deep));
  const std::string nested = std::string(200, '[') + std::string(200, ']');
  EXPECT_TRUE(scriptLiteralToJson(nested));

  ScriptObjectLimits small;
  // With a limit of 64 bytes, a literal of 8 + 100 = 108 bytes is refused and one of 8 + 40 = 48
  // bytes is accepted.
  small.largestLiteral = 64;
  EXPECT_FALSE(scriptLiteralToJson("{\"a\":\"" + std::string(100, 'x') + "\"}", small));
  EXPECT_TRUE(scriptLiteralToJson("{\"a\":\"" + std::string(40, 'x') + "\"}", small));
}

TEST(ScriptObject, TheObjectAfterAMarkerOrInACall) {
  const auto plain = scriptObjectAfter("<script>window.__INIT_DATA={a:1};</script>", "window.__INIT_DATA=");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ((*plain)["a"], 1);

  // The marker can be followed by blanks and '=' before the literal starts.
  const auto assigned = scriptObjectAfter("var data = {'b':[1]};", "var data");
  ASSERT_TRUE(assigned) << assigned.error();
  EXPECT_EQ((*assigned)["b"][0], 1);

  // The page's call shape: the function is passed over, the last object argument is the data.
  const auto call = scriptObjectAfter(
      R"js(window.context=(function(path,ctx){ctx.path=path;if(")"){}return ctx})(window.contextPath,{"result":{"x":")"}});)js",
      "window.context=");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ((*call)["result"]["x"], ")");

  // Each of these fails: no marker, a call with no object argument, an unclosed call, and an
  // object cut off.
  EXPECT_FALSE(scriptObjectAfter("window.other={}", "window.context="));
  EXPECT_FALSE(scriptObjectAfter("window.context=(function(a){return a})(1, 'x');", "window.context="));
  EXPECT_FALSE(scriptObjectAfter("window.context=(function(a){return a}", "window.context="));
  EXPECT_FALSE(scriptObjectAfter("window.context=(function(a){return a})(1, {a:", "window.context="));

  // Invalid UTF-8 inside a string is replaced, not refused.
  const auto odd = scriptObjectAfter("x={\"a\":\"\xff\xfe\"}", "x=");
  ASSERT_TRUE(odd) << odd.error();
  // Each invalid byte becomes one U+FFFD, three bytes in UTF-8.
  EXPECT_EQ((*odd)["a"], "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ScriptObject, BackReferencesLeadWhereTheirPathSays) {
  const auto root = nlohmann::ordered_json::parse(R"({
    "a": {"b": [{"c": 7}, {"d": {"$ref": "$.a.b[0]"}}]},
    "loop": {"$ref": "$.loop"},
    "far": {"$ref": "$.a.b[9]"},
    "odd": {"$ref": "a.b"},
    "notRef": {"$ref": "$.a", "other": 1}
  })");
  // The path $.a.b[0] leads from the root through a, b and index 0.
  EXPECT_EQ(*followReference(root, root["a"]["b"][1]["d"]), root["a"]["b"][0]);
  // An index past the array's end and a path not starting with "$" both give nullptr.
  EXPECT_EQ(followReference(root, root["far"]), nullptr);
  EXPECT_EQ(followReference(root, root["odd"]), nullptr);
  // An object with keys besides "$ref" is not a reference and comes back as itself, as does any
  // plain object.
  EXPECT_EQ(followReference(root, root["notRef"]), &root["notRef"]);
  EXPECT_EQ(followReference(root, root["a"]), &root["a"]);
  // A reference to itself ends after a few hops instead of looping.
  EXPECT_NE(followReference(root, root["loop"]), nullptr);
}

}  // namespace
}  // namespace kestrune
