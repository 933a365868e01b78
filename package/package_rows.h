// The finished rows of a run, in the order their items succeeded, with where each row's fields
// lie in it. They are held packed, and unpacked one at a time as the package is written or the
// description links are edited: a thousand rows with their descriptions run to tens of megabytes
// as text, a twentieth of that packed.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/field_span.h"

namespace kestrune {

class PackageRows {
 public:
  // Adds a row with its fields (as its writer reported them, from the row's start).
  void append(std::string_view row, std::span<const FieldSpan> fields);
  // Puts `row` with its fields in the place of row `index`.
  void replace(std::size_t index, std::string_view row, std::vector<FieldSpan> fields);

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // Row `index` as its writer built it.
  std::string row(std::size_t index) const;
  const std::vector<FieldSpan>& fields(std::size_t index) const { return rows_[index].fields; }

 private:
  struct Packed {
    std::string bytes;
    std::size_t size = 0;  // of the row as text
    std::vector<FieldSpan> fields;
  };
  static Packed pack(std::string_view row, std::vector<FieldSpan> fields);

  std::vector<Packed> rows_;
};

}  // namespace kestrune
