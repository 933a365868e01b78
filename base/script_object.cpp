/*
 * Turns a JavaScript object or array literal found in a page into strict JSON text, and then into
 * the JSON library's ordered value. LiteralReader walks one literal by recursive descent. It
 * appends the JSON form to a single output string and keeps the first error together with its byte
 * offset. scriptLiteralToJson runs one reader per call. scriptObjectAfter finds the marker, passes
 * over an '=' or a call's function, gives the literal to the reader and parses the result.
 * followReference then resolves "$ref" path objects inside the parsed tree.
 */
#include "base/script_object.h"

#include <cstdint>

#include "base/encoding.h"

namespace kestrune {

namespace {

bool isNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}
bool isNamePart(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUnicodeEscape(std::string& out, unsigned value) {
  static constexpr char Hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += Hex[(value >> shift) & 0xF];
}

// One pass over the literal, writing its JSON form. Every step consumes at least one byte, and
// nesting is counted, so the work is linear in the text and the stack stays shallow.
class LiteralReader {
 public:
  // The view is cut to one byte more than the limit, so reading never looks further. A longer
  // literal either runs out of text and fails as unfinished, or closes on that extra byte and
  // fails in read.
  LiteralReader(std::string_view text, const ScriptObjectLimits& limits)
      : text_(text.substr(0, limits.largestLiteral + 1)), limits_(limits) {}

  // Only '{' or '[' may open the literal, after blanks and comments. The returned length is the
  // offset just past its closing bracket, counted from the start of the given text, so it includes
  // any leading space or comment that was skipped.
  std::expected<ScriptLiteral, std::string> read() {
    skipSpace();
    if (at_ >= text_.size() || (text_[at_] != '{' && text_[at_] != '[')) return fail("没有对象或数组");
    if (!value(0)) return std::unexpected(error_);
    // With largestLiteral 10, an 11-byte literal closes with at_ = 11 and is refused here.
    if (at_ > limits_.largestLiteral) return fail("对象超过大小上限");
    return ScriptLiteral{std::move(out_), at_};
  }

 private:
  // fail serves read, which returns at once. The nested methods can only return false, so they use
  // stop, which keeps the first message and offset; the outer returns that follow leave it
  // unchanged.
  std::unexpected<std::string> fail(std::string_view what) {
    return std::unexpected(std::string(what) + "（第 " + std::to_string(at_) + " 字节）");
  }
  bool stop(std::string_view what) {
    if (error_.empty()) error_ = std::string(what) + "（第 " + std::to_string(at_) + " 字节）";
    return false;
  }

  // An unclosed block comment eats the rest of the text, and the caller then fails because the
  // object has no end.
  void skipSpace() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++at_;
      } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '*') {
        const std::size_t end = text_.find("*/", at_ + 2);
        at_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else if (static_cast<unsigned char>(c) == 0xC2 && at_ + 1 < text_.size() &&
                 static_cast<unsigned char>(text_[at_ + 1]) == 0xA0) {
        at_ += 2;  // a no-break space
      } else {
        return;
      }
    }
  }

  // depth counts the containers already open. With deepestNesting 256, the 257th bracket inside
  // the others is refused before any recursion, which bounds the stack.
  bool value(int depth) {
    skipSpace();
    if (at_ >= text_.size()) return stop("对象没有结束");
    const char c = text_[at_];
    if (c == '{' || c == '[') {
      if (depth >= limits_.deepestNesting) return stop("对象嵌套过深");
      return c == '{' ? object(depth + 1) : array(depth + 1);
    }
    if (c == '"' || c == '\'') return string();
    // JavaScript allows ".5" and "+1", so '.' and '+' also open a number; number() rewrites them.
    if (isDigit(c) || c == '-' || c == '+' || c == '.') return number();
    // Every byte from 0x80 up counts as a name start, so a non-ASCII byte opening a value is read
    // as a name and becomes null.
    if (isNameStart(static_cast<unsigned char>(c))) return name();
    return stop("无法识别的值");
  }

  bool object(int depth) {
    ++at_;
    out_ += '{';
    bool first = true;
    while (true) {
      skipSpace();
      if (at_ >= text_.size()) return stop("对象没有结束");
      if (text_[at_] == '}') {
        ++at_;
        out_ += '}';
        return true;
      }
      // From the second member on, a comma is required. It is written only after the next token
      // proves not to be '}', so {a:1,} gives {"a":1}.
      if (!first) {
        if (text_[at_] != ',') return stop("缺少逗号");
        ++at_;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == '}') continue;  // a trailing comma
        out_ += ',';
      }
      first = false;
      // The member's value is read with the object's own depth, since members sit at its level.
      if (!key()) return false;
      skipSpace();
      if (at_ >= text_.size() || text_[at_] != ':') return stop("缺少冒号");
      ++at_;
      out_ += ':';
      if (!value(depth)) return false;
    }
  }

  // This has the same shape as object, without keys. [1,] gives [1], while [1,,2] fails because
  // the second comma is no value.
  bool array(int depth) {
    ++at_;
    out_ += '[';
    bool first = true;
    while (true) {
      skipSpace();
      if (at_ >= text_.size()) return stop("数组没有结束");
      if (text_[at_] == ']') {
        ++at_;
        out_ += ']';
        return true;
      }
      if (!first) {
        if (text_[at_] != ',') return stop("缺少逗号");
        ++at_;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == ']') continue;
        out_ += ',';
      }
      first = false;
      if (!value(depth)) return false;
    }
  }

  // Bare keys take name bytes, digits and dots, so 1.5 as a key becomes "1.5". Their bytes are
  // copied with no escaping.
  bool key() {
    // A comma may be the text's last byte.
    if (at_ >= text_.size()) return stop("对象没有结束");
    const char c = text_[at_];
    if (c == '"' || c == '\'') return string();
    const std::size_t start = at_;
    while (at_ < text_.size() && (isNamePart(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) ++at_;
    if (at_ == start) return stop("无法识别的键");
    out_ += '"';
    out_.append(text_.substr(start, at_ - start));
    out_ += '"';
    return true;
  }

  bool string() {
    const char quote = text_[at_++];
    out_ += '"';
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == quote) {
        out_ += '"';
        return true;
      }
      if (c == '"') {
        out_ += "\\\"";
      } else if (static_cast<unsigned char>(c) < 0x20) {
        appendUnicodeEscape(out_, static_cast<unsigned char>(c));
      } else if (c != '\\') {
        out_ += c;
      } else if (!escape()) {
        return false;
      }
    }
    // This is also reached when the one-byte-over cut ends the text inside a string.
    return stop("字符串没有结束");
  }

  // After a backslash: JSON's own escapes stay, the others of the language become what they mean.
  bool escape() {
    if (at_ >= text_.size()) return stop("字符串没有结束");
    const char e = text_[at_++];
    switch (e) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        out_ += '\\';
        out_ += e;
        return true;
      case 'v': appendUnicodeEscape(out_, 0x0B); return true;
      case '0': appendUnicodeEscape(out_, 0); return true;
      case 'u': {
        if (at_ + 4 > text_.size()) return stop("\\u 转义不完整");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = hexValue(text_[at_ + i]);
          if (digit < 0) return stop("\\u 转义不完整");
          value = value * 16 + static_cast<unsigned>(digit);
        }
        at_ += 4;
        appendUnicodeEscape(out_, value);
        return true;
      }
      case 'x': {
        if (at_ + 2 > text_.size() || hexValue(text_[at_]) < 0 || hexValue(text_[at_ + 1]) < 0) {
          return stop("\\x 转义不完整");
        }
        appendUnicodeEscape(out_, static_cast<unsigned>(hexValue(text_[at_]) * 16 + hexValue(text_[at_ + 1])));
        at_ += 2;
        return true;
      }
      // A backslash before a line break continues the line. The break, with \r\n counted as one,
      // adds nothing to the string.
      case '\r':
        if (at_ < text_.size() && text_[at_] == '\n') ++at_;
        return true;  // a line continued
      case '\n': return true;
      default:
        // "\'" and any other escaped character stand for themselves.
        if (static_cast<unsigned char>(e) < 0x20) {
          appendUnicodeEscape(out_, static_cast<unsigned char>(e));
        } else {
          out_ += e;
        }
        return true;
    }
  }

  // JSON numbers are stricter than the language's: ".5", "5.", "+1" and "0x1F" get their JSON form.
  bool number() {
    const std::size_t start = at_;
    // The sign is taken first, so "-0x1F" reads as hex as well. A '+' is consumed and never
    // written.
    if (text_[at_] == '+' || text_[at_] == '-') ++at_;
    const bool negative = text_[start] == '-';
    if (at_ + 1 < text_.size() && text_[at_] == '0' && (text_[at_ + 1] == 'x' || text_[at_ + 1] == 'X')) {
      at_ += 2;
      std::uint64_t value = 0;
      std::size_t digits = 0;
      for (; at_ < text_.size() && hexValue(text_[at_]) >= 0; ++at_, ++digits) {
        // If value already uses more than 60 bits, another digit would pass 64. Sixteen F digits
        // are accepted, and a seventeenth is refused.
        if (value >> 60) return stop("数字过大");
        value = value * 16 + static_cast<unsigned>(hexValue(text_[at_]));
      }
      if (digits == 0) return stop("无法识别的数字");
      // The hex value is written in decimal: -0x1F gives -31.
      out_ += (negative ? "-" : "") + std::to_string(value);
      return true;
    }
    std::string digits;
    while (at_ < text_.size() && isDigit(text_[at_])) digits += text_[at_++];
    std::string fraction;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      while (at_ < text_.size() && isDigit(text_[at_])) fraction += text_[at_++];
    }
    if (digits.empty() && fraction.empty()) {
      // This is reached with only a sign or a lone dot. -Infinity and +Infinity become null, and
      // anything else fails.
      if (text_.substr(at_).starts_with("Infinity")) {
        at_ += 8;
        out_ += "null";
        return true;
      }
      return stop("无法识别的数字");
    }
    // Leading zeros are a form JSON refuses; the value is the same without them.
    std::size_t zeros = 0;
    while (zeros + 1 < digits.size() && digits[zeros] == '0') ++zeros;
    // The loop keeps the last digit: "007" becomes "7" and "000" becomes "0".
    digits.erase(0, zeros);
    if (negative) out_ += '-';
    // Empty digits come from forms like ".5", which becomes "0.5".
    out_ += digits.empty() ? "0" : digits;
    // An empty fraction drops the dot, so "5." becomes "5".
    if (!fraction.empty()) out_ += "." + fraction;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      std::string exponent = "e";
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) exponent += text_[at_++];
      const std::size_t before = exponent.size();
      while (at_ < text_.size() && isDigit(text_[at_])) exponent += text_[at_++];
      // An exponent needs digits: "1e" fails, while "1e+5" is copied as it is.
      if (exponent.size() == before) return stop("无法识别的数字");
      out_ += exponent;
    }
    return true;
  }

  // true, false and null as they are; any other bare name as a value is one this reader cannot
  // know (undefined, NaN, a variable): null. A call or an expression is not data.
  bool name() {
    const std::size_t start = at_;
    while (at_ < text_.size() && (isNamePart(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) ++at_;
    const std::string_view word = text_.substr(start, at_ - start);
    if (word == "function" || word == "new") return stop("对象里有函数或表达式");
    skipSpace();
    // A '(', '+', '=' or '?' after the name marks a call or an expression. A name followed by ','
    // or '}' stands as a value.
    if (at_ < text_.size() && (text_[at_] == '(' || text_[at_] == '+' || text_[at_] == '=' || text_[at_] == '?')) {
      return stop("对象里有函数或表达式");
    }
    out_ += word == "true" || word == "false" || word == "null" ? std::string(word) : std::string("null");
    return true;
  }

  std::string_view text_;
  // The limits are held by reference and must outlive the reader; scriptLiteralToJson's reader
  // lives only for the call.
  const ScriptObjectLimits& limits_;
  std::size_t at_ = 0;
  std::string out_;
  // error_ stays empty until the first stop.
  std::string error_;
};

// The end of the balanced (…) that opens at `at`, strings and comments inside it skipped; npos
// when it does not close.
std::size_t closingParenthesis(std::string_view text, std::size_t at) {
  // `at` must point at the '(' so that depth reaches 1 there. Inside a quote, a backslash skips
  // the next byte. For "(a)" the result is 2.
  int depth = 0;
  char quote = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (quote != 0) {
      if (c == '\\') {
        ++at;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'' || c == '`') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return at;
    }
  }
  return std::string_view::npos;
}

