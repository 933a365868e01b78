/*
 * Wraps system services behind one interface for Windows and for POSIX systems, chosen by _WIN32:
 * the program's own path and desktop folder, processor affinity, CPU time and peak memory, files
 * made under unpredictable names and moved into place, files held exclusively, programs started on
 * pipes, case tables and per-thread objects. Handles and descriptors are kept as std::intptr_t,
 * with -1 meaning none, so each class keeps the same fields on both systems. NewFile, HeldFile,
 * ChildProgram and PipedProgram release what they hold in their destructors, and the two program
 * classes are filled in by startChildProgram and startPipedProgram. Errors come back as
 * std::expected carrying the system's message text.
 */
#include "base/platform.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <thread>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <fstream>
#include <string>
#include <sched.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <pthread.h>

// The environment of this process, handed unchanged to the programs that posix_spawn and execve
// start below.
extern char** environ;
#endif

#include <thread>

namespace kestrune {

// Gives an empty path when the system cannot tell. On Windows a length equal to the
// 32768-character buffer means the name was cut short, which counts as failure; on Linux the path
// is what /proc/self/exe links to.
std::filesystem::path executablePath() {
#ifdef _WIN32
  wchar_t buffer[32768];
  DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  if (length == 0 || length >= std::size(buffer)) return {};
  return std::filesystem::path(std::wstring(buffer, length));
#else
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
#endif
}

bool restrictToFirstProcessor() {
  // "First" is the lowest processor the process may use at all, which need not be number 0
  // inside a container or under a job object.
#ifdef _WIN32
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) || processMask == 0) {
    return false;
  }
  // Keeps only the lowest set bit: adding one to the complement gives the two's-complement
  // negation, so a mask of 12 (binary 1100) and its negation share bit 2 alone, giving 4.
  DWORD_PTR lowest = processMask & (~processMask + 1);
  return SetProcessAffinityMask(GetCurrentProcess(), lowest) != 0;
#else
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  int first = -1;
  // Scans upward and stops at the first allowed processor, so an allowed set of {2, 5} picks 2.
  for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) first = cpu;
  }
  if (first < 0) return false;
  cpu_set_t firstOnly;
  CPU_ZERO(&firstOnly);
  CPU_SET(first, &firstOnly);
  // Linux sets the mask per thread: set it on every thread that exists now; threads started
  // later inherit it from the thread that starts them.
  std::error_code error;
  bool allSet = true;
  // Each entry under /proc/self/task is named by a thread id of this process; a failure on one
  // thread is remembered but the rest are still set.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    auto name = task.path().filename().string();
    char* end = nullptr;
    auto thread = static_cast<pid_t>(std::strtol(name.c_str(), &end, 10));
    // Names that are not wholly a decimal number are skipped rather than passed to
    // sched_setaffinity.
    if (end == name.c_str() || *end != '\0') continue;
    if (sched_setaffinity(thread, sizeof firstOnly, &firstOnly) != 0) allSet = false;
  }
  // When the thread list cannot be read, only the calling thread (id 0) is restricted, and the
  // result is that call's.
  if (error) return sched_setaffinity(0, sizeof firstOnly, &firstOnly) == 0;
  return allSet;
#endif
}

bool runningAsRoot() {
#ifdef _WIN32
  // Windows is not checked for an administrator, so it reports false.
  return false;
#else
  return ::geteuid() == 0;
#endif
}

std::filesystem::path desktopFolder() {
  // A non-empty KESTRUNE_DESKTOP overrides the system lookup on both systems.
  if (auto chosen = environmentPath("KESTRUNE_DESKTOP"); !chosen.empty()) return chosen;
#ifdef _WIN32
  PWSTR path = nullptr;
  std::filesystem::path desktop;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path))) desktop = path;
  // The buffer is freed whether or not the lookup succeeded; on failure desktop stays empty.
  CoTaskMemFree(path);
  return desktop;
#else
  const char* homeVariable = std::getenv("HOME");
  // An unset HOME leaves home empty, so the fallback becomes the relative path Desktop.
  const std::filesystem::path home = homeVariable != nullptr ? homeVariable : "";
  // user-dirs.dirs holds lines like XDG_DESKTOP_DIR="$HOME/Desktop".
  const char* configVariable = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset, so the file is read from ~/.config.
  const std::filesystem::path config = configVariable != nullptr && *configVariable != '\0'
                                           ? std::filesystem::path(configVariable)
                                           : home / ".config";
  std::ifstream dirs(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=\"";
  // A missing file reads no lines and ends at the fallback; only the first XDG_DESKTOP_DIR line is
  // used, since every path out of a match stops the loop.
  while (std::getline(dirs, line)) {
    if (line.rfind(key, 0) != 0) continue;
    const auto end = line.find('"', key.size());
    if (end == std::string::npos) break;
    std::string value = line.substr(key.size(), end - key.size());
    if (value.rfind("$HOME", 0) == 0) {
      // Only a leading $HOME is expanded: with HOME set to /home/u, "$HOME/Work" becomes
      // "/home/u/Work".
      value = home.string() + value.substr(5);
    } else if (value.empty() || value.front() != '/') {
      break;
    }
    // A desktop set to the home folder itself means the user has no separate desktop.
    if (std::filesystem::path(value).lexically_normal() != home.lexically_normal()) return value;
    break;
  }
  return home / "Desktop";
#endif
}

// Uses the reentrant conversions, which fill the caller's struct instead of the library's shared
// one; the two systems take their arguments in opposite order.
std::tm localTimeOf(std::time_t moment) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &moment);
#else
  localtime_r(&moment, &local);
#endif
  return local;
}

#ifdef _WIN32
// Kernel and user time as the system reports them, in units of 100 ns.
static double busySeconds(const FILETIME& kernel, const FILETIME& user) {
  // Joins the two 32-bit halves into one 64-bit count; dividing the sum by 1e7 turns 100 ns units
  // into seconds, so 25,000,000 units give 2.5.
  auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}
#else
static double clockSeconds(clockid_t clock) {
  timespec used{};
  // A clock that cannot be read reports 0 seconds, as do the Windows versions below when their
  // system call fails.
  if (clock_gettime(clock, &used) != 0) return 0;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}
