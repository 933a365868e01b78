/*
 * Converts records of key and value texts to and from the line format shared by both control ends,
 * and maps faults, routes and recorded requests onto such records. Values are percent-escaped on
 * writing and unescaped on reading, so a value may hold newlines or NUL. Keys are written as they
 * are. Repeated keys such as "header" or "fixture" rely on the multimap keeping their order. The
 * readers treat a missing key as empty text or zero, so a record carrying only some fields still
 * decodes.
 */
#include <cstdlib>

#include "tools/demo-market/control.h"

namespace kestrune::demo {
namespace {

// Escapes only the four characters that would break a line or the escaping itself, as "%" and two
// uppercase hex digits: '\n' becomes "%0A" and '%' becomes "%25".
std::string escaped(std::string_view value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (c == '%' || c == '\r' || c == '\n' || c == '\0') {
      out += '%';
      // The high nibble comes first: 0x0A gives '0' then 'A'.
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string unescaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      // The two characters after '%' are read as hex, so "%0A" yields the byte 10 and the loop
      // then skips past both digits.
      out += static_cast<char>(std::strtol(std::string(value.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// The first value stored under the key, or an empty text when the key is absent.
std::string first(const WireRecord& record, const std::string& key) {
  auto found = record.find(key);
  return found == record.end() ? std::string() : found->second;
}

long long number(const WireRecord& record, const std::string& key) {
  // A missing or non-numeric value reads as 0.
  return std::atoll(first(record, key).c_str());
}

}  // namespace

std::string wireText(const std::vector<WireRecord>& records) {
  std::string text;
  for (const auto& record : records) {
    // Keys are not escaped, so a key must not hold '=' or a newline.
    for (const auto& [key, value] : record) text += key + "=" + escaped(value) + "\n";
    // Each record ends with an empty line: records {a=1} and {b=2} give "a=1\n\nb=2\n\n".
    text += "\n";
  }
  return text;
}

std::vector<WireRecord> wireRecords(std::string_view text) {
  std::vector<WireRecord> records;
  WireRecord current;
  bool any = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a trailing newline is still read.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) {
      // Only a record that holds at least one field is kept, so runs of empty lines add nothing,
      // and an empty record written by wireText does not come back.
      if (any) records.push_back(std::move(current));
      current.clear();
      any = false;
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // The key ends at the first '=', so the value may itself contain '='.
    current.emplace(std::string(line.substr(0, equals)), unescaped(line.substr(equals + 1)));
    any = true;
  }
  if (any) records.push_back(std::move(current));
  return records;
}

WireRecord faultRecord(const std::string& prefix, const Fault& fault) {
  // Flags travel as "1" or "0", and durations as bare counts, which faultOf reads back as
  // milliseconds.
  return {{"prefix", prefix},
          {"latency", std::to_string(fault.latency.count())},
          {"hang", fault.hang ? "1" : "0"},
          {"reset", fault.reset ? "1" : "0"},
          {"serverError", fault.serverError ? "1" : "0"},
          {"truncateBody", fault.truncateBody ? "1" : "0"},
          {"slowBodyStep", std::to_string(fault.slowBodyStep.count())},
          {"slowBodyBytes", std::to_string(fault.slowBodyBytes)},
          {"times", std::to_string(fault.times)},
          {"hugeBodyBytes", std::to_string(fault.hugeBodyBytes)},
          {"hugeBodyDeclared", fault.hugeBodyDeclared ? "1" : "0"},
          {"garbageBodyBytes", std::to_string(fault.garbageBodyBytes)},
          {"status", std::to_string(fault.status)},
          {"retryAfterSeconds", std::to_string(fault.retryAfterSeconds)}};
}

Fault faultOf(const WireRecord& record) {
  Fault fault;
  // Every field is set from the record, so an absent key gives zero or false for that field.
  fault.latency = std::chrono::milliseconds(number(record, "latency"));
  fault.hang = number(record, "hang") != 0;
  fault.reset = number(record, "reset") != 0;
  fault.serverError = number(record, "serverError") != 0;
  fault.truncateBody = number(record, "truncateBody") != 0;
  fault.slowBodyStep = std::chrono::milliseconds(number(record, "slowBodyStep"));
  fault.slowBodyBytes = static_cast<std::size_t>(number(record, "slowBodyBytes"));
  fault.times = static_cast<int>(number(record, "times"));
  fault.hugeBodyBytes = static_cast<std::size_t>(number(record, "hugeBodyBytes"));
  fault.hugeBodyDeclared = number(record, "hugeBodyDeclared") != 0;
  fault.garbageBodyBytes = static_cast<std::size_t>(number(record, "garbageBodyBytes"));
  fault.status = static_cast<int>(number(record, "status"));
  fault.retryAfterSeconds = static_cast<int>(number(record, "retryAfterSeconds"));
  return fault;
}

WireRecord routeRecord(const std::string& method, const std::string& pattern, const MarketResponse& response) {
  WireRecord record{{"method", method},
                    {"pattern", pattern},
                    {"status", std::to_string(response.status)},
                    {"contentType", response.contentType},
                    {"body", response.body}};
  // Each header goes as its own "header" line in "name: value" form, which routeOf splits again.
  for (const auto& [name, value] : response.headers) record.emplace("header", name + ": " + value);
  return record;
}

std::pair<std::pair<std::string, std::string>, MarketResponse> routeOf(const WireRecord& record) {
  MarketResponse response;
  response.status = static_cast<int>(number(record, "status"));
  response.contentType = first(record, "contentType");
  response.body = first(record, "body");
  auto [from, to] = record.equal_range("header");
  for (auto it = from; it != to; ++it) {
    const auto colon = it->second.find(": ");
    // The split is at the first ": ", so a value may contain ": "; a line without it is dropped.
    if (colon != std::string::npos) response.headers.emplace_back(it->second.substr(0, colon), it->second.substr(colon + 2));
  }
  return {{first(record, "method"), first(record, "pattern")}, response};
}

WireRecord requestRecord(const RecordedRequest& request) {
  WireRecord record{{"method", request.method},
                    {"target", request.target},
                    {"version", request.version},
                    {"body", request.body},
                    {"secure", request.secure ? "1" : "0"},
                    {"port", std::to_string(request.port)}};
  // Header lines are stored whole, one "header" entry each, in their recorded order.
  for (const auto& line : request.headerLines) record.emplace("header", line);
  return record;
}

RecordedRequest requestOf(const WireRecord& record) {
  RecordedRequest request;
  request.method = first(record, "method");
  request.target = first(record, "target");
  request.version = first(record, "version");
  request.body = first(record, "body");
  request.secure = number(record, "secure") != 0;
  request.port = static_cast<int>(number(record, "port"));
  // A multimap keeps the lines of one key in the order they were added.
  auto [from, to] = record.equal_range("header");
  for (auto it = from; it != to; ++it) request.headerLines.push_back(it->second);
  return request;
}

}  // namespace kestrune::demo