// Only space, tab and line breaks are skipped here, not comments.
std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  return at;
}

}  // namespace

std::expected<ScriptLiteral, std::string> scriptLiteralToJson(std::string_view text, const ScriptObjectLimits& limits) {
  return LiteralReader(text, limits).read();
}

std::expected<nlohmann::ordered_json, std::string> scriptObjectAfter(std::string_view page, std::string_view marker,
                                                             const ScriptObjectLimits& limits) {
  const std::size_t found = page.find(marker);
  // Only the first occurrence of marker is used.
  if (found == std::string_view::npos) return std::unexpected("页面上没有 " + std::string(marker));
  std::size_t at = skipBlanks(page, found + marker.size());
  // One '=' is passed over, so both marker{…} and marker = {…} are accepted.
  if (at < page.size() && page[at] == '=') at = skipBlanks(page, at + 1);

  std::string json;
  if (at < page.size() && page[at] == '(') {
    // A call: (function(a,b){…})(x,{…}). The function is passed over; its data is an argument.
    const std::size_t functionEnd = closingParenthesis(page, at);
    if (functionEnd == std::string_view::npos) return std::unexpected("调用没有结束");
    // The function's closing parenthesis must be followed by the '(' of the arguments.
    at = skipBlanks(page, functionEnd + 1);
    if (at >= page.size() || page[at] != '(') return std::unexpected("调用没有参数");
    ++at;
    while (true) {
      at = skipBlanks(page, at);
      if (at >= page.size()) return std::unexpected("调用没有结束");
      if (page[at] == ')') break;
      // Each object or array argument replaces the one before, so the last literal wins. Its
      // length moves at past it.
      if (page[at] == '{' || page[at] == '[') {
        auto literal = scriptLiteralToJson(page.substr(at), limits);
        if (!literal) return std::unexpected(literal.error());
        json = std::move(literal->json);
        at += literal->length;
      } else {
        // Another argument (a name, a number, a string): up to the next ',' or ')'.
        while (at < page.size() && page[at] != ',' && page[at] != ')') ++at;
      }
      at = skipBlanks(page, at);
      if (at < page.size() && page[at] == ',') ++at;
    }
    // A literal that succeeds gives at least two bytes, so json is empty only when no argument was
    // a literal.
    if (json.empty()) return std::unexpected("调用的参数里没有对象");
  } else {
    auto literal = scriptLiteralToJson(page.substr(at), limits);
    if (!literal) return std::unexpected(literal.error());
    json = std::move(literal->json);
  }
  // With exceptions off, the library marks a failed parse as discarded instead of throwing.
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(ValidUtf8(json), nullptr, false);
  if (parsed.is_discarded()) return std::unexpected("对象读不出（JSON 无效）");
  return parsed;
}