#endif

double threadCpuSeconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  return busySeconds(kernel, user);
#else
  // Counts only the calling thread's time, where processCpuSeconds counts every thread of the
  // process.
  return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
#endif
}

double processCpuSeconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return busySeconds(kernel, user);
#else
  return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
#endif
}

namespace {

// Turns a system error number, GetLastError's on Windows and errno's elsewhere, into the system's
// own message text.
std::string systemReason(int error) { return std::system_category().message(error); }

// Twelve hexadecimal digits from the system's random source, so a name cannot be planted ahead.
std::string unpredictablePart() {
  static std::mutex mutex;
  // Seeded once, on the first call, from two draws of the system's random source joined into 64
  // bits; the mutex is there because one generator serves all calls and its state changes on every
  // draw.
  static std::mt19937_64 generator{[] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }()};
  std::uint64_t value;
  {
    std::lock_guard lock(mutex);
    value = generator();
  }
  static const char* digits = "0123456789abcdef";
  std::string part(12, '0');
  // Takes the low four bits at a time, so the digits come out lowest first; the 12 digits use 48
  // of the 64 random bits.
  for (char& digit : part) {
    digit = digits[value & 15];
    value >>= 4;
  }
  return part;
}

// Bounds the tries of createNewFile at fresh names and of the POSIX holdFile at a name that keeps
// changing.
constexpr int kNameAttempts = 100;

}  // namespace

// The moved-from object is left with -1, so its destructor and close() do nothing.
NewFile::NewFile(NewFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  // The file held before is closed first, its error ignored, so no handle is lost.
  if (this != &other) {
    (void)close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

// Errors on close are dropped here; a caller that needs the result calls close() first.
NewFile::~NewFile() { (void)close(); }

#ifdef _WIN32

std::expected<NewFile, std::string> createNewFile(const std::filesystem::path& folder,
                                                  const std::filesystem::path& stem, FileAccess) {
  // A file in the user's own folders inherits the folder's rights, which already keep others out
  // of a profile folder; CREATE_NEW fails on any existing name, a link included.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path name = stem;
    // Each attempt adds fresh random digits to the stem: a stem "part-" gives part- followed by 12
    // hex digits, inside folder.
    name += unpredictablePart();
    std::filesystem::path path = folder / name;
    // Share mode 0 keeps every other open of the file out for as long as this handle lives;
    // FileAccess is ignored on Windows.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      NewFile file;
      file.handle_ = reinterpret_cast<std::intptr_t>(handle);
      file.path_ = std::move(path);
      return file;
    }
    const DWORD error = GetLastError();
    // Only a name that is already taken leads to another try; any other error, such as a missing
    // folder, is returned at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return std::unexpected(systemReason(static_cast<int>(error)));
    }
  }
  // After kNameAttempts collisions in a row the failure is reported as the name existing.
  return std::unexpected(systemReason(ERROR_FILE_EXISTS));
}

std::expected<void, std::string> NewFile::write(std::string_view bytes) {
  // Writing to a closed or moved-from file is an error rather than a call on an invalid handle.
  if (handle_ == -1) return std::unexpected(systemReason(ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so at most 1 GiB goes per call; a short write leaves the
    // rest for the next round.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(systemReason(static_cast<int>(GetLastError())));
    }
    bytes.remove_prefix(written);
  }
  return {};
}

std::expected<void, std::string> NewFile::syncToDisk() {
  if (handle_ == -1) return std::unexpected(systemReason(ERROR_INVALID_HANDLE));
  // FlushFileBuffers writes the system's cached data for the file out to the device.
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) {
    return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  }
  return {};
}

std::expected<void, std::string> NewFile::close() {
  if (handle_ == -1) return {};
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  // The handle is cleared before closing, so a failed close is not tried again and a second
  // close() returns success.
  handle_ = -1;
  if (!CloseHandle(handle)) return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  return {};
}

std::expected<void, std::string> replaceFile(const std::filesystem::path& from,
                                             const std::filesystem::path& to,
                                             Durability durability) {
  // With ToDisk the move returns only once it is on disk; Cached leaves the timing to the system.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING |
                      (durability == Durability::ToDisk ? MOVEFILE_WRITE_THROUGH : 0);
  // A file that another worker (or a virus scanner, or the shop tool) holds open cannot be
  // replaced on Windows until it is closed; such holds last moments, so wait a little for them.
  constexpr int kAttempts = 100;
  constexpr std::chrono::milliseconds kPause{20};
  DWORD error = ERROR_SUCCESS;
  // Sharing and access errors are tried again up to kAttempts times, 20 ms apart, about two
  // seconds in all; the last error is the one reported.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return {};
    error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
        error != ERROR_LOCK_VIOLATION) {
      // Any other error, such as a missing source, ends the waiting at once.
      break;
    }
    std::this_thread::sleep_for(kPause);
  }
  return std::unexpected(systemReason(static_cast<int>(error)));
}

#else

std::expected<NewFile, std::string> createNewFile(const std::filesystem::path& folder,
                                                  const std::filesystem::path& stem,
                                                  FileAccess access) {
  // O_EXCL with O_CREAT fails on every existing name, a dangling link included, so nothing
  // planted at the name is ever opened.
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  // OwnerOnly gives read and write to the owner alone (0600), otherwise 0666; in both cases the
  // process umask still removes bits.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path name = stem;
    name += unpredictablePart();
    std::filesystem::path path = folder / name;
    // O_CLOEXEC keeps the descriptor out of programs this process starts later; O_NOFOLLOW refuses
    // a link at the last component.
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor >= 0) {
      NewFile file;
      file.handle_ = descriptor;
      file.path_ = std::move(path);
      return file;
    }
    if (errno != EEXIST) return std::unexpected(systemReason(errno));
  }
  return std::unexpected(systemReason(EEXIST));
}

