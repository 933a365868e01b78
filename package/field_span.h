// Where one field lies in a package row as a package file holds it, from the row's start. The
// package reader notes each field's bytes so, and an edit of a read package changes those bytes
// alone.
#pragma once

#include <cstddef>

namespace kestrune {

struct FieldSpan {
  std::size_t offset = 0;  // from the start of the row
  std::size_t length = 0;

  bool operator==(const FieldSpan&) const = default;
};

}  // namespace kestrune
