/*
 * Keeps a profile as its lines in UTF-8, each paired with the bytes it was read from until it
 * changes. Loading splits the bytes into lines and converts each from GBK. Every lookup and edit
 * then scans the lines in order, tracking whether the last section header matched the wanted
 * section without regard to case. Saving joins the lines with CR LF, writing the kept bytes for
 * unchanged lines and converting the others back to GBK.
 */
#include "base/profile_file.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "base/atomic_file.h"
#include "base/encoding.h"
#include "base/utf8_path.h"

namespace kestrune {
namespace {

// Only spaces and tabs are trimmed; fromText has already taken off the carriage return.
std::string_view trimBlanks(std::string_view text) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII A to Z are folded, by adding 32, so "Key" matches "KEY" while the bytes of any
    // other letter must match exactly.
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> sectionOf(std::string_view line) {
  line = trimBlanks(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // For "[ Main ] x" the name is "Main", and text after the first ']' is ignored; "[]" gives an
  // empty name.
  return trimBlanks(line.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// The value is everything after the first '=', so "a=b=c" gives key "a" and value "b=c". A trimmed
// key that is empty or starts with ';' makes the line a comment.
std::optional<KeyLine> keyOf(std::string_view line) {
  auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  auto key = trimBlanks(line.substr(0, equals));
  if (key.empty() || key.front() == ';') return std::nullopt;
  return KeyLine{key, trimBlanks(line.substr(equals + 1))};
}

}  // namespace

ProfileFile ProfileFile::load(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // A missing or unreadable file gives a profile of no lines.
  if (!file) return {};
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return fromGbk(bytes.str());
}

ProfileFile ProfileFile::fromGbk(std::string_view gbkBytes) {
  // A GBK trail byte is never a line feed, so the lines split as they do in UTF-8.
  ProfileFile profile = fromText(gbkBytes);
  // Every loaded line starts unchanged: its raw bytes move into original_, and its converted text
  // takes their place.
  for (std::size_t i = 0; i < profile.lines_.size(); ++i) {
    profile.original_[i] = std::move(profile.lines_[i]);
    profile.lines_[i] = GbkToUtf8(*profile.original_[i]);
  }
  return profile;
}

ProfileFile ProfileFile::fromText(std::string_view utf8Text) {
  ProfileFile profile;
  size_t start = 0;
  // A final line feed starts no empty line: "a\nb\n" gives two lines, "a\n\nb" keeps the empty
  // middle one, and empty text gives none.
  while (start < utf8Text.size()) {
    auto end = utf8Text.find('\n', start);
    auto line = utf8Text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only one carriage return is removed, the one directly before the line feed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    profile.lines_.emplace_back(line);
    // original_ stays parallel to lines_. It is empty for text that arrived as UTF-8, so gbkBytes
    // converts every such line.
    profile.original_.emplace_back();
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return profile;
}

std::optional<std::string> ProfileFile::value(std::string_view section, std::string_view key) const {
  bool inSection = false;
  // inSection turns on again at each matching header, so repeats of the section are searched too,
  // and the first matching line in file order wins.
  for (const auto& line : lines_) {
    if (auto name = sectionOf(line)) {
      inSection = equalsIgnoringCase(*name, section);
      continue;
    }
    if (!inSection) continue;
    if (auto entry = keyOf(line); entry && equalsIgnoringCase(entry->key, key)) {
      auto value = entry->value;
      // "x" in quotes gives x, "" gives an empty value, and a lone quote stays because it is
      // shorter than two characters.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::string ProfileFile::value(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
  auto found = value(section, key);
  return found ? *found : std::string(fallback);
}

void ProfileFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
  // Reading trims the blanks at both ends and takes away one pair of surrounding quotes.
  auto edgeChanges = [](char c) { return c == ' ' || c == '\t' || c == '"'; };
  // For example, " a" is written as key=" a" and reads back as " a". A value already in quotes is
  // wrapped again, so that reading strips only the outer pair.
  const bool quoted = !value.empty() && (edgeChanges(value.front()) || edgeChanges(value.back()));
  std::string newLine = std::string(key) + "=";
  if (quoted) newLine += '"';
  newLine += value;
  if (quoted) newLine += '"';
  bool inSection = false;
  std::optional<size_t> sectionEnd;  // index after the last non-blank line of the section
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (auto name = sectionOf(lines_[i])) {
      // Only the first header of the section is searched or extended. The next header stops the
      // scan, even when it repeats the same section.
      if (inSection) break;
      inSection = equalsIgnoringCase(*name, section);
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (auto entry = keyOf(lines_[i]); entry && equalsIgnoringCase(entry->key, key)) {
      lines_[i] = newLine;
      // Once changed, the line loses its raw bytes, so gbkBytes converts its new text.
      original_[i].reset();
      return;
    }
    // Blank lines do not move sectionEnd. For "[a]", "x=1", "", "[b]" the new key goes in at index
    // 2, ahead of the blank line that separates the sections.
    if (!trimBlanks(lines_[i]).empty()) sectionEnd = i + 1;
  }
  if (sectionEnd) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), newLine);
    original_.insert(original_.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), std::nullopt);
    return;
  }
  // Trailing blank lines are dropped so that the new section follows the last line with content.
  while (!lines_.empty() && trimBlanks(lines_.back()).empty()) {
    lines_.pop_back();
    original_.pop_back();
  }
  lines_.push_back("[" + std::string(section) + "]");
  lines_.push_back(newLine);
  // resize fills the two new entries with nullopt, which keeps original_ parallel to lines_.
  original_.resize(lines_.size());
}

void ProfileFile::removeValue(std::string_view section, std::string_view key) {
  bool inSection = false;
  // i advances only when nothing is erased, because erasing moves the next line into position i.
  // Matching lines under every header of the section go.
  for (size_t i = 0; i < lines_.size();) {
    if (auto name = sectionOf(lines_[i])) {
      inSection = equalsIgnoringCase(*name, section);
    } else if (auto entry = keyOf(lines_[i]); inSection && entry && equalsIgnoringCase(entry->key, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      original_.erase(original_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
}

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
  std::vector<std::string> names;
  bool inSection = false;
  for (const auto& line : lines_) {
    if (auto name = sectionOf(line)) {
      inSection = equalsIgnoringCase(*name, section);
      continue;
    }
    if (inSection) {
      // A key written on several lines, or under repeats of the section, is listed once for each
      // line.
      if (auto entry = keyOf(line)) names.emplace_back(entry->key);
    }
  }
  return names;
}

std::string ProfileFile::text() const {
  std::string joined;
  for (const auto& line : lines_) {
    joined += line;
    // Every line, the last one included, ends with CR LF.
    joined += "\r\n";
  }
  return joined;
}

std::string ProfileFile::gbkBytes() const {
  std::string joined;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    joined += original_[i] ? *original_[i] : Utf8ToGbk(lines_[i]);
    joined += "\r\n";
  }
  return joined;
}

std::optional<std::string> ProfileFile::save(const std::filesystem::path& path) const {
  std::error_code error;
  // A folder error is ignored here; only a failed write gives a message.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (!writeFileAtomically(path, gbkBytes())) return "无法写入文件：" + pathText(path);
  return std::nullopt;
}

}  // namespace kestrune
