// Where one field's text lies in a finished package row, as its writer put it there: after the
// opening quote of a quoted field, its quotes still doubled. A pass over finished rows (the
// description link handling) edits one field at a time through these, without knowing how a
// kind separates and quotes its fields.
#pragma once

#include <cstddef>
#include <vector>

namespace kestrune {

struct FieldSpan {
  std::size_t offset = 0;  // from the start of the row
  std::size_t length = 0;

  bool operator==(const FieldSpan&) const = default;
};

// Notes the field a writer has just put into its row between `start` and `end`; a quoted
// field's text lies between its quotes. Nothing is noted without `fields`.
inline void noteField(std::vector<FieldSpan>* fields, std::size_t start, std::size_t end,
                      bool quoted) {
  if (!fields) return;
  fields->push_back(quoted ? FieldSpan{start + 1, end - start - 2} : FieldSpan{start, end - start});
}

}  // namespace kestrune
