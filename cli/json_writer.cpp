#include "cli/json_writer.h"

#include <charconv>
#include <cmath>

#include "base/encoding.h"

namespace kestrune::cli {

std::string JsonString(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  std::string quoted = "\"";
  quoted.reserve(valid.size() + 2);
  for (const char c : valid) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\b': quoted += "\\b"; break;
      case '\f': quoted += "\\f"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          constexpr char Hex[] = "0123456789abcdef";
          const auto byte = static_cast<unsigned char>(c);
          quoted += "\\u00";
          quoted += Hex[byte >> 4];
          quoted += Hex[byte & 0xF];
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
  return quoted;
}

void JsonWriter::beforeValue() {
  if (afterField_) {
    afterField_ = false;
    return;
  }
  if (open_.empty()) return;
  if (open_.back().members++ > 0) json_ += ',';
  json_ += '\n';
  json_.append(open_.size() * 2, ' ');
}

void JsonWriter::beginObject() {
  beforeValue();
  json_ += '{';
  open_.push_back({true, 0});
}

void JsonWriter::beginArray() {
  beforeValue();
  json_ += '[';
  open_.push_back({false, 0});
}

void JsonWriter::close(char bracket) {
  const bool empty = open_.back().members == 0;
  open_.pop_back();
  if (!empty) {
    json_ += '\n';
    json_.append(open_.size() * 2, ' ');
  }
  json_ += bracket;
  if (open_.empty()) json_ += '\n';
}

void JsonWriter::endObject() { close('}'); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::field(std::string_view name) {
  beforeValue();
  json_ += JsonString(name);
  json_ += ": ";
  afterField_ = true;
}

void JsonWriter::text(std::string_view value) {
  beforeValue();
  json_ += JsonString(value);
}

void JsonWriter::number(std::int64_t value) {
  beforeValue();
  json_ += std::to_string(value);
}

void JsonWriter::decimal(double value, int places) {
  beforeValue();
  // JSON has no word for infinity or "not a number".
  if (!std::isfinite(value)) {
    json_ += "null";
    return;
  }
  char digits[64];
  const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, places);
  json_.append(digits, written.ec == std::errc() ? written.ptr : digits);
}

void JsonWriter::boolean(bool value) {
  beforeValue();
  json_ += value ? "true" : "false";
}

}  // namespace kestrune::cli
