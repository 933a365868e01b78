// A small writer of JSON text for the files the command line leaves for scripts (the run report).
// It escapes strings, turns invalid UTF-8 into U+FFFD so that every JSON reader takes the file,
// and places commas and indentation; what goes into which object is the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::cli {

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The name of the next member of the object being written.
  void field(std::string_view name);

  void text(std::string_view value);
  void number(std::int64_t value);
  // A number with `places` digits after the point, whatever the locale.
  void decimal(double value, int places);
  void boolean(bool value);

  // The JSON text so far, closed by a line break once the outermost value is complete.
  const std::string& json() const { return json_; }

 private:
  struct Open {
    bool object = false;
    int members = 0;
  };
  // Puts the comma, line break and indentation before a value (not after a field name).
  void beforeValue();
  void close(char bracket);

  std::string json_;
  std::vector<Open> open_;
  bool afterField_ = false;
};

}  // namespace kestrune::cli