std::expected<void, std::string> NewFile::write(std::string_view bytes) {
  if (handle_ == -1) return std::unexpected(systemReason(EBADF));
  while (!bytes.empty()) {
    // write() may take only part of the buffer or be interrupted by a signal, so the loop goes on
    // until every byte is out.
    const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemReason(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> NewFile::syncToDisk() {
  if (handle_ == -1) return std::unexpected(systemReason(EBADF));
  // fsync flushes the file's data and its metadata, so the size is on disk too.
  if (::fsync(static_cast<int>(handle_)) != 0) return std::unexpected(systemReason(errno));
  return {};
}

std::expected<void, std::string> NewFile::close() {
  if (handle_ == -1) return {};
  const int descriptor = static_cast<int>(handle_);
  handle_ = -1;
  // An interruption while closing counts as success: the descriptor is already cleared and is not
  // closed again.
  if (::close(descriptor) != 0 && errno != EINTR) return std::unexpected(systemReason(errno));
  return {};
}

std::expected<void, std::string> replaceFile(const std::filesystem::path& from,
                                             const std::filesystem::path& to,
                                             Durability durability) {
  // rename replaces an existing target in one step, so a reader of to sees the old file or the new
  // one, never a mix; it fails across file systems.
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(systemReason(errno));
  if (durability == Durability::Cached) return {};
  // The new name lives in the folder's entries: flush them too, or a power cut may bring back
  // the old file. A folder that cannot be flushed leaves the rename done all the same.
  std::filesystem::path folder = to.parent_path();
  // A bare file name has no parent, so its folder is the working one.
  if (folder.empty()) folder = ".";
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    (void)::fsync(directory);
    ::close(directory);
  }
  return {};
}

#endif

// As with NewFile, the moved-from object keeps -1 and releases nothing.
HeldFile::HeldFile(HeldFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    this->~HeldFile();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

// Builds a HeldFile from an open handle and its path; both holdFile versions return their file
// through it.
struct HeldFileOpener {
  static HeldFile make(std::intptr_t handle, const std::filesystem::path& path) {
    HeldFile file;
    file.handle_ = handle;
    file.path_ = path;
    return file;
  }
};

#ifdef _WIN32

// No sharing but deletion: another process that opens the file is refused with a sharing
// violation for as long as the handle lives, and the system closes the handle when the process
// ends, however it ends.
std::expected<HeldFile, HoldRefusal> holdFile(const std::filesystem::path& path) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  // A process that has just been ended may keep its files a moment longer while the system
  // closes them; a holder that is really there is still refused within a second.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // OPEN_ALWAYS opens the file or makes it; DELETE access lets remove() mark it for deletion
    // through this handle, and FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what
    // it points to.
    handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    error = GetLastError();
    // Only a sharing or lock violation, the sign of another holder, is waited out; other errors
    // stop at once.
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (handle == INVALID_HANDLE_VALUE) {
    // The refusal records whether the file was refused because someone holds it, as opposed to an
    // open that failed for another reason.
    return std::unexpected(HoldRefusal{error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION,
                                       systemReason(static_cast<int>(error))});
  }
  return HeldFileOpener::make(reinterpret_cast<std::intptr_t>(handle), path);
}

HeldFile::~HeldFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

std::expected<std::string, std::string> HeldFile::readAll() {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER start{};
  // Reading starts from the beginning, wherever append() or truncate() left the file pointer.
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) {
    return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  }
  std::string content;
  char buffer[65536];
  while (true) {
    DWORD read = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) {
      return std::unexpected(systemReason(static_cast<int>(GetLastError())));
    }
    // A successful read of zero bytes is the end of the file.
    if (read == 0) break;
    content.append(buffer, read);
  }
  return content;
}

std::expected<void, std::string> HeldFile::truncate(std::uint64_t size) {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  // The file pointer is left at the new size, and SetEndOfFile cuts or extends the file there.
  if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  }
  return {};
}

std::expected<void, std::string> HeldFile::append(std::string_view bytes) {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER end{};
  // Each append moves to the current end first, since readAll() and truncate() move the pointer.
  if (!SetFilePointerEx(handle, end, nullptr, FILE_END)) {
    return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  }
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(systemReason(static_cast<int>(GetLastError())));
    }
    bytes.remove_prefix(written);
  }
  return {};
}

std::expected<void, std::string> HeldFile::syncToDisk() {
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) {
    return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  }
  return {};
}

std::expected<void, std::string> HeldFile::remove() {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  // Marks the file for deletion: it goes once every handle to it is closed, which for this process
  // is when the HeldFile is destroyed.
  if (!SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileDispositionInfo,
                                  &disposition, sizeof disposition)) {
    return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  }
  return {};
}

#else

// flock() holds the open file itself, so the hold ends when the last descriptor goes, which the
// system does for a process that ends in any way. The holder removes the name at the end of its
// run while still holding the file; whoever opened the old file in that moment finds, once it
// holds it, that the name leads elsewhere now, and tries again.
std::expected<HeldFile, HoldRefusal> holdFile(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // Opens the file or makes it, without O_EXCL, so an existing file is held as it is; a link at
    // the name is refused.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return std::unexpected(HoldRefusal{false, systemReason(errno)});
    // LOCK_NB returns at once instead of waiting; EWOULDBLOCK then means another holder and is
    // reported as such.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(descriptor);
      return std::unexpected(HoldRefusal{error == EWOULDBLOCK, systemReason(error)});
    }
    struct stat held{};
    struct stat named{};
    // The lock is on the file that was opened; if the name was removed or replaced between open
    // and lock, device and inode differ and the loop opens the name again.
    if (::fstat(descriptor, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return HeldFileOpener::make(descriptor, path);
    }
    ::close(descriptor);
  }
  // A name that changes on each of kNameAttempts tries is reported as held.
  return std::unexpected(HoldRefusal{true, systemReason(EWOULDBLOCK)});
}

HeldFile::~HeldFile() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

std::expected<std::string, std::string> HeldFile::readAll() {
  std::string content;
  char buffer[65536];
  off_t at = 0;
  while (true) {
    // pread leaves the descriptor's own offset where it was, reading from 0 to the end of the file
    // in 64 KiB steps.
    const ssize_t read = ::pread(static_cast<int>(handle_), buffer, sizeof buffer, at);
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
  // ftruncate cuts or extends the file without moving the offset.
  if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0) {
    return std::unexpected(systemReason(errno));
  }
  return {};
}

