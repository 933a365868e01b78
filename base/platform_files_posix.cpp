#include "base/platform_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "base/platform_shared.h"

namespace kestrune {

using platform_shared::kNameAttempts;
using platform_shared::systemReason;

struct NewFile::Native {
  int descriptor = -1;
  ~Native() {
    if (descriptor >= 0) ::close(descriptor);
  }
};

NewFile::NewFile() = default;
NewFile::NewFile(NewFile&& other) noexcept = default;
NewFile& NewFile::operator=(NewFile&& other) noexcept = default;
NewFile::~NewFile() = default;

std::expected<NewFile, std::string> createNewFile(const std::filesystem::path& folder,
                                                  const std::filesystem::path& stem,
                                                  FileAccess access) {
  // O_EXCL with O_CREAT fails on every existing name, a dangling link included, so nothing
  // planted at the name is ever opened.
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path name = stem;
    name += platform_shared::unpredictablePart();
    std::filesystem::path path = folder / name;
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor >= 0) {
      NewFile file;
      file.native_ = std::make_unique<NewFile::Native>();
      file.native_->descriptor = descriptor;
      file.path_ = std::move(path);
      return file;
    }
    if (errno != EEXIST) return std::unexpected(systemReason(errno));
  }
  return std::unexpected(systemReason(EEXIST));
}

std::expected<void, std::string> NewFile::write(std::string_view bytes) {
  if (!native_) return std::unexpected(systemReason(EBADF));
  while (!bytes.empty()) {
    const ssize_t written = ::write(native_->descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemReason(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> NewFile::syncToDisk() {
  if (!native_) return std::unexpected(systemReason(EBADF));
  if (::fsync(native_->descriptor) != 0) return std::unexpected(systemReason(errno));
  return {};
}

std::expected<void, std::string> NewFile::close() {
  if (!native_) return {};
  const int descriptor = native_->descriptor;
  native_->descriptor = -1;
  native_.reset();
  if (::close(descriptor) != 0 && errno != EINTR) return std::unexpected(systemReason(errno));
  return {};
}

std::expected<void, std::string> replaceFile(const std::filesystem::path& from,
                                             const std::filesystem::path& to,
                                             Durability durability) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(systemReason(errno));
  if (durability == Durability::Cached) return {};
  // The new name lives in the folder's entries: flush them too, or a power cut may bring back
  // the old file. A folder that cannot be flushed leaves the rename done all the same.
  std::filesystem::path folder = to.parent_path();
  if (folder.empty()) folder = ".";
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    (void)::fsync(directory);
    ::close(directory);
  }
  return {};
}

struct HeldFile::Native {
  int descriptor = -1;
  ~Native() {
    if (descriptor >= 0) ::close(descriptor);
  }
};

HeldFile::HeldFile() = default;
HeldFile::HeldFile(HeldFile&& other) noexcept = default;
HeldFile& HeldFile::operator=(HeldFile&& other) noexcept = default;
HeldFile::~HeldFile() = default;

// flock() holds the open file itself, so the hold ends when the last descriptor goes, which the
// system does for a process that ends in any way. The holder removes the name at the end of its
// run while still holding the file; whoever opened the old file in that moment finds, once it
// holds it, that the name leads elsewhere now, and tries again.
std::expected<HeldFile, HoldRefusal> holdFile(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return std::unexpected(HoldRefusal{false, systemReason(errno)});
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(descriptor);
      return std::unexpected(HoldRefusal{error == EWOULDBLOCK, systemReason(error)});
    }
    struct stat held{};
    struct stat named{};
    if (::fstat(descriptor, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      HeldFile file;
      file.native_ = std::make_unique<HeldFile::Native>();
      file.native_->descriptor = descriptor;
      file.path_ = path;
      return file;
    }
    ::close(descriptor);
  }
  return std::unexpected(HoldRefusal{true, systemReason(EWOULDBLOCK)});
}

std::expected<std::string, std::string> HeldFile::readAll() {
  if (!native_) return std::unexpected(systemReason(EBADF));
  std::string content;
  char buffer[65536];
  off_t at = 0;
  while (true) {
    const ssize_t read = ::pread(native_->descriptor, buffer, sizeof buffer, at);
    if (read < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemReason(errno));
    }
    if (read == 0) break;
    content.append(buffer, static_cast<std::size_t>(read));
    at += read;
  }
  return content;
}

std::expected<void, std::string> HeldFile::truncate(std::uint64_t size) {
  if (!native_) return std::unexpected(systemReason(EBADF));
  if (::ftruncate(native_->descriptor, static_cast<off_t>(size)) != 0) {
    return std::unexpected(systemReason(errno));
  }
  return {};
}

std::expected<void, std::string> HeldFile::append(std::string_view bytes) {
  if (!native_) return std::unexpected(systemReason(EBADF));
  const int descriptor = native_->descriptor;
  if (::lseek(descriptor, 0, SEEK_END) < 0) return std::unexpected(systemReason(errno));
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemReason(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> HeldFile::syncToDisk() {
  if (!native_) return std::unexpected(systemReason(EBADF));
  // The size is part of the data that fdatasync flushes; the times are not worth a wait.
  if (::fdatasync(native_->descriptor) != 0) return std::unexpected(systemReason(errno));
  return {};
}

std::expected<void, std::string> HeldFile::remove() {
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return std::unexpected(systemReason(errno));
  return {};
}

bool isRunnableFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::expected<void, std::string> makePrivateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(systemReason(errno));
  return {};
}

}  // namespace kestrune
