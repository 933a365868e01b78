// Where one field's text lies in a finished package row, as its writer put it there: after the
// opening quote of a quoted field, its quotes still doubled. A pass over finished rows (the
// description link handling) edits one field at a time through these, without knowing how a
// kind separates and quotes its fields.
#pragma once

#include <cstddef>

namespace kestrune {

struct FieldSpan {
  std::size_t offset = 0;  // from the start of the row (or of the rows, once appended)
  std::size_t length = 0;
};

}  // namespace kestrune