std::expected<void, std::string> HeldFile::append(std::string_view bytes) {
  const int descriptor = static_cast<int>(handle_);
  // The descriptor is not opened with O_APPEND, so each append seeks to the end before writing.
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
#ifdef __linux__
  // The size is part of the data that fdatasync flushes; the times are not worth a wait.
  if (::fdatasync(static_cast<int>(handle_)) != 0) return std::unexpected(systemReason(errno));
#else
  if (::fsync(static_cast<int>(handle_)) != 0) return std::unexpected(systemReason(errno));
#endif
  return {};
}

std::expected<void, std::string> HeldFile::remove() {
  // Removes only the name: the lock stays on the open file until the descriptor closes, and a name
  // already gone counts as success.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return std::unexpected(systemReason(errno));
  return {};
}

#endif

std::size_t peakResidentBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  // The peak working set, already in bytes.
  return counters.PeakWorkingSetSize;
#else
  // Reports 0 when the usage cannot be read.
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux reports kilobytes
#endif
}

bool standardErrorIsTerminal() {
#ifdef _WIN32
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
// Defined here for headers that lack the console flag.
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error == INVALID_HANDLE_VALUE || error == nullptr || !GetConsoleMode(error, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Escape sequences are shown only when the console takes this mode, so the answer is whether it
  // could be switched on.
  return SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  // A terminal that declares itself dumb would print the escape as it stands.
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  // Output sent to a file or pipe is not a terminal and gets no escapes.
  return isatty(STDERR_FILENO) == 1;
#endif
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> arguments;
  int count = 0;
  // argv is ignored on Windows: the wide command line is split again and each word turned into
  // UTF-8, so characters outside the ANSI code page survive.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  // Starts at 1 to skip the program's own name, as the POSIX branch does.
  for (int i = 1; i < count; ++i) {
    const std::wstring_view word(wide[i]);
    // The first call asks for the UTF-8 size in bytes, the second writes into a string of that
    // size.
    const int size = WideCharToMultiByte(CP_UTF8, 0, word.data(), static_cast<int>(word.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, word.data(), static_cast<int>(word.size()), text.data(), size,
                        nullptr, nullptr);
    arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  return arguments;
#else
  // An argc of 0 gives an empty list rather than a range that starts past the end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
}

std::filesystem::path environmentPath(const char* name) {
#ifdef _WIN32
  // Widens the name one char to one wchar_t, which fits names in plain ASCII; the value is read
  // wide so non-ASCII text in it is kept.
  const std::wstring wideName(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wideName.c_str());
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
#else
  const char* value = std::getenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
#endif
}

void useUtf8Console() {
#ifdef _WIN32
  // Lets the console show UTF-8 output; elsewhere nothing is changed.
  SetConsoleOutputCP(CP_UTF8);
#endif
}

std::string systemAuthoritiesPem() {
#ifdef _WIN32
  std::string pem;
  // Reads the current user's ROOT store; each certificate becomes a BEGIN/END CERTIFICATE block of
  // base64, and the blocks are joined one after another.
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return pem;
  const CERT_CONTEXT* certificate = nullptr;
  // Passing the previous certificate back to CertEnumCertificatesInStore frees it, so the loop
  // releases each one as it moves on.
  while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
    DWORD length = 0;
    const DWORD flags = CRYPT_STRING_BASE64HEADER;
    // The first call reports the length needed; a certificate that cannot be encoded is skipped.
    if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, flags, nullptr,
                              &length)) {
      continue;
    }
    std::string text(length, '\0');
    if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, flags,
                              text.data(), &length)) {
      continue;
    }
    // The second call sets length to the characters written without the terminator, so the string
    // is cut to that.
    text.resize(length);
    pem += text;
  }
  CertCloseStore(store, 0);
  return pem;
#else
  // Other systems give no text here.
  return {};
#endif
}


// Gives a started program five seconds to end after its input is closed, then kills it.
ChildProgram::~ChildProgram() { (void)finish(std::chrono::seconds(5)); }

