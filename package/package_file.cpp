/*
 * Reads a package file of either kind back into rows of UTF-8 fields, and writes edited copies of
 * it. parsePackageFile picks the kind from the first bytes and turns the file into units: one per
 * byte for Taobao, one per UTF-16 code unit for Business Assistant. It then reads the three header
 * lines, checks the column count and lets readRows cut the body, recording every row's and field's
 * byte span beside its text. editedPackageBytes relies on those spans and the kept bytes: it
 * copies header, kept rows and tail as read and splices in only the re-quoted titles. The picture
 * helpers pick file names out of field text.
 */
#include "package/package_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/encoding.h"
#include "base/utf8_path.h"
#include "package/business_package.h"
#include "package/taobao_package.h"
#include "package/package_location.h"

namespace kestrune {

namespace {

// The first bytes that tell each kind apart, and the number of columns its header and every row
// must have.
constexpr std::string_view TaobaoFirstLine = "version 1.00";
constexpr std::string_view BusinessByteOrderMark = "\xFF\xFE";
constexpr std::string_view BusinessFirstLine = "appname:alizhuli";
constexpr std::size_t TaobaoFieldCount = 49;
constexpr std::size_t BusinessFieldCount = 25;

// The file's text as units: GBK bytes for the Taobao package, UTF-16LE code units for the
// Business Assistant one. Separators, quotes and line ends are one unit in both, and neither
// encoding uses those values inside a character, so rows are cut without decoding first.
struct Units {
  std::u16string units;  // one per byte or per code unit
  std::size_t unitBytes = 1;
  std::size_t byteBase = 0;  // where unit 0 lies in the file
};

// Maps a unit index back to a file offset: with byteBase 2 and two-byte units, unit 10 lies at
// byte 22.
std::size_t byteOf(const Units& text, std::size_t unit) { return text.byteBase + unit * text.unitBytes; }

// A high surrogate followed by a low one makes one code point; any other surrogate becomes U+FFFD.
std::string utf8OfUtf16(std::u16string_view units) {
  std::string text;
  for (std::size_t at = 0; at < units.size(); ++at) {
    char32_t code = units[at];
    if (code >= 0xD800 && code <= 0xDBFF && at + 1 < units.size() && units[at + 1] >= 0xDC00 &&
        units[at + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (units[at + 1] - 0xDC00);
      ++at;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | code >> 6);
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | code >> 12);
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | code >> 18);
      text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

// Single-byte units are narrowed back to the bytes unitsOf read, then converted from GBK.
std::string textOf(const Units& text, std::u16string_view units) {
  if (text.unitBytes == 2) return utf8OfUtf16(units);
  std::string bytes(units.begin(), units.end());
  return GbkToUtf8(bytes);
}

Units unitsOf(std::string_view bytes, std::size_t unitBytes, std::size_t byteBase) {
  Units text;
  text.unitBytes = unitBytes;
  text.byteBase = byteBase;
  text.units.reserve(bytes.size() / unitBytes);
  // The loop bound drops an odd trailing byte in two-byte mode; parsePackageFile refuses such a
  // file on its own check.
  for (std::size_t at = 0; at + unitBytes <= bytes.size(); at += unitBytes) {
    const auto low = static_cast<unsigned char>(bytes[at]);
    const auto high = unitBytes == 2 ? static_cast<unsigned char>(bytes[at + 1]) : 0;
    text.units.push_back(static_cast<char16_t>(low | high << 8));
  }
  return text;
}

// The header lines of the Taobao package end in CR LF; those of the Business Assistant package
// in a line feed alone. Returns the unit after the third line, or npos when there are fewer.
std::size_t headerEnd(const Units& text, std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (int line = 0; line < 3; ++line) {
    const std::size_t end = text.units.find(u'\n', at);
    if (end == std::u16string::npos) return std::u16string::npos;
    std::size_t close = end;
    // Dropping a CR before the LF makes CR LF and LF-only header lines give the same text.
    if (close > at && text.units[close - 1] == u'\r') --close;
    lines.push_back(textOf(text, std::u16string_view(text.units).substr(at, close - at)));
    at = end + 1;
  }
  return at;
}

// Always returns at least one part: an empty line gives one empty part, "a,,b" gives three. Quotes
// are not honoured, so a quoted name holding the separator would be split.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t next = line.find(separator, at);
    parts.push_back(line.substr(at, next - at));
    if (next == std::string::npos) return parts;
    at = next + 1;
  }
}

std::string cutOffMessage(std::size_t rowNumber) {
  return "数据包不完整：文件在第 " + std::to_string(rowNumber) + " 个宝贝的行中间结束";
}

// Cuts the rows from `at` to `end`: fields bare or in double quotes with inner quotes doubled,
// separated by `separator`, each row closed by CR LF.
std::expected<void, std::string> readRows(PackageFile& package, const Units& text, std::size_t at,
                                          std::size_t end, char16_t separator, std::size_t fieldCount) {
  const std::u16string_view units(text.units);
  while (at < end) {
    // Counted from 1 for the messages, from the rows already accepted.
    const std::size_t rowNumber = package.rows.size() + 1;
    PackageFileRow row;
    // A file byte offset, so the row can later be copied straight out of package.bytes.
    row.offset = byteOf(text, at);
    while (true) {
      const std::size_t fieldStart = at;
      std::u16string value;
      // A quoted field keeps everything up to its closing quote, separators and line ends
      // included; a doubled quote stands for one.
      if (at < end && units[at] == u'"') {
        ++at;
        while (true) {
          if (at >= end) return std::unexpected(cutOffMessage(rowNumber));
          if (units[at] == u'"') {
            if (at + 1 < end && units[at + 1] == u'"') {
              value += u'"';
              at += 2;
              continue;
            }
            ++at;
            break;
          }
          value += units[at++];
        }
      } else {
        // A bare field runs to the separator or a line end and may be empty.
        while (at < end && units[at] != separator && units[at] != u'\r' && units[at] != u'\n') {
          value += units[at++];
        }
      }
      row.fields.push_back(textOf(text, value));
      // Relative to the row start and covering the quotes, so a title splice replaces the whole
      // quoted field.
      row.fieldBytes.push_back(
          {byteOf(text, fieldStart) - row.offset, (at - fieldStart) * text.unitBytes});
      if (at < end && units[at] == separator) {
        ++at;
        continue;
      }
      // Only CR LF closes a row; a lone LF falls through to the error for extra text.
      if (at + 1 < end && units[at] == u'\r' && units[at + 1] == u'\n') {
        at += 2;
        break;
      }
      // Reaching the end, or a final CR without its LF, means the file was cut mid-row; anything
      // else after a field, such as text after a closing quote, is refused below.
      if (at >= end || (at + 1 >= end && units[at] == u'\r')) {
        return std::unexpected(cutOffMessage(rowNumber));
      }
      return std::unexpected("第 " + std::to_string(rowNumber) + " 个宝贝的行读不懂：第 " +
                             std::to_string(row.fields.size()) + " 列之后有多余的文字");
    }
    if (row.fields.size() != fieldCount) {
      return std::unexpected("第 " + std::to_string(rowNumber) + " 个宝贝的行有 " +
                             std::to_string(row.fields.size()) + " 列，应有 " +
                             std::to_string(fieldCount) + " 列");
    }
    // The length takes in the CR LF just consumed.
    row.length = byteOf(text, at) - row.offset;
    package.rows.push_back(std::move(row));
  }
  return {};
}

// A field's text as the file holds it in a quoted column.
std::string quotedFieldBytes(OutputKind kind, std::string_view text) {
  // Quotes are doubled byte by byte; a UTF-8 multibyte sequence never holds the quote byte, so
  // this is enough.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  if (kind == OutputKind::TaobaoAssistant) return Utf8ToGbk(quoted);
  std::string units = Utf8ToUtf16(quoted);
  units.resize(units.size() - 2);
  return units;
}

}  // namespace

