// A finished item's record as bytes: every value its package row is made from (its facts, SKUs,
// pictures, matched properties and description), without the page and the catalogue they were
// read from. The run journal keeps these bytes on disk, and the run holds its finished items in
// them until the package is written; the package writers alone turn the values into text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "package/item_record.h"

namespace kestrune {

std::string recordBytes(const ItemRecord& record);
// The record `recordBytes` made; nullopt for bytes it did not make.
std::optional<ItemRecord> recordFromBytes(std::string_view bytes);

}  // namespace kestrune
