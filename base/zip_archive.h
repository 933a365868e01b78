// Reads zip archives held in memory (the vendor sends property files zipped). Entries are
// unpacked into memory under a bound on their total size, so a small hostile archive cannot fill
// the disk or the memory; where the entries may be written is decided by the caller, with
// entryStaysInside() telling which names are safe to join to a folder.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

struct ZipEntry {
  // The stored name as UTF-8 text ("/" or "\" between folders as the archive wrote them); names
  // without the archive's UTF-8 flag are read as GBK.
  std::string name;
  std::string bytes;
  // A folder entry (its name ends with a separator) with no bytes.
  bool folder = false;
};

// Every entry of the archive, in archive order. Fails, with the reason, when the bytes are no
// zip archive, an entry is encrypted, damaged or stored in an unknown way, or when the entries
// (names included) would unpack to more than maxTotalBytes; nothing is returned then.
std::expected<std::vector<ZipEntry>, std::string> unpackZip(std::string_view archive,
                                                            std::uint64_t maxTotalBytes);

// Whether an entry name, joined to a folder, stays inside it: not empty, not absolute, no drive
// (nor any other ':'), no ".." step (nor one that Windows reads as ".."), no NUL; "/" and "\"
// both count as separators.
bool entryStaysInside(std::string_view name);

}  // namespace kestrune