std::size_t PackageFile::column(std::string_view name) const {
  // The first match wins when names repeat.
  const auto found = std::find(columnNames.begin(), columnNames.end(), name);
  return found == columnNames.end() ? std::string::npos
                                    : static_cast<std::size_t>(found - columnNames.begin());
}

const std::string& PackageFile::field(const PackageFileRow& row, std::string_view name) const {
  // A static empty string lets the returned reference outlive the call; npos fails the bound check
  // just as a short row does.
  static const std::string none;
  const std::size_t at = column(name);
  return at < row.fields.size() ? row.fields[at] : none;
}

std::expected<PackageFile, std::string> parsePackageFile(std::string bytes) {
  PackageFile package;
  Units text;
  char separator = ',';
  std::size_t fieldCount = TaobaoFieldCount;
  // The kind is chosen from the first bytes alone; an empty file matches neither and is refused.
  if (bytes.starts_with(TaobaoFirstLine)) {
    package.kind = OutputKind::TaobaoAssistant;
    text = unitsOf(bytes, 1, 0);
  } else if (bytes.starts_with(BusinessByteOrderMark)) {
    package.kind = OutputKind::BusinessAssistant;
    separator = '\t';
    fieldCount = BusinessFieldCount;
    // Business Assistant units start after the two-byte order mark, so their byte offsets are
    // based at 2.
    text = unitsOf(std::string_view(bytes).substr(2), 2, 2);
  } else {
    return std::unexpected(std::string("这不是本程序生成的数据包：文件开头既不是淘宝助理数据包也不是商机助理数据包"));
  }

  std::vector<std::string> lines;
  const std::size_t bodyStart = headerEnd(text, lines);
  if (bodyStart == std::u16string::npos) {
    return std::unexpected(std::string("数据包不完整：文件在表头中间结束"));
  }
  // The app name can be checked only once the first header line is decoded.
  if (package.kind == OutputKind::BusinessAssistant && !lines[0].starts_with(BusinessFirstLine)) {
    return std::unexpected(std::string("这不是本程序生成的数据包：文件开头既不是淘宝助理数据包也不是商机助理数据包"));
  }
  package.columnNames = split(lines[1], separator);
  if (package.columnNames.size() != fieldCount) {
    return std::unexpected("数据包的表头有 " + std::to_string(package.columnNames.size()) +
                           " 列，应有 " + std::to_string(fieldCount) + " 列");
  }

  std::size_t bodyEnd = text.units.size();
  if (package.kind == OutputKind::BusinessAssistant) {
    // The file ends in one zero code unit; without it the file was cut off (an odd byte left
    // over, as from a copy broken off, counts the same).
    if (bytes.size() % 2 != 0 || bodyEnd == bodyStart || text.units[bodyEnd - 1] != 0) {
      return std::unexpected(std::string("数据包不完整：文件末尾缺少结束标记，可能没有写完或被截断"));
    }
    // The terminator stays outside the body, so it falls into the tail that editedPackageBytes
    // copies after the last row.
    --bodyEnd;
  }
  package.bodyOffset = byteOf(text, bodyStart);
  package.bodyEnd = byteOf(text, bodyEnd);
  if (auto rows = readRows(package, text, bodyStart, bodyEnd, static_cast<char16_t>(separator), fieldCount);
      !rows) {
    return std::unexpected(rows.error());
  }
  package.bytes = std::move(bytes);
  return package;
}