std::expected<std::string, std::string> ChildProgram::readLine() {
  for (;;) {
    // Lines already buffered in pending_ are returned before any new read; a buffer "ok\r\nnext"
    // gives "ok" and keeps "next".
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Reads in 4 KiB pieces until a newline arrives; a last line that lacks one is never returned,
    // since the end of output is reported as an error first.
    char buffer[4096];
#ifdef _WIN32
    DWORD got = 0;
    if (output_ == -1 ||
        !ReadFile(reinterpret_cast<HANDLE>(output_), buffer, sizeof buffer, &got, nullptr) || got == 0) {
      return std::unexpected(std::string("the program's output ended"));
    }
#else
    // A closed output reads as the end of output.
    ssize_t got = output_ == -1 ? 0 : ::read(static_cast<int>(output_), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::unexpected(std::string("the program's output ended"));
#endif
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

void ChildProgram::closeInput() {
  // Closing our end is what tells the program its input has ended.
  if (input_ == -1) return;
#ifdef _WIN32
  CloseHandle(reinterpret_cast<HANDLE>(input_));
#else
  ::close(static_cast<int>(input_));
#endif
  input_ = -1;
}

bool ChildProgram::finish(std::chrono::milliseconds limit) {
  // The input is closed first so a program waiting on it sees the end and can finish by itself
  // within the limit.
  closeInput();
  // Once finished, or with no process, later calls return true without waiting.
  if (ended_ || process_ == -1) return true;
  bool byItself = false;
#ifdef _WIN32
  const HANDLE process = reinterpret_cast<HANDLE>(process_);
  // Waits up to the limit in milliseconds; a program still running is terminated and then waited
  // for without limit.
  byItself = WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  if (!byItself) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
  }
  CloseHandle(process);
  if (output_ != -1) CloseHandle(reinterpret_cast<HANDLE>(output_));
#else
  const pid_t pid = static_cast<pid_t>(process_);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Polls every 20 ms without blocking; an error other than EINTR, such as the child already
    // being reaped, also ends the wait as if the program had finished.
    const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      byItself = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // SIGKILL cannot be caught, and the blocking waitpid then reaps the process so no zombie
  // remains.
  if (!byItself) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (output_ != -1) ::close(static_cast<int>(output_));
#endif
  output_ = -1;
  ended_ = true;
  // True only when the program ended before the limit.
  return byItself;
}

#ifdef _WIN32

namespace {

// One argument as the C runtime of the started program splits its command line again.
std::wstring quotedArgument(const std::wstring& argument) {
  // A word that has no space, tab or quote passes as it is; an empty one must be quoted or it
  // would vanish.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    // Backslashes are counted and written only once the next character is known: doubled plus one
    // before a quote, doubled before the closing quote, as they are elsewhere; the argument a\"b
    // becomes "a\\\"b".
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring wideFromUtf8(const std::string& text) {
  if (text.empty()) return {};
  // The first call measures the wide length, the second converts; an empty string returns early
  // because a zero length would count as failure.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

std::expected<std::unique_ptr<ChildProgram>, std::string> startChildProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // Pipes are made inheritable so the child's ends can be passed on; our ends are made
  // non-inheritable just after.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWrite, &inheritable, 0)) {
    return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  }
  if (!CreatePipe(&outputRead, &outputWrite, &inheritable, 0)) {
    const DWORD error = GetLastError();
    CloseHandle(inputRead);
    CloseHandle(inputWrite);
    return std::unexpected(systemReason(static_cast<int>(error)));
  }
  // Only the child's ends go to the child: an inherited copy of our end would keep its input
  // open after we are gone.
  SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);

  // The program's path is the first word, then each UTF-8 argument converted and quoted, separated
  // by spaces.
  std::wstring commandLine = quotedArgument(program.wstring());
  for (const std::string& argument : arguments) commandLine += L" " + quotedArgument(wideFromUtf8(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  // The program's error output is this process's own.
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started);
  // Kept before the CloseHandle calls below can change the last error.
  const DWORD error = GetLastError();
  // Our copies of the child's ends are closed whatever happened: while we held the write end of
  // the output pipe, reading it would never see the end.
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  if (!created) {
    CloseHandle(inputWrite);
    CloseHandle(outputRead);
    return std::unexpected(systemReason(static_cast<int>(error)));
  }
  // Only the process handle is kept, for waiting and ending.
  CloseHandle(started.hThread);
  std::unique_ptr<ChildProgram> child(new ChildProgram);
  child->process_ = reinterpret_cast<std::intptr_t>(started.hProcess);
  child->input_ = reinterpret_cast<std::intptr_t>(inputWrite);
  child->output_ = reinterpret_cast<std::intptr_t>(outputRead);
  child->processId_ = started.dwProcessId;
  return child;
}

#else

std::expected<std::unique_ptr<ChildProgram>, std::string> startChildProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // Close-on-exec on every end: the child gets its two as descriptors 0 and 1, and no other
  // program this process starts later (a browser helper) holds a copy that would keep the input
  // open after we are gone.
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return std::unexpected(systemReason(errno));
  if (::pipe2(output, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(input[0]);
    ::close(input[1]);
    return std::unexpected(systemReason(error));
  }
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The char pointers point into words, which must outlive the posix_spawn call.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 in the child clears close-on-exec on 0 and 1, while the pipes' originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  // The started program gets the usual signal dispositions, whatever this one has changed.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // An empty mask as well, so no signal blocked here stays blocked in the program.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  // Our copies of the child's ends are closed after spawning, success or not, so the end of output
  // can be seen.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(input[0]);
  ::close(output[1]);
  if (error != 0) {
    ::close(input[1]);
    ::close(output[0]);
    return std::unexpected(systemReason(error));
  }
  std::unique_ptr<ChildProgram> child(new ChildProgram);
  child->process_ = pid;
  child->input_ = input[1];
  child->output_ = output[0];
  // On POSIX the process handle and the process id are both the pid.
  child->processId_ = pid;
  return child;
}

#endif

// ---- Programs on a pair of pipes at descriptors 3 and 4 ----

PipedProgram::~PipedProgram() { (void)finish(std::chrono::seconds(2)); }

#ifdef _WIN32

namespace {

// The block through which the C runtime of a started program takes its inherited descriptors:
// their count, one flag byte each, then one handle each, packed.
std::vector<unsigned char> inheritedDescriptors(const std::vector<HANDLE>& handles) {
  // Flag 0 marks an unused slot and kOpen | kPipe (0x09) an open pipe. On 64-bit Windows five
  // handles take 4 + 5 × 9 = 49 bytes: the count, flag bytes at offsets 4 to 8, handles from
  // offset 9.
  constexpr unsigned char kOpen = 0x01;
  constexpr unsigned char kPipe = 0x08;
  const int count = static_cast<int>(handles.size());
  std::vector<unsigned char> block(sizeof(int) + handles.size() * (1 + sizeof(HANDLE)));
  std::memcpy(block.data(), &count, sizeof count);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    block[sizeof(int) + i] = handles[i] == INVALID_HANDLE_VALUE ? 0 : kOpen | kPipe;
    std::memcpy(block.data() + sizeof(int) + handles.size() + i * sizeof(HANDLE), &handles[i],
                sizeof(HANDLE));
  }
  return block;
}

}  // namespace

std::expected<std::unique_ptr<PipedProgram>, std::string> startPipedProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    bool keepErrorOutput) {
  (void)keepErrorOutput;  // a window program's error output goes nowhere on Windows anyway
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childReads = nullptr, weWrite = nullptr, weRead = nullptr, childWrites = nullptr;
  // Asks for a 1 MiB buffer in each pipe; the size is a hint to the system.
  constexpr DWORD kPipeBytes = 1 << 20;
  if (!CreatePipe(&childReads, &weWrite, &inheritable, kPipeBytes)) {
    return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  }
  if (!CreatePipe(&weRead, &childWrites, &inheritable, kPipeBytes)) {
    const DWORD error = GetLastError();
    CloseHandle(childReads);
    CloseHandle(weWrite);
    return std::unexpected(systemReason(static_cast<int>(error)));
  }
  SetHandleInformation(weWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(weRead, HANDLE_FLAG_INHERIT, 0);
  // Closes all four ends, for failures before the process exists.
  auto closeAll = [&] {
    for (HANDLE handle : {childReads, weWrite, weRead, childWrites}) CloseHandle(handle);
  };

  // Only the two pipe ends go to the program, whatever else this process holds inheritable.
  HANDLE handed[2] = {childReads, childWrites};
  SIZE_T attributeBytes = 0;
  // The first call, with no list, only reports the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
  std::vector<unsigned char> attributeSpace(attributeBytes);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeSpace.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeBytes) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                 sizeof handed, nullptr, nullptr)) {
    const DWORD error = GetLastError();
    closeAll();
    return std::unexpected(systemReason(static_cast<int>(error)));
  }
  // Slots 0 to 2 are left unused, so the program's C runtime finds its input pipe at 3 and its
  // output pipe at 4.
  std::vector<unsigned char> descriptors = inheritedDescriptors(
      {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, childReads, childWrites});

  std::wstring commandLine = quotedArgument(program.wstring());
  for (const std::string& argument : arguments) {
    commandLine += L" " + quotedArgument(wideFromUtf8(argument));
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.cbReserved2 = static_cast<WORD>(descriptors.size());
  startup.StartupInfo.lpReserved2 = descriptors.data();
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION started{};
  // CREATE_SUSPENDED keeps the program from running, and from starting others, until it is in the
  // job.
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
                                      nullptr, &startup.StartupInfo, &started);
  const DWORD error = GetLastError();
  // The child has its own copies of its ends now, so ours are closed on success and failure alike.
  DeleteProcThreadAttributeList(attributes);
  CloseHandle(childReads);
  CloseHandle(childWrites);
  if (!created) {
    CloseHandle(weWrite);
    CloseHandle(weRead);
    return std::unexpected(systemReason(static_cast<int>(error)));
  }
  // The job ends the program and all it starts when its one handle, ours, closes: at finish()
  // or when this process ends, however it ends.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job == nullptr ||
      !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !AssignProcessToJobObject(job, started.hProcess)) {
    const DWORD jobError = GetLastError();
    // A program that cannot be put in the job is terminated while still suspended, so nothing it
    // could start escapes.
    TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    if (job != nullptr) CloseHandle(job);
    CloseHandle(weWrite);
    CloseHandle(weRead);
    return std::unexpected(systemReason(static_cast<int>(jobError)));
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  std::unique_ptr<PipedProgram> child(new PipedProgram);
  child->process_ = reinterpret_cast<std::intptr_t>(started.hProcess);
  child->job_ = reinterpret_cast<std::intptr_t>(job);
  child->input_ = reinterpret_cast<std::intptr_t>(weWrite);
  child->output_ = reinterpret_cast<std::intptr_t>(weRead);
  child->processId_ = started.dwProcessId;
  return child;
}

