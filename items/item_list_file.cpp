/*
 * Reads and writes item list files: one row per line, fields in the order name, id, price, address
 * joined by "||", each line ended by CR LF, text stored as GBK. On writing, each field goes
 * through listFileField so that no field can hold a line end or the separator; the file is then
 * replaced atomically or appended to. On reading, the file's kind and size are checked, the whole
 * file is read, and only lines with exactly four fields become rows. Failures come back as reason
 * texts in std::expected.
 */
#include "items/item_list_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/atomic_file.h"
#include "base/encoding.h"
#include "base/text.h"

namespace kestrune {

namespace {

constexpr std::string_view Separator = "||";
constexpr std::string_view LineEnd = "\r\n";
constexpr char EndOfFileMark = 26;
constexpr std::string_view NotARegularFile = "it is not a regular file";
constexpr std::string_view TooLarge =
    "the file is larger than 16 MiB, far more than a list of a few thousand items";

// GBK byte ranges, used by the splitter to step over two-byte characters.
bool isGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool isGbkTrailByte(unsigned char byte) {
  return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// A CR before any of these is stripped by the reader, and listFileField blanks all of them inside
// fields.
bool isLineEnd(char byte) { return byte == '\n' || byte == '\0' || byte == EndOfFileMark; }

std::string systemReason(int error) {
  // An error of 0 is reported as EIO.
  return std::error_code(error ? error : EIO, std::generic_category()).message();
}

// The reason of the last failed call; streams leave errno as the system set it, or 0 when the
// failure was not the system's (then the general "input/output error" stands for it).
std::unexpected<std::string> failure(int error = errno) { return std::unexpected(systemReason(error)); }

std::string listFileField(std::string field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    if (c == '\r' || isLineEnd(c)) c = ' ';
    // A run of bars collapses to one, so no field can contain the separator.
    if (c == '|' && !out.empty() && out.back() == '|') continue;
    out.push_back(c);
  }
  // A trailing bar would join the following separator into "|||", so it becomes a blank; "a||b|"
  // comes out as "a|b ".
  if (!out.empty() && out.back() == '|') out.back() = ' ';
  return out;
}

std::string lineText(const ItemRow& given) {
  const ItemRow row = listFileRow(given);
  std::string line = row.name;
  // The file's field order is name, id, price, address, which is not the order of ItemRow.
  line.append(Separator).append(row.id).append(Separator).append(row.price);
  line.append(Separator).append(row.address).append(LineEnd);
  return line;
}

// Appends to a file that already holds rows; on failure the file is cut back to `oldSize`.
std::expected<void, std::string> appendBytes(const std::filesystem::path& file, std::string_view bytes,
                                             std::uintmax_t oldSize) {
  // errno is cleared first so that a stream failure not set by the system reads as 0 and is
  // reported as EIO.
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) return failure();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out) return {};
  // errno is saved before resize_file can change it; the cut-back's own failure is ignored.
  const int error = errno;
  std::error_code ignored;
  std::filesystem::resize_file(file, oldSize, ignored);
  return failure(error);
}

}  // namespace


ItemRow listFileRow(ItemRow row) {
  return {listFileField(std::move(row.name)), listFileField(std::move(row.price)),
          listFileField(std::move(row.address)), listFileField(std::move(row.id))};
}

std::string itemListFileBytes(const std::vector<ItemRow>& rows) {
  std::string text;
  for (const ItemRow& row : rows) text += lineText(row);
  // The trim only ever bites at the start: the text ends with CR LF, which is no blank.
  return Utf8ToGbk(Trim(text));
}