std::expected<PackageFile, std::string> readPackageFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("打不开数据包文件 " + pathText(file));
  std::ostringstream content;
  content << in.rdbuf();
  // Only bad() counts as a failed read; reaching the end of the file is not one.
  if (in.bad()) return std::unexpected("读不了数据包文件 " + pathText(file));
  return parsePackageFile(std::move(content).str());
}

std::string packageBytesOfRow(OutputKind kind, std::string_view row) {
  // The kind's header goes before the row in the kind's encoding, so the result parses as a whole
  // package.
  if (kind == OutputKind::TaobaoAssistant) return Utf8ToGbk(taobaoPackageHeader()) + Utf8ToGbk(row);
  return businessPackageHeader() + Utf8ToUtf16(row);
}

std::string editedPackageBytes(const PackageFile& package, const PackageEdits& edits) {
  std::vector<bool> removed(package.rows.size(), false);
  for (std::size_t row : edits.removedRows) {
    // Indexes past the last row are ignored; a duplicate marks the same row again.
    if (row < removed.size()) removed[row] = true;
  }
  // The title column is "title" in Taobao packages and "subject" in Business Assistant ones; npos
  // fails the check below, so every row stays as read.
  const std::size_t title = package.column(package.kind == OutputKind::TaobaoAssistant ? "title" : "subject");
  const std::string_view bytes(package.bytes);
  std::string edited(bytes.substr(0, package.bodyOffset));
  edited.reserve(bytes.size());
  for (std::size_t i = 0; i < package.rows.size(); ++i) {
    if (removed[i]) continue;
    const PackageFileRow& row = package.rows[i];
    const std::string_view rowBytes = bytes.substr(row.offset, row.length);
    const auto newTitle = edits.titles.find(i);
    if (newTitle == edits.titles.end() || title >= row.fieldBytes.size()) {
      edited += rowBytes;
      continue;
    }
    // Example: a title spanning row bytes 40 to 51 gives bytes 0 to 39, the new quoted title, then
    // everything from byte 52 on, so the separators around it stay.
    const FieldSpan span = row.fieldBytes[title];
    edited += rowBytes.substr(0, span.offset);
    edited += quotedFieldBytes(package.kind, newTitle->second);
    edited += rowBytes.substr(span.offset + span.length);
  }
  // The tail after the last row is the Business Assistant terminator, or nothing for Taobao, where
  // bodyEnd is the file size.
  edited += bytes.substr(package.bodyEnd);
  return edited;
}

