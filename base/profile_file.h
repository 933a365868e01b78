// Settings files in the Windows profile format ("[section]" headers, "key=value" lines, CR LF,
// GBK bytes), read and written the way the Windows profile calls do: section and key names match
// without regard to letter case, writing one key keeps every other line of the file as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

class ProfileFile {
 public:
  // Reads the file; a missing or unreadable file gives an empty profile.
  static ProfileFile load(const std::filesystem::path& path);
  // Parses profile text that is already UTF-8 (for tests and built-in defaults).
  static ProfileFile fromText(std::string_view utf8Text);
  // Parses the bytes of a GBK file, as load does.
  static ProfileFile fromGbk(std::string_view gbkBytes);

  // The value of a key, blanks around it trimmed and one pair of surrounding double quotes
  // removed; nullopt when the section or key is missing.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  std::string value(std::string_view section, std::string_view key, std::string_view fallback) const;

  // Sets a key: replaces its line in place, or adds it at the end of its section, or adds the
  // section at the end of the file. A value with a blank or a double quote at either end is
  // written inside one pair of double quotes, so that it reads back exactly, here and through the
  // Windows profile calls. The value must hold no line break.
  void setValue(std::string_view section, std::string_view key, std::string_view value);
  // Removes every line of a key from the section, so that no older one comes to light.
  void removeValue(std::string_view section, std::string_view key);

  // Key names of a section in file order.
  std::vector<std::string> keys(std::string_view section) const;

  // The file's text (UTF-8, CR LF line ends).
  std::string text() const;

  // The file's bytes: GBK, CR LF line ends. A line read from a file and never changed since is
  // written as the bytes it was read from, so a save never alters what the program does not own
  // (bytes that are no GBK included).
  std::string gbkBytes() const;

  // Writes the file as GBK through a new temporary file renamed into place, creating its folder.
  // Returns an error message naming the file when it cannot be written, nullopt on success.
  std::optional<std::string> save(const std::filesystem::path& path) const;

 private:
  std::vector<std::string> lines_;
  // For each line read from a file and not changed since: its bytes in the file.
  std::vector<std::optional<std::string>> original_;
};

}  // namespace kestrune