std::expected<void, std::string> PipedProgram::write(std::string_view bytes,
                                                     std::chrono::steady_clock::time_point) {
  // The pipe holds a megabyte, far more than a message the program is sent; a write that would
  // wait is one the program stopped reading, which its own deadline on the answer catches.
  while (!bytes.empty()) {
    // The deadline is not used on Windows; this check makes writing after closePipes() an error.
    if (input_ == -1) return std::unexpected(std::string("the pipe is closed"));
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
    if (!WriteFile(reinterpret_cast<HANDLE>(input_), bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(systemReason(static_cast<int>(GetLastError())));
    }
    bytes.remove_prefix(written);
  }
  return {};
}

PipeRead PipedProgram::read(std::chrono::steady_clock::time_point deadline) {
  PipeRead result;
  // Anonymous pipes know no waiting with a time-out: look, and wait a little between looks.
  for (;;) {
    if (output_ == -1) {
      result.ended = true;
      return result;
    }
    DWORD available = 0;
    // A failed look, as after the program closed its end, is the end of output.
    if (!PeekNamedPipe(reinterpret_cast<HANDLE>(output_), nullptr, 0, nullptr, &available, nullptr)) {
      result.ended = true;
      return result;
    }
    if (available > 0) {
      // Reads no more than is already there, at most 1 MiB, so ReadFile does not wait.
      result.bytes.resize(std::min<DWORD>(available, 1 << 20));
      DWORD got = 0;
      if (!ReadFile(reinterpret_cast<HANDLE>(output_), result.bytes.data(),
                    static_cast<DWORD>(result.bytes.size()), &got, nullptr)) {
        result.bytes.clear();
        result.ended = true;
        return result;
      }
      result.bytes.resize(got);
      return result;
    }
    // The deadline is checked after a look, so even a deadline already past gets one look; running
    // out returns no bytes and ended false.
    if (std::chrono::steady_clock::now() >= deadline) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool PipedProgram::hasEnded() {
  if (ended_) return true;
  if (process_ == -1) return true;
  // A zero wait only asks whether the process has ended; the exit code is recorded the first time
  // it has.
  if (WaitForSingleObject(reinterpret_cast<HANDLE>(process_), 0) == WAIT_OBJECT_0) {
    DWORD status = 0;
    GetExitCodeProcess(reinterpret_cast<HANDLE>(process_), &status);
    exitStatus_ = static_cast<int>(status);
    ended_ = true;
  }
  return ended_;
}

void PipedProgram::closePipes() {
  for (std::intptr_t* end : {&input_, &output_}) {
    if (*end != -1) CloseHandle(reinterpret_cast<HANDLE>(*end));
    *end = -1;
  }
}

void PipedProgram::endAll() {
  // Terminating the job ends the program and everything it started; the process handle is then
  // waited on for up to five seconds so its exit code can be read.
  if (job_ != -1) {
    TerminateJobObject(reinterpret_cast<HANDLE>(job_), 1);
    CloseHandle(reinterpret_cast<HANDLE>(job_));
    job_ = -1;
  }
  if (process_ != -1) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(process_), 5000);
    (void)hasEnded();
    CloseHandle(reinterpret_cast<HANDLE>(process_));
    process_ = -1;
  }
  // From here on finish() returns at once.
  reaped_ = true;
}

bool PipedProgram::finish(std::chrono::milliseconds limit) {
  // Pipes close first, so a program reading its input sees the end.
  closePipes();
  // Already reaped: Windows reports whether the process had ended.
  if (reaped_) return ended_;
  bool byItself = hasEnded();
  if (!byItself && process_ != -1) {
    byItself = WaitForSingleObject(reinterpret_cast<HANDLE>(process_),
                                   static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    (void)hasEnded();
  }
  // endAll() runs whether or not the program ended by itself, so whatever it started is ended too.
  endAll();
  return byItself;
}

bool isRunnableFile(const std::filesystem::path& path) {
  std::error_code error;
  // Windows has no execute bit, so any regular file counts.
  return std::filesystem::is_regular_file(path, error);
}

std::filesystem::path registeredApplicationPath(const std::string& fileName) {
  const std::wstring key =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + wideFromUtf8(fileName);
  // The current user's App Paths entry is tried before the machine's; bytes is the buffer size in
  // bytes, not characters.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t value[32768];
    DWORD bytes = sizeof value;
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr,
                     value, &bytes) == ERROR_SUCCESS) {
      std::wstring path(value);
      // Some installers write the path in quotes.
      if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') {
        path = path.substr(1, path.size() - 2);
      }
      // An empty value is skipped, as if not registered.
      if (!path.empty()) return std::filesystem::path(path);
    }
  }
  return {};
}