std::filesystem::path packagePictureFolder(const std::filesystem::path& packageFile) {
  // The folder plus the base name: "D:\out\list.v1.csv" gives "D:\out\list".
  const PackageLocation location = packageLocationOf(pathText(packageFile));
  return pathFromUtf8(location.outputFolder + location.packageBaseName);
}

std::vector<std::string> pictureNames(std::string_view pictureList, PictureRole role) {
  std::vector<std::string> names;
  // Entries are parted by "|;"; one counts when its first ':' begins the wanted marker, and its
  // name is what precedes that ':'. Example: "a:1:0:|;b:2:0:1627207:28320|;" gives "a" for main
  // pictures and "b" for sale-property ones.
  const std::string_view wanted = role == PictureRole::Main ? ":1:" : ":2:";
  std::size_t at = 0;
  while (at < pictureList.size()) {
    std::size_t end = pictureList.find("|;", at);
    if (end == std::string_view::npos) end = pictureList.size();
    const std::string_view entry = pictureList.substr(at, end - at);
    const std::size_t type = entry.find(':');
    if (type != std::string_view::npos && entry.substr(type, 3) == wanted) {
      names.emplace_back(entry.substr(0, type));
    }
    // Past the last entry this steps beyond the end and ends the loop.
    at = end + 2;
  }
  return names;
}

std::vector<std::string> descriptionPictureFiles(std::string_view description) {
  std::vector<std::string> names;
  constexpr std::string_view Scheme = "file://";
  std::size_t at = 0;
  while ((at = description.find(Scheme, at)) != std::string_view::npos) {
    // A link runs to the first quote, blank, '>' or ')', or to the end of the text.
    std::size_t end = description.find_first_of("\"' >)", at);
    if (end == std::string_view::npos) end = description.size();
    const std::string_view link = description.substr(at, end - at);
    std::string tail;
    std::size_t cut = link.size();
    // Up to two path parts are taken from the back, by either slash: ".../list/t/a.jpg" gives
    // "a.jpg", then "t/a.jpg".
    for (int part = 0; part < 2 && cut > Scheme.size(); ++part) {
      const std::size_t slash = link.find_last_of("/\\", cut - 1);
      if (slash == std::string_view::npos || slash < Scheme.size()) break;
      tail = std::string(link.substr(slash + 1, cut - slash - 1)) + (tail.empty() ? "" : "/" + tail);
      cut = slash;
    }
    names.push_back(std::move(tail));
    // The search resumes at the link's end, so links come in text order, one name per occurrence.
    at = end;
  }
  return names;
}

}  // namespace kestrune
