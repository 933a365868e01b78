// Item list files: the queue saved as GBK text, one item a line, "name||id||price||address"
// followed by CR LF, so a long list can be split over several runs or the failed items kept for
// later. This file reads and writes the bytes; asking for the file and telling the user the
// outcome is the front end's job.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/item_list.h"

namespace kestrune {

// The row as a list file can hold it, so that it reads back exactly as it is: a field never holds
// a line end (CR, LF, NUL and byte 26 become a space), never the separator ("||" becomes "|"),
// and never ends with "|", which would run into the separator behind it (it becomes a space).
// Page texts go through this before they become rows, or a title could forge or drop items.
ItemRow listFileRow(ItemRow row);

// A list holds at most a few thousand items; a file much larger than that is no list (a device,
// a stray download) and is refused rather than read into memory.
inline constexpr std::uintmax_t MaxItemListFileBytes = std::uintmax_t{16} << 20;

// The file's GBK bytes for these rows. Each row gives one line in the file's field order (name,
// id, price, address) ended by CR LF. Blanks at the very start of the text (the first name's
// leading ASCII and full-width blanks) are dropped, as the shop keepers' older files have it.
std::string itemListFileBytes(const std::vector<ItemRow>& rows);

// The fields of one line (GBK bytes, without its line end), split at every "||". The search
// steps over two-byte GBK characters whole, so a trail byte 0x7C never starts a separator.
// Empty fields between separators are kept; an empty field after the last separator counts only
// when the line has exactly three separators (an item whose address is empty); an empty line has
// no fields. The fields come back as GBK bytes.
std::vector<std::string> splitItemListLine(std::string_view gbkLine);

// The rows of a list file's bytes. Lines end at LF, NUL or byte 26, and a CR right before a line
// end is dropped. Only lines of exactly four fields become rows; others are skipped.
std::vector<ItemRow> parseItemListFile(std::string_view gbkBytes);

// The file operations fail with the system's word for why (the front end names the file in its
// own message).

// Replaces the file's content with the rows (a new file renamed into place).
std::expected<void, std::string> writeItemListFile(const std::filesystem::path& file,
                                                   const std::vector<ItemRow>& rows);

// Appends the rows to the file, creating it when missing; an existing last line without a line
// end is ended first, so the new rows never run into it. When the append fails (a full disk) the
// file is cut back to what it held before, so no half row is left in it.
std::expected<void, std::string> appendItemListFile(const std::filesystem::path& file,
                                                    const std::vector<ItemRow>& rows);

// Reads the rows of a file; fails when it cannot be opened or read, is no regular file, or is
// larger than MaxItemListFileBytes.
std::expected<std::vector<ItemRow>, std::string> readItemListFile(const std::filesystem::path& file);

}  // namespace kestrune