// On Windows the folders are only made, with the rights they inherit; an existing folder is no
// error.
std::expected<void, std::string> makePrivateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  return {};
}

#else

std::expected<std::unique_ptr<PipedProgram>, std::string> startPipedProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    bool keepErrorOutput) {
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return std::unexpected(systemReason(errno));
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(toChild[0]);
    ::close(toChild[1]);
    return std::unexpected(systemReason(error));
  }
  // /dev/null becomes the program's standard input and output, and its error output unless kept;
  // if it cannot be opened, those stay as this process has them.
  const int nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // Everything the child needs is made before fork: between fork and exec a threaded program may
  // only make the system calls that are safe there.
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Taken before fork so the child can tell whether this process was still its parent when the
  // death signal was set.
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Ended with this process (strictly: with the thread that forked it), however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If this process ended before prctl took effect, the child now has another parent and would
    // never get the signal, so it quits. It then leads its own process group, numbered by its pid,
    // so endAll() can kill whatever it starts at once.
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    // Out of the way of 3 and 4 first, then into place without close-on-exec.
    const int reads = ::fcntl(toChild[0], F_DUPFD, 10);
    // F_DUPFD takes the lowest free number at 10 or above: had fromChild[1] been 3, the dup2 into
    // 3 would close it before it reached 4.
    const int writes = ::fcntl(fromChild[1], F_DUPFD, 10);
    // _exit skips the atexit handlers and buffered output the child holds as copies of this
    // process's; 127 is its failure status.
    if (reads < 0 || writes < 0) ::_exit(127);
    if (nullDevice >= 0) {
      ::dup2(nullDevice, 0);
      ::dup2(nullDevice, 1);
      if (!keepErrorOutput) ::dup2(nullDevice, 2);
    }
    // dup2 clears close-on-exec on 3 and 4, so they survive execve while the pipes' originals
    // close.
    if (::dup2(reads, 3) != 3 || ::dup2(writes, 4) != 4) ::_exit(127);
    // Nothing else this process holds reaches the program.
    if (::close_range(5, ~0u, 0) != 0) {
      // Without close_range every number from 5 below 4096 is closed one by one.
      for (int descriptor = 5; descriptor < 4096; ++descriptor) ::close(descriptor);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across execve and a blocked mask is inherited, so both are
    // reset to the defaults.
    for (int signalNumber : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(signalNumber, SIG_DFL);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  // errno is kept before the close calls can change it.
  const int forkError = errno;
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (nullDevice >= 0) ::close(nullDevice);
  if (pid < 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return std::unexpected(systemReason(forkError));
  }
  // Writes wait with poll() against their deadline, never in write() itself.
  ::fcntl(toChild[1], F_SETFL, ::fcntl(toChild[1], F_GETFL) | O_NONBLOCK);
  // Our write end was made non-blocking just above; the child's ends are separate and unchanged.
  std::unique_ptr<PipedProgram> child(new PipedProgram);
  child->process_ = pid;
  child->input_ = toChild[1];
  child->output_ = fromChild[0];
  child->processId_ = pid;
  return child;
}

namespace {

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Clamped to 0 through 60 s: a past deadline gives 0, one 90 s away gives 60,000, and the
  // callers loop to wait the rest.
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

}  // namespace

std::expected<void, std::string> PipedProgram::write(std::string_view bytes,
                                                     std::chrono::steady_clock::time_point deadline) {
  while (!bytes.empty()) {
    if (input_ == -1) return std::unexpected(std::string("the pipe is closed"));
    // Writes what fits; EAGAIN means the pipe is full and the program has not read it yet.
    const ssize_t written = ::write(static_cast<int>(input_), bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return std::unexpected(systemReason(errno));
    // A pipe still full at the deadline is reported as the program no longer reading.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(std::string("the program stopped reading"));
    }
    // Waits for room or the deadline, at least 1 ms so a deadline a moment away does not spin;
    // poll's result is not needed since the write is tried again.
    pollfd waiting{static_cast<int>(input_), POLLOUT, 0};
    ::poll(&waiting, 1, std::max(1, millisecondsUntil(deadline)));
  }
  return {};
}

PipeRead PipedProgram::read(std::chrono::steady_clock::time_point deadline) {
  PipeRead result;
  for (;;) {
    if (output_ == -1) {
      result.ended = true;
      return result;
    }
    pollfd waiting{static_cast<int>(output_), POLLIN, 0};
    // poll's limit is capped at 60 s, so a time-out before the deadline just waits again.
    const int ready = ::poll(&waiting, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return result;
      continue;
    }
    char buffer[65536];
    // A hang-up also wakes poll, and read then returns 0, which is the end of output.
    const ssize_t got = ::read(static_cast<int>(output_), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      result.ended = true;
      return result;
    }
    // Returns as soon as any bytes arrive, up to 64 KiB; a longer message takes several calls.
    result.bytes.assign(buffer, static_cast<std::size_t>(got));
    return result;
  }
}

bool PipedProgram::hasEnded() {
  if (ended_ || process_ == -1) return true;
  // Looked at without reaping: the process stays a zombie, so its number, which is also its
  // group's, cannot be taken by another process before endAll() has ended the group.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(process_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == static_cast<pid_t>(process_)) {
    ended_ = true;
    // A normal exit keeps its code; death by a signal becomes 128 plus its number, so SIGKILL
    // gives 137.
    exitStatus_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  }
  return ended_;
}

