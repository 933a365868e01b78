#include "package/package_rows.h"

#include <zlib.h>

#include <new>

namespace kestrune {

PackageRows::Packed PackageRows::pack(std::string_view row, std::vector<FieldSpan> fields) {
  Packed packed;
  packed.size = row.size();
  packed.fields = std::move(fields);
  uLongf length = compressBound(static_cast<uLong>(row.size()));
  packed.bytes.resize_and_overwrite(length, [&](char* room, std::size_t) {
    // The fastest level: the rows are packed while the workers wait, and descriptions that repeat
    // their markup shrink well at any level.
    const int outcome = compress2(reinterpret_cast<Bytef*>(room), &length,
                                  reinterpret_cast<const Bytef*>(row.data()),
                                  static_cast<uLong>(row.size()), Z_BEST_SPEED);
    // Only a lack of memory makes packing into the bound fail.
    if (outcome != Z_OK) throw std::bad_alloc();
    return static_cast<std::size_t>(length);
  });
  packed.bytes.shrink_to_fit();
  return packed;
}

void PackageRows::append(std::string_view row, std::span<const FieldSpan> fields) {
  rows_.push_back(pack(row, std::vector<FieldSpan>(fields.begin(), fields.end())));
}

void PackageRows::replace(std::size_t index, std::string_view row, std::vector<FieldSpan> fields) {
  rows_[index] = pack(row, std::move(fields));
}

std::string PackageRows::row(std::size_t index) const {
  const Packed& packed = rows_[index];
  std::string text;
  // The size is taken from the record, not from the call's second argument, which some standard
  // libraries hand over grown to the capacity they chose.
  const std::size_t size = packed.size;
  text.resize_and_overwrite(size, [&](char* room, std::size_t) {
    uLongf length = static_cast<uLongf>(size);
    const int outcome = uncompress(reinterpret_cast<Bytef*>(room), &length,
                                   reinterpret_cast<const Bytef*>(packed.bytes.data()),
                                   static_cast<uLong>(packed.bytes.size()));
    // What was packed here unpacks to its size; anything else is a lack of memory.
    if (outcome != Z_OK || length != size) throw std::bad_alloc();
    return size;
  });
  return text;
}

}  // namespace kestrune
