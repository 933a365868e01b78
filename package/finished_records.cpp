#include "package/finished_records.h"

#include <zlib.h>

#include <new>

#include "package/record_bytes.h"

namespace kestrune {

FinishedRecords::Packed FinishedRecords::pack(std::string_view bytes) {
  Packed packed;
  packed.size = bytes.size();
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  packed.bytes.resize_and_overwrite(length, [&](char* room, std::size_t) {
    // The fastest level: records are packed while the workers wait, and descriptions that repeat
    // their markup shrink well at any level.
    const int outcome = compress2(reinterpret_cast<Bytef*>(room), &length,
                                  reinterpret_cast<const Bytef*>(bytes.data()),
                                  static_cast<uLong>(bytes.size()), Z_BEST_SPEED);
    // Only a lack of memory makes packing into the bound fail.
    if (outcome != Z_OK) throw std::bad_alloc();
    return static_cast<std::size_t>(length);
  });
  packed.bytes.shrink_to_fit();
  return packed;
}

void FinishedRecords::append(std::string_view recordBytes) { records_.push_back(pack(recordBytes)); }

void FinishedRecords::replace(std::size_t index, const ItemRecord& record) {
  records_[index] = pack(recordBytes(record));
}

ItemRecord FinishedRecords::record(std::size_t index) const {
  const Packed& packed = records_[index];
  std::string bytes;
  // The size is taken from the record, not from the call's second argument, which some standard
  // libraries hand over grown to the capacity they chose.
  const std::size_t size = packed.size;
  bytes.resize_and_overwrite(size, [&](char* room, std::size_t) {
    uLongf length = static_cast<uLongf>(size);
    const int outcome = uncompress(reinterpret_cast<Bytef*>(room), &length,
                                   reinterpret_cast<const Bytef*>(packed.bytes.data()),
                                   static_cast<uLong>(packed.bytes.size()));
    // What was packed here unpacks to its size; anything else is a lack of memory.
    if (outcome != Z_OK || length != size) throw std::bad_alloc();
    return size;
  });
  // The bytes were made by recordBytes (here or in the journal, which reads each back before it
  // counts its item as finished).
  return recordFromBytes(bytes).value();
}

}  // namespace kestrune
