// The records of a run's finished items, in the order they succeeded, until the package is
// written: the end-of-run description link pass edits them, and the package writer makes each
// row from its record as it writes it. They are held packed: a thousand records with their
// descriptions run to tens of megabytes as values, a twentieth of that packed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "package/item_record.h"

namespace kestrune {

class FinishedRecords {
 public:
  // Adds a record as recordBytes made it.
  void append(std::string_view recordBytes);
  // Puts `record` in the place of record `index`.
  void replace(std::size_t index, const ItemRecord& record);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  // Record `index` with the values it was added with (recordFromBytes).
  ItemRecord record(std::size_t index) const;

 private:
  struct Packed {
    std::string bytes;
    std::size_t size = 0;  // of the record's bytes unpacked
  };
  static Packed pack(std::string_view bytes);

  std::vector<Packed> records_;
};

}  // namespace kestrune