std::vector<std::string> splitItemListLine(std::string_view gbkLine) {
  std::vector<std::string> fields;
  if (gbkLine.empty()) return fields;
  std::size_t fieldStart = 0;
  std::size_t position = 0;
  while (position < gbkLine.size()) {
    const auto byte = static_cast<unsigned char>(gbkLine[position]);
    // A lead byte followed by a trail byte is one GBK character and is skipped whole, because the
    // trail range includes '|' (0x7C), and such a byte must not start a separator.
    if (isGbkLeadByte(byte) && position + 1 < gbkLine.size() &&
        isGbkTrailByte(static_cast<unsigned char>(gbkLine[position + 1]))) {
      position += 2;
    } else if (gbkLine.substr(position, Separator.size()) == Separator) {
      fields.emplace_back(gbkLine.substr(fieldStart, position - fieldStart));
      position += Separator.size();
      fieldStart = position;
    } else {
      ++position;
    }
  }
  // "a||b||c||" gives three fields plus an empty fourth, while "a||b||" gives only two fields.
  const std::size_t separators = fields.size();
  const std::string_view last = gbkLine.substr(fieldStart);
  // An empty tail after the last separator is no field, except that "name||id||price||" is an
  // item with an empty address and must come back as one.
  if (!last.empty() || separators == 3) fields.emplace_back(last);
  return fields;
}

std::vector<ItemRow> parseItemListFile(std::string_view gbkBytes) {
  std::vector<ItemRow> rows;
  std::size_t lineStart = 0;
  while (lineStart < gbkBytes.size()) {
    std::size_t lineEnd = lineStart;
    while (lineEnd < gbkBytes.size() && !isLineEnd(gbkBytes[lineEnd])) ++lineEnd;
    std::string_view line = gbkBytes.substr(lineStart, lineEnd - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The next line starts after the terminator, so CR LF CR LF yields an empty line, which splits
    // into no fields and is skipped.
    lineStart = lineEnd + 1;

    const std::vector<std::string> fields = splitItemListLine(line);
    // Blank, damaged or extra-field lines are dropped without any report.
    if (fields.size() != 4) continue;
    ItemRow row;
    row.name = GbkToUtf8(fields[0]);
    row.id = GbkToUtf8(fields[1]);
    row.price = GbkToUtf8(fields[2]);
    row.address = GbkToUtf8(fields[3]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::expected<void, std::string> writeItemListFile(const std::filesystem::path& file,
                                                   const std::vector<ItemRow>& rows) {
  return writeFileAtomically(file, itemListFileBytes(rows));
}

std::expected<void, std::string> appendItemListFile(const std::filesystem::path& file,
                                                    const std::vector<ItemRow>& rows) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  // A file that does not exist, or that is empty, falls through and is written whole as a new
  // file.
  if (std::filesystem::exists(status)) {
    if (!std::filesystem::is_regular_file(status)) return std::unexpected(std::string(NotARegularFile));
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return std::unexpected(error.message());
    if (size > 0) {
      errno = 0;
      std::ifstream in(file, std::ios::binary);
      if (!in) return failure();
      in.seekg(-1, std::ios::end);
      char last = 0;
      if (!in.get(last)) return failure();
      std::string bytes;
      // The file's last byte decides the joint: a bare CR gets its LF, and any other byte that
      // does not end a line gets CR LF, so the new rows always start on a line of their own.
      if (last == '\r') {
        bytes.push_back('\n');
      } else if (!isLineEnd(last)) {
        bytes.append(LineEnd);
      }
      // The leading-blank trim belongs to the start of a file, not to rows added below others.
      for (const ItemRow& row : rows) bytes += Utf8ToGbk(lineText(row));
      // The old size lets appendBytes cut the file back if the write fails.
      return appendBytes(file, bytes, size);
    }
  }
  return writeFileAtomically(file, itemListFileBytes(rows));
}

std::expected<std::vector<ItemRow>, std::string> readItemListFile(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (error) return std::unexpected(error.message());
  // A directory is reported with the system's message for EISDIR rather than the generic text.
  if (std::filesystem::is_directory(status)) return failure(EISDIR);
  if (!std::filesystem::is_regular_file(status)) return std::unexpected(std::string(NotARegularFile));
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return std::unexpected(error.message());
  // The size is checked before reading, so a very large file is never loaded.
  if (size > MaxItemListFileBytes) return std::unexpected(std::string(TooLarge));
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return failure();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  char buffer[64 * 1024];
  // The last read is partial and sets failbit, but its gcount is still appended; the loop ends
  // once a read returns nothing.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    // The file may have grown since its size was asked.
    if (bytes.size() > MaxItemListFileBytes) return std::unexpected(std::string(TooLarge));
  }
  // bad() tells a real read error apart from the normal end of file.
  if (in.bad()) return failure();
  return parseItemListFile(bytes);
}

}  // namespace kestrune
