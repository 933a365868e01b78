/*
 * Windows side of the file functions, built on Win32 handles. createNewFile tries unpredictable
 * names with CREATE_NEW until one is free. NewFile and HeldFile each keep their HANDLE in a Native
 * struct whose destructor closes it. replaceFile retries MoveFileExW while the target is briefly
 * held open elsewhere, and holdFile opens with no sharing but deletion, so the open handle itself
 * is the hold. HeldFile's methods all share the handle's single file position, so each one sets
 * the position before reading or writing; the FileAccess argument is ignored here.
 */
#include "base/platform_files.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/platform_shared.h"

namespace kestrune {

using platform_shared::kNameAttempts;
using platform_shared::systemReason;

namespace {

// GetLastError holds only the latest failure, so this is called directly after the failing call,
// before anything else can overwrite it.
std::string lastReason() { return systemReason(static_cast<int>(GetLastError())); }

// Writes all of `bytes` at the handle's position.
std::expected<void, std::string> writeAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so each call writes at most 1 GiB; 3 GiB, for example, takes
    // three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return std::unexpected(lastReason());
    // A short write leaves the rest of the bytes for the next pass of the loop.
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace

struct NewFile::Native {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Native() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

NewFile::NewFile() = default;
NewFile::NewFile(NewFile&& other) noexcept = default;
NewFile& NewFile::operator=(NewFile&& other) noexcept = default;
NewFile::~NewFile() = default;

std::expected<NewFile, std::string> createNewFile(const std::filesystem::path& folder,
                                                  const std::filesystem::path& stem, FileAccess) {
  // A file in the user's own folders inherits the folder's rights, which already keep others out
  // of a profile folder; CREATE_NEW fails on any existing name, a link included.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path name = stem;
    name += platform_shared::unpredictablePart();
    std::filesystem::path path = folder / name;
    // Share mode 0 lets no other handle open the file until this one is closed.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      NewFile file;
      file.native_ = std::make_unique<NewFile::Native>();
      file.native_->handle = handle;
      file.path_ = std::move(path);
      return file;
    }
    const DWORD error = GetLastError();
    // Only a taken name moves on to another name; any other error, such as a missing folder, is
    // returned at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return std::unexpected(systemReason(static_cast<int>(error)));
    }
  }
  // After kNameAttempts names in a row turn out taken, the caller gets the file-exists reason.
  return std::unexpected(systemReason(ERROR_FILE_EXISTS));
}

std::expected<void, std::string> NewFile::write(std::string_view bytes) {
  // A moved-from or closed NewFile has no native_ and reports an invalid handle.
  if (!native_) return std::unexpected(systemReason(ERROR_INVALID_HANDLE));
  return writeAll(native_->handle, bytes);
}

std::expected<void, std::string> NewFile::syncToDisk() {
  if (!native_) return std::unexpected(systemReason(ERROR_INVALID_HANDLE));
  if (!FlushFileBuffers(native_->handle)) return std::unexpected(lastReason());
  return {};
}

std::expected<void, std::string> NewFile::close() {
  if (!native_) return {};
  const HANDLE handle = native_->handle;
  // Clearing the handle before reset keeps the Native destructor from closing it a second time.
  native_->handle = INVALID_HANDLE_VALUE;
  native_.reset();
  if (!CloseHandle(handle)) return std::unexpected(lastReason());
  return {};
}

std::expected<void, std::string> replaceFile(const std::filesystem::path& from,
                                             const std::filesystem::path& to,
                                             Durability durability) {
  // With MOVEFILE_WRITE_THROUGH the call returns only once the move has reached the disk, the
  // counterpart of the folder flush on POSIX.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING |
                      (durability == Durability::ToDisk ? MOVEFILE_WRITE_THROUGH : 0);
  // A file that another worker (or a virus scanner, or the shop tool) holds open cannot be
  // replaced on Windows until it is closed; such holds last moments, so wait a little for them.
  constexpr int kAttempts = 100;
  constexpr std::chrono::milliseconds kPause{20};
  DWORD error = ERROR_SUCCESS;
  // With 100 tries 20 ms apart, the wait lasts about two seconds at most before the last error is
  // returned.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return {};
    error = GetLastError();
    // Any error other than these three ends the loop at once, since waiting would not change it.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
        error != ERROR_LOCK_VIOLATION) {
      break;
    }
    std::this_thread::sleep_for(kPause);
  }
  // error holds the code of the last failed try, whether the loop ran out or broke early.
  return std::unexpected(systemReason(static_cast<int>(error)));
}

