#include "base/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>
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
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ;
#endif

#include <thread>

namespace kestrune {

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
  DWORD_PTR lowest = processMask & (~processMask + 1);
  return SetProcessAffinityMask(GetCurrentProcess(), lowest) != 0;
#else
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  int first = -1;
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
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    auto name = task.path().filename().string();
    char* end = nullptr;
    auto thread = static_cast<pid_t>(std::strtol(name.c_str(), &end, 10));
    if (end == name.c_str() || *end != '\0') continue;
    if (sched_setaffinity(thread, sizeof firstOnly, &firstOnly) != 0) allSet = false;
  }
  if (error) return sched_setaffinity(0, sizeof firstOnly, &firstOnly) == 0;
  return allSet;
#endif
}

bool runningAsRoot() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

std::filesystem::path desktopFolder() {
#ifdef _WIN32
  PWSTR path = nullptr;
  std::filesystem::path desktop;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path))) desktop = path;
  CoTaskMemFree(path);
  return desktop;
#else
  const char* homeVariable = std::getenv("HOME");
  const std::filesystem::path home = homeVariable != nullptr ? homeVariable : "";
  // user-dirs.dirs holds lines like XDG_DESKTOP_DIR="$HOME/Desktop".
  const char* configVariable = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path config = configVariable != nullptr && *configVariable != '\0'
                                           ? std::filesystem::path(configVariable)
                                           : home / ".config";
  std::ifstream dirs(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=\"";
  while (std::getline(dirs, line)) {
    if (line.rfind(key, 0) != 0) continue;
    const auto end = line.find('"', key.size());
    if (end == std::string::npos) break;
    std::string value = line.substr(key.size(), end - key.size());
    if (value.rfind("$HOME", 0) == 0) {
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
  auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}
#else
static double clockSeconds(clockid_t clock) {
  timespec used{};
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

std::string systemReason(int error) { return std::system_category().message(error); }

// Twelve hexadecimal digits from the system's random source, so a name cannot be planted ahead.
std::string unpredictablePart() {
  static std::mutex mutex;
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
  for (char& digit : part) {
    digit = digits[value & 15];
    value >>= 4;
  }
  return part;
}

constexpr int kNameAttempts = 100;

}  // namespace

NewFile::NewFile(NewFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

NewFile::~NewFile() { (void)close(); }

#ifdef _WIN32

std::expected<NewFile, std::string> createNewFile(const std::filesystem::path& folder,
                                                  const std::filesystem::path& stem, FileAccess) {
  // A file in the user's own folders inherits the folder's rights, which already keep others out
  // of a profile folder; CREATE_NEW fails on any existing name, a link included.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path name = stem;
    name += unpredictablePart();
    std::filesystem::path path = folder / name;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      NewFile file;
      file.handle_ = reinterpret_cast<std::intptr_t>(handle);
      file.path_ = std::move(path);
      return file;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return std::unexpected(systemReason(static_cast<int>(error)));
    }
  }
  return std::unexpected(systemReason(ERROR_FILE_EXISTS));
}

std::expected<void, std::string> NewFile::write(std::string_view bytes) {
  if (handle_ == -1) return std::unexpected(systemReason(ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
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
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) {
    return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  }
  return {};
}

std::expected<void, std::string> NewFile::close() {
  if (handle_ == -1) return {};
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  if (!CloseHandle(handle)) return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  return {};
}

std::expected<void, std::string> replaceFile(const std::filesystem::path& from,
                                             const std::filesystem::path& to,
                                             Durability durability) {
  const DWORD flags = MOVEFILE_REPLACE_EXISTING |
                      (durability == Durability::ToDisk ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveFileExW(from.c_str(), to.c_str(), flags)) {
    return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  }
  return {};
}

#else

std::expected<NewFile, std::string> createNewFile(const std::filesystem::path& folder,
                                                  const std::filesystem::path& stem,
                                                  FileAccess access) {
  // O_EXCL with O_CREAT fails on every existing name, a dangling link included, so nothing
  // planted at the name is ever opened.
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path name = stem;
    name += unpredictablePart();
    std::filesystem::path path = folder / name;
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
  if (::fsync(static_cast<int>(handle_)) != 0) return std::unexpected(systemReason(errno));
  return {};
}

std::expected<void, std::string> NewFile::close() {
  if (handle_ == -1) return {};
  const int descriptor = static_cast<int>(handle_);
  handle_ = -1;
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

#endif

std::size_t peakResidentBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
#else
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux reports kilobytes
#endif
}

bool standardErrorIsTerminal() {
#ifdef _WIN32
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error == INVALID_HANDLE_VALUE || error == nullptr || !GetConsoleMode(error, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  // A terminal that declares itself dumb would print the escape as it stands.
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return isatty(STDERR_FILENO) == 1;
#endif
}


ChildProgram::~ChildProgram() { (void)finish(std::chrono::seconds(5)); }

std::expected<std::string, std::string> ChildProgram::readLine() {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char buffer[4096];
#ifdef _WIN32
    DWORD got = 0;
    if (output_ == -1 ||
        !ReadFile(reinterpret_cast<HANDLE>(output_), buffer, sizeof buffer, &got, nullptr) || got == 0) {
      return std::unexpected(std::string("the program's output ended"));
    }
#else
    ssize_t got = output_ == -1 ? 0 : ::read(static_cast<int>(output_), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::unexpected(std::string("the program's output ended"));
#endif
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

void ChildProgram::closeInput() {
  if (input_ == -1) return;
#ifdef _WIN32
  CloseHandle(reinterpret_cast<HANDLE>(input_));
#else
  ::close(static_cast<int>(input_));
#endif
  input_ = -1;
}

bool ChildProgram::finish(std::chrono::milliseconds limit) {
  closeInput();
  if (ended_ || process_ == -1) return true;
  bool byItself = false;
#ifdef _WIN32
  const HANDLE process = reinterpret_cast<HANDLE>(process_);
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
    const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      byItself = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!byItself) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (output_ != -1) ::close(static_cast<int>(output_));
#endif
  output_ = -1;
  ended_ = true;
  return byItself;
}

#ifdef _WIN32

namespace {

// One argument as the C runtime of the started program splits its command line again.
std::wstring quotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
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
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

std::expected<std::unique_ptr<ChildProgram>, std::string> startChildProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments) {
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

  std::wstring commandLine = quotedArgument(program.wstring());
  for (const std::string& argument : arguments) commandLine += L" " + quotedArgument(wideFromUtf8(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started);
  const DWORD error = GetLastError();
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  if (!created) {
    CloseHandle(inputWrite);
    CloseHandle(outputRead);
    return std::unexpected(systemReason(static_cast<int>(error)));
  }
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
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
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
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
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
  child->processId_ = pid;
  return child;
}

#endif

}  // namespace kestrune