const nlohmann::ordered_json* followReference(const nlohmann::ordered_json& root, const nlohmann::ordered_json& node) {
  const nlohmann::ordered_json* current = &node;
  // A node counts as a reference only if it is an object with exactly one member, "$ref", holding
  // a string. The path is walked from root by .name and [index] steps: "$.list[2].name" leads to
  // root["list"][2]["name"]. After eight hops the node reached is returned even if it is itself a
  // reference, so a cycle ends.
  for (int hop = 0; hop < 8; ++hop) {
    if (!current->is_object() || current->size() != 1) return current;
    const auto ref = current->find("$ref");
    if (ref == current->end() || !ref->is_string()) return current;
    const std::string& path = ref->get_ref<const std::string&>();
    if (path.empty() || path[0] != '$') return nullptr;
    const nlohmann::ordered_json* at = &root;
    std::size_t i = 1;
    while (i < path.size() && at != nullptr) {
      if (path[i] == '.') {
        std::size_t end = i + 1;
        while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
        const std::string name = path.substr(i + 1, end - i - 1);
        const auto member = at->is_object() ? at->find(name) : at->end();
        at = at->is_object() && member != at->end() ? &*member : nullptr;
        i = end;
      } else if (path[i] == '[') {
        const std::size_t end = path.find(']', i);
        if (end == std::string::npos) return nullptr;
        std::size_t index = 0;
        for (std::size_t d = i + 1; d < end; ++d) {
          // An index above a million before the next digit fails, which keeps the arithmetic far
          // from overflow.
          if (!isDigit(path[d]) || index > 1'000'000) return nullptr;
          index = index * 10 + static_cast<std::size_t>(path[d] - '0');
        }
        at = at->is_array() && index < at->size() ? &(*at)[index] : nullptr;
        i = end + 1;
      } else {
        return nullptr;
      }
    }
    // A path of "$" alone leads to root itself.
    if (at == nullptr) return nullptr;
    current = at;
  }
  return current;
}

}  // namespace kestrune