void PipedProgram::closePipes() {
  for (std::intptr_t* end : {&input_, &output_}) {
    if (*end != -1) ::close(static_cast<int>(*end));
    *end = -1;
  }
}

void PipedProgram::endAll() {
  if (reaped_ || process_ == -1) return;
  const pid_t pid = static_cast<pid_t>(process_);
  // The group first, while the leader's number is still held, then the leader itself.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  // Reaping waits for the leader, retried when a signal interrupts; only after this may the system
  // give its number to another process.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  (void)hasEnded();
  reaped_ = true;
}

bool PipedProgram::finish(std::chrono::milliseconds limit) {
  closePipes();
  if (reaped_) return true;
  // Checks every 20 ms until the limit whether the program ended by itself.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool byItself = hasEnded();
  while (!byItself && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    byItself = hasEnded();
  }
  // endAll() kills the group even when the leader ended by itself, so programs it started do not
  // outlive it.
  endAll();
  return byItself;
}

bool isRunnableFile(const std::filesystem::path& path) {
  std::error_code error;
  // The file must also be executable by this process.
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// No registry outside Windows, so this is empty.
std::filesystem::path registeredApplicationPath(const std::string&) { return {}; }

std::expected<void, std::string> makePrivateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  // Only the last folder gets 0700; parents made on the way keep the default mode, and an existing
  // folder's mode is reset.
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(systemReason(errno));
  return {};
}

#endif

#ifdef _WIN32
namespace {

// One table per mapping over all 65,536 units, made on first use with a call per run of units
// (surrogate halves, which have no case, stay as they are).
using CaseTable = std::vector<wchar_t>;

CaseTable makeCaseTable(DWORD mapping) {
  // Starts as the identity and maps two runs, 1 to 0xD7FF and 0xE000 to 0xFFFF; unit 0 stays 0,
  // and a run the system maps to a different length keeps its units.
  CaseTable table(0x10000);
  for (std::size_t unit = 0; unit < table.size(); ++unit) table[unit] = static_cast<wchar_t>(unit);
  auto mapRun = [&](std::size_t from, std::size_t to) {
    std::vector<wchar_t> mapped(to - from);
    const int length = static_cast<int>(to - from);
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, mapping, table.data() + from, length, mapped.data(),
                      length, nullptr, nullptr, 0) != length) {
      return;  // the system would not map the run: it keeps its units
    }
    std::copy(mapped.begin(), mapped.end(), table.begin() + static_cast<std::ptrdiff_t>(from));
  };
  mapRun(1, 0xD800);
  mapRun(0xE000, 0x10000);
  return table;
}

}  // namespace

wchar_t lowerCaseUnit(wchar_t unit) {
  // Built on the first call; C++ runs a static local's initialisation once even when threads
  // arrive together.
  static const CaseTable table = makeCaseTable(LCMAP_LOWERCASE);
  // The cast to 16 bits keeps every index within the 65,536 entries.
  return table[static_cast<std::uint16_t>(unit)];
}

wchar_t upperCaseUnit(wchar_t unit) {
  static const CaseTable table = makeCaseTable(LCMAP_UPPERCASE);
  return table[static_cast<std::uint16_t>(unit)];
}
#endif

// ---- Objects kept per thread ----

namespace {

// What a slot holds for one thread: the object and how to destroy it, since the system's
// callback at thread end receives the stored value alone.
struct SlotValue {
  ThreadSlot::Destroy destroy;
  void* object;
};

void endSlotValue(void* value) {
  // Null means nothing was stored; set() passes the slot's earlier value, which may be null.
  if (!value) return;
  auto* held = static_cast<SlotValue*>(value);
  held->destroy(held->object);
  // The wrapper itself was made by set() with new.
  delete held;
}

#ifdef _WIN32
// Fiber-local storage calls back when its thread ends, before the thread's storage goes.
void WINAPI endFiberSlotValue(void* value) { endSlotValue(value); }
#endif

}  // namespace

ThreadSlot::ThreadSlot(Destroy destroy) : destroy_(destroy) {
#ifdef _WIN32
  const DWORD index = FlsAlloc(endFiberSlotValue);
  // With no index left the slot is invalid: get() returns null and set() does nothing.
  valid_ = index != FLS_OUT_OF_INDEXES;
  key_ = index;
#else
  pthread_key_t key;
  valid_ = pthread_key_create(&key, endSlotValue) == 0;
  // Stored as std::uintptr_t on both systems and cast back to the system's key type on each use.
  key_ = static_cast<std::uintptr_t>(key);
#endif
}

void* ThreadSlot::get() const {
  if (!valid_) return nullptr;
#ifdef _WIN32
  auto* held = static_cast<SlotValue*>(FlsGetValue(static_cast<DWORD>(key_)));
#else
  auto* held = static_cast<SlotValue*>(pthread_getspecific(static_cast<pthread_key_t>(key_)));
#endif
  // A thread that has set nothing gets null.
  return held ? held->object : nullptr;
}

void ThreadSlot::set(void* object) {
  if (!valid_) return;
  // Each set wraps the object with the slot's destroy function, so the end-of-thread callback can
  // destroy it.
  auto* held = new SlotValue{destroy_, object};
#ifdef _WIN32
  void* earlier = FlsGetValue(static_cast<DWORD>(key_));
  FlsSetValue(static_cast<DWORD>(key_), held);
#else
  void* earlier = pthread_getspecific(static_cast<pthread_key_t>(key_));
  pthread_setspecific(static_cast<pthread_key_t>(key_), held);
#endif
  // The earlier object is destroyed only after the new one is stored, so the slot never holds a
  // value being destroyed.
  endSlotValue(earlier);
}

}  // namespace kestrune