struct HeldFile::Native {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Native() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

HeldFile::HeldFile() = default;
HeldFile::HeldFile(HeldFile&& other) noexcept = default;
HeldFile& HeldFile::operator=(HeldFile&& other) noexcept = default;
HeldFile::~HeldFile() = default;

// No sharing but deletion: another process that opens the file is refused with a sharing
// violation for as long as the handle lives, and the system closes the handle when the process
// ends, however it ends.
std::expected<HeldFile, HoldRefusal> holdFile(const std::filesystem::path& path) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  // A process that has just been ended may keep its files a moment longer while the system
  // closes them; a holder that is really there is still refused within a second.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // OPEN_ALWAYS creates a missing file. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather
    // than its target, and DELETE access lets remove() act through this same handle.
    handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    error = GetLastError();
    // Other errors, such as a missing folder or denied access, end the loop and are reported as
    // not held elsewhere.
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (handle == INVALID_HANDLE_VALUE) {
    // heldElsewhere is true only when a sharing or lock violation still stands after the last try.
    return std::unexpected(HoldRefusal{error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION,
                                       systemReason(static_cast<int>(error))});
  }
  HeldFile file;
  file.native_ = std::make_unique<HeldFile::Native>();
  file.native_->handle = handle;
  file.path_ = path;
  return file;
}

std::expected<std::string, std::string> HeldFile::readAll() {
  if (!native_) return std::unexpected(systemReason(ERROR_INVALID_HANDLE));
  const HANDLE handle = native_->handle;
  LARGE_INTEGER start{};
  // The position is shared with append and truncate, so reading first rewinds to the start.
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return std::unexpected(lastReason());
  std::string content;
  char buffer[65536];
  while (true) {
    DWORD read = 0;
    // ReadFile signals the end of the file by succeeding with zero bytes read.
    if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) return std::unexpected(lastReason());
    if (read == 0) break;
    content.append(buffer, read);
  }
  return content;
}

std::expected<void, std::string> HeldFile::truncate(std::uint64_t size) {
  if (!native_) return std::unexpected(systemReason(ERROR_INVALID_HANDLE));
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  // SetEndOfFile cuts the file at the position just set. The position left behind does not matter,
  // because append seeks to the end again before writing.
  if (!SetFilePointerEx(native_->handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(native_->handle)) {
    return std::unexpected(lastReason());
  }
  return {};
}

std::expected<void, std::string> HeldFile::append(std::string_view bytes) {
  if (!native_) return std::unexpected(systemReason(ERROR_INVALID_HANDLE));
  LARGE_INTEGER end{};
  // The handle was not opened for appending, so each append first moves to the end.
  if (!SetFilePointerEx(native_->handle, end, nullptr, FILE_END)) return std::unexpected(lastReason());
  return writeAll(native_->handle, bytes);
}

std::expected<void, std::string> HeldFile::syncToDisk() {
  if (!native_) return std::unexpected(systemReason(ERROR_INVALID_HANDLE));
  if (!FlushFileBuffers(native_->handle)) return std::unexpected(lastReason());
  return {};
}

std::expected<void, std::string> HeldFile::remove() {
  if (!native_) return std::unexpected(systemReason(ERROR_INVALID_HANDLE));
  FILE_DISPOSITION_INFO disposition{};
  // The file is marked for deletion and goes once every handle to it has closed, so this handle
  // keeps its hold until the object is destroyed.
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(native_->handle, FileDispositionInfo, &disposition,
                                  sizeof disposition)) {
    return std::unexpected(lastReason());
  }
  return {};
}

bool isRunnableFile(const std::filesystem::path& path) {
  std::error_code error;
  // Any existing regular file counts as runnable here; a failed lookup sets error and gives false.
  return std::filesystem::is_regular_file(path, error);
}

std::expected<void, std::string> makePrivateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  // create_directories leaves a folder that already exists alone and reports no error for it.
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  return {};
}

}  // namespace kestrune
