/*
 * Unpacks a zip archive held in memory by giving minizip callbacks that read from a MemoryStream
 * over the caller's bytes. It then walks the entries in archive order, decoding each name and
 * reading its bytes in 64 KB pieces, with names and bytes counted against one bound. The unzip
 * handle is closed by UnzipCloser on every return path. entryStaysInside judges a name by its
 * separators and steps alone, apart from unpacking.
 */
#include "base/zip_archive.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <memory>

#include "base/encoding.h"

namespace kestrune {
namespace {

// minizip reads through these callbacks, so the archive never has to be written to a file.
struct MemoryStream {
  std::string_view data;
  // Read offset; opening resets it to zero, and seeking keeps it within data.size().
  std::uint64_t position = 0;
};

voidpf ZCALLBACK openMemory(voidpf opaque, const void*, int mode) {
  // Only reading is offered; a mode asking to write or create gets no handle, so the open fails.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  auto* stream = static_cast<MemoryStream*>(opaque);
  stream->position = 0;
  return stream;
}

uLong ZCALLBACK readMemory(voidpf, voidpf handle, void* buffer, uLong size) {
  auto* stream = static_cast<MemoryStream*>(handle);
  if (stream->position >= stream->data.size()) return 0;
  // Copies what is left, up to size: with 100 bytes left and size 4096, 100 are copied.
  const std::uint64_t count = std::min<std::uint64_t>(size, stream->data.size() - stream->position);
  std::copy_n(stream->data.data() + stream->position, count, static_cast<char*>(buffer));
  stream->position += count;
  return static_cast<uLong>(count);
}

// Writes are refused by reporting no bytes written.
uLong ZCALLBACK writeMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tellMemory(voidpf, voidpf handle) {
  return static_cast<MemoryStream*>(handle)->position;
}

long ZCALLBACK seekMemory(voidpf, voidpf handle, ZPOS64_T offset, int origin) {
  auto* stream = static_cast<MemoryStream*>(handle);
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = stream->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = stream->data.size(); break;
    default: return -1;
  }
  // Offset is checked against the size first, so size minus offset cannot wrap; size 100, base 60,
  // offset 50 fails because 60 > 50.
  if (offset > stream->data.size() || base > stream->data.size() - offset) return -1;
  stream->position = base + offset;
  return 0;
}

int ZCALLBACK closeMemory(voidpf, voidpf) { return 0; }
int ZCALLBACK errorMemory(voidpf, voidpf) { return 0; }

struct UnzipCloser {
  void operator()(unzFile file) const { unzClose(file); }
};
using UnzipHandle = std::unique_ptr<void, UnzipCloser>;

// General-purpose flag bits of an entry.
constexpr uLong kEncryptedFlag = 0x1;
constexpr uLong kUtf8NameFlag = 0x800;

}  // namespace

std::expected<std::vector<ZipEntry>, std::string> unpackZip(std::string_view archive,
                                                            std::uint64_t maxTotalBytes) {
  // An archive of no entries is its end record alone, which minizip cannot find at offset 0.
  if (archive.size() >= 22 && archive.starts_with(std::string_view("PK\x05\x06", 4)) &&
      archive[10] == 0 && archive[11] == 0) {
    // Bytes 10 and 11 of the end record are its total entry count; both zero means an empty
    // archive.
    return std::vector<ZipEntry>{};
  }
  MemoryStream stream{archive};
  zlib_filefunc64_def functions{openMemory, readMemory,  writeMemory, tellMemory,
                                seekMemory, closeMemory, errorMemory, &stream};
  // The name is never opened as a file: openMemory ignores it and reads from stream, which must
  // outlive zip.
  UnzipHandle zip(unzOpen2_64("archive", &functions));
  if (!zip) return std::unexpected("not a zip archive");

  std::vector<ZipEntry> entries;
  std::uint64_t total = 0;
  const std::string tooLarge =
      "its entries would unpack to more than " + std::to_string(maxTotalBytes) + " bytes";
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return std::unexpected("not a zip archive");
  for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
    // The first entry is reached with unzGoToFirstFile, each later one by stepping from the
    // current.
    const int status = index == 0 ? unzGoToFirstFile(zip.get()) : unzGoToNextFile(zip.get());
    if (status != UNZ_OK) return std::unexpected("damaged entry list");
    unz_file_info64 info{};
    char rawName[1024];
    if (unzGetCurrentFileInfo64(zip.get(), &info, rawName, sizeof rawName, nullptr, 0, nullptr,
                                0) != UNZ_OK) {
      return std::unexpected("damaged entry");
    }
    // A stored length that reaches the buffer size means the copied name was cut short, so it is
    // refused.
    if (info.size_filename >= sizeof rawName) return std::unexpected("an entry name is too long");
    const std::string_view storedName(rawName, info.size_filename);
    ZipEntry entry;
    entry.name = (info.flag & kUtf8NameFlag) ? ValidUtf8(storedName) : GbkToUtf8(storedName);
    entry.folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    // Names count toward the bound, so many empty entries with long names still reach it.
    total += entry.name.size();
    // The declared sizes may lie; they only let an honest oversized archive fail early.
    if (info.uncompressed_size > maxTotalBytes || total > maxTotalBytes - info.uncompressed_size) {
      return std::unexpected(tooLarge);
    }
    if (info.flag & kEncryptedFlag) return std::unexpected("encrypted entry " + entry.name);

    if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
      return std::unexpected("entry " + entry.name + " cannot be read");
    }
    char buffer[64 * 1024];
    int read = 0;
    while ((read = unzReadCurrentFile(zip.get(), buffer, sizeof buffer)) > 0) {
      total += static_cast<std::uint64_t>(read);
      // Checked before appending, so an entry's bytes never grow past the bound.
      if (total > maxTotalBytes) {
        unzCloseCurrentFile(zip.get());
        return std::unexpected(tooLarge);
      }
      entry.bytes.append(buffer, static_cast<std::size_t>(read));
    }
    // A damaged stream shows as a read error, a wrong checksum as an error on closing.
    const int closed = unzCloseCurrentFile(zip.get());
    if (read < 0 || closed != UNZ_OK) return std::unexpected("entry " + entry.name + " is damaged");
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool entryStaysInside(std::string_view name) {
  // A leading separator makes the name absolute.
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  // A colon rules out drive letters such as "C:".
  if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  // Running to start == size also checks the last step, even an empty one after a trailing
  // separator.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    // Windows drops trailing dots and blanks from a step, so "... " climbs out as ".." does.
    const std::string_view step = name.substr(start, end - start);
    // Refuses "..", "..." and ".. "; "." and "a..b" pass, one lacking two adjacent dots, the other
    // holding other characters.
    if (step.size() >= 2 && step.find_first_not_of(". ") == std::string_view::npos &&
        step.find("..") != std::string_view::npos) {
      return false;
    }
    // After the last step start becomes size + 1, which ends the loop.
    start = end + 1;
  }
  return true;
}

}  // namespace kestrune
