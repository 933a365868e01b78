/*
 * Implements, for Windows, the queries about this process and the three kinds of started programs
 * declared in the header. Shared helpers quote a UTF-8 argument list into one command line, make
 * inheritable pipe pairs and start a program on chosen standard handles. ChildProgram and
 * RecordedProgram start through those helpers. PipedProgram is started suspended, with a list
 * naming the only handles it may inherit and a C-runtime descriptor block for descriptors 3 and 4;
 * it joins a kill-on-close job, and only then is its thread resumed. Each finish() or kill()
 * closes the process handle and stores nullptr, so a later call, such as the destructor's, returns
 * early.
 */
#include "base/platform_process.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>

#include "base/platform_shared.h"
#include "base/wide_text.h"

namespace kestrune {

using platform_shared::systemReason;

// GetModuleFileNameW returns the characters written; a length that fills the whole buffer means
// the name was cut short, so it is treated as unknown, like a zero for failure.
std::filesystem::path executablePath() {
  wchar_t buffer[32768];
  DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  if (length == 0 || length >= std::size(buffer)) return {};
  return std::filesystem::path(std::wstring(buffer, length));
}

// Windows has no root identity here, so this always reports false.
bool runningAsRoot() { return false; }

bool restrictToFirstProcessor() {
  // "First" is the lowest processor the process may use at all, which need not be number 0
  // under a job object.
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  // A zero mask would leave no bit for the step below, so it is refused as a failure.
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) || processMask == 0) {
    return false;
  }
  // Keeps only the lowest set bit: for a mask of 0b1100, ~mask + 1 ends in 0b0100, and the AND
  // gives 0b0100, processor 2.
  DWORD_PTR lowest = processMask & (~processMask + 1);
  return SetProcessAffinityMask(GetCurrentProcess(), lowest) != 0;
}

namespace {

// Kernel and user time as the system reports them, in units of 100 ns.
double busySeconds(const FILETIME& kernel, const FILETIME& user) {
  // Joins the two 32-bit halves into one 64-bit count of 100 ns ticks; dividing by 1e7 gives
  // seconds, so 25,000,000 ticks are 2.5 s.
  auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

}  // namespace

double threadCpuSeconds() {
  FILETIME created, exited, kernel, user;
  // The creation and exit times are filled but unused; a failing call reports 0 seconds.
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  return busySeconds(kernel, user);
}

double processCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return busySeconds(kernel, user);
}

std::size_t peakResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  // The peak working set is this system's peak resident memory, already in bytes.
  return counters.PeakWorkingSetSize;
}

std::filesystem::path registeredApplicationPath(const std::string& fileName) {
  const std::wstring key =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + wideFromUtf8(fileName);
  // The user's root is tried first so its entry wins; a missing key, failed read or empty value
  // moves on to the machine's root.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t value[32768];
    // The size is given in bytes, not characters, as RegGetValueW takes it.
    DWORD bytes = sizeof value;
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr,
                     value, &bytes) == ERROR_SUCCESS) {
      std::wstring path(value);
      // Some installers write the path in quotes.
      if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') {
        path = path.substr(1, path.size() - 2);
      }
      if (!path.empty()) return std::filesystem::path(path);
    }
  }
  return {};
}

namespace {

// One argument as the C runtime of the started program splits its command line again.
std::wstring quotedArgument(const std::wstring& argument) {
  // An argument with no space, tab or quote passes unchanged; an empty one still gets quotes, so
  // it stays one (empty) argument.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each is doubled and one more escapes the quote,
    // so a\"b becomes "a\\\"b".
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// Two pipes, each a reading and a writing end, all inheritable until the caller says otherwise;
// when the second cannot be made, the first is closed.
std::expected<void, std::string> makePipes(HANDLE& firstRead, HANDLE& firstWrite, HANDLE& secondRead,
                                           HANDLE& secondWrite, DWORD bytes) {
  // Every end starts inheritable so the child's ends can be handed over; callers clear the flag on
  // the ends this process keeps.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The size is a hint for the pipe's buffer; 0 takes the system's default.
  if (!CreatePipe(&firstRead, &firstWrite, &inheritable, bytes)) {
    return std::unexpected(systemReason(static_cast<int>(GetLastError())));
  }
  if (!CreatePipe(&secondRead, &secondWrite, &inheritable, bytes)) {
    const DWORD error = GetLastError();
    CloseHandle(firstRead);
    CloseHandle(firstWrite);
    return std::unexpected(systemReason(static_cast<int>(error)));
  }
  return {};
}

// The command line that starts `program` with `arguments` (UTF-8).
std::wstring commandLineOf(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // The program is the first word too, as the started program's C runtime expects its own name
  // there.
  std::wstring commandLine = quotedArgument(program.wstring());
  for (const std::string& argument : arguments) commandLine += L" " + quotedArgument(wideFromUtf8(argument));
  return commandLine;
}

// The standard input, output and error a program is started with.
struct StandardHandles {
  HANDLE input;
  HANDLE output;
  HANDLE error;
};

// Starts `program` with `arguments` (UTF-8) on the standard handles given, which it inherits with
// every other inheritable handle of this process; GetLastError() says why when it fails.
BOOL startWithHandles(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const StandardHandles& handles, DWORD flags, PROCESS_INFORMATION& started) {
  std::wstring commandLine = commandLineOf(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles.input;
  startup.hStdOutput = handles.output;
  startup.hStdError = handles.error;
  // Inheritance is on, so every inheritable handle this process holds goes along; that is why
  // callers clear the flag on their own ends first.
  return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup, &started);
}

}  // namespace

// ---- Programs on pipes at their standard input and output ----

struct ChildProgram::Native {
  HANDLE process = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
};

ChildProgram::ChildProgram() : native_(std::make_unique<Native>()) {}

ChildProgram::~ChildProgram() { (void)finish(std::chrono::seconds(5)); }

// ReadFile waits until some bytes come; a failure, as when the only writer, the child, has gone,
// or a missing handle returns 0, which readLine() takes as the end of output.
std::size_t ChildProgram::readOutput(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (native_->output == nullptr ||
      !ReadFile(native_->output, buffer, static_cast<DWORD>(size), &got, nullptr)) {
    return 0;
  }
  return got;
}

void ChildProgram::closeInput() {
  if (native_->input == nullptr) return;
  CloseHandle(native_->input);
  native_->input = nullptr;
}

bool ChildProgram::finish(std::chrono::milliseconds limit) {
  // Closing the input first gives a program that ends on end of input the chance to exit within
  // the wait.
  closeInput();
  if (ended_ || native_->process == nullptr) return true;
  const HANDLE process = native_->process;
  // The limit is taken as milliseconds; an exit within it counts as ending by itself.
  const bool byItself = WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  if (!byItself) {
    TerminateProcess(process, 1);
    // Waits without limit after terminating, so the handle is never closed on a process still
    // going.
    WaitForSingleObject(process, INFINITE);
  }
  CloseHandle(process);
  if (native_->output != nullptr) CloseHandle(native_->output);
  native_->output = nullptr;
  // With ended_ set, a second call, as from the destructor, returns true at once.
  ended_ = true;
  return byItself;
}

std::expected<std::unique_ptr<ChildProgram>, std::string> startChildProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
  if (auto made = makePipes(inputRead, inputWrite, outputRead, outputWrite, 0); !made) {
    return std::unexpected(made.error());
  }
  // Only the child's ends go to the child: an inherited copy of our end would keep its input
  // open after we are gone.
  SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);

  PROCESS_INFORMATION started{};
  const BOOL created = startWithHandles(program, arguments, {inputRead, outputWrite, GetStdHandle(STD_ERROR_HANDLE)},
                                        CREATE_NO_WINDOW, started);
  // Taken before CloseHandle, which may overwrite the last error.
  const DWORD error = GetLastError();
  // The child's ends are closed here so the child holds the only writer of its output: once it
  // exits, reads fail and readLine() reports the end.
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  if (!created) {
    CloseHandle(inputWrite);
    CloseHandle(outputRead);
    return std::unexpected(systemReason(static_cast<int>(error)));
  }
  // Only the process handle is kept; the thread handle has no further use.
  CloseHandle(started.hThread);
  std::unique_ptr<ChildProgram> child(new ChildProgram);
  child->native_->process = started.hProcess;
  child->native_->input = inputWrite;
  child->native_->output = outputRead;
  child->processId_ = started.dwProcessId;
  return child;
}

// ---- Programs on a pair of pipes at descriptors 3 and 4 ----

struct PipedProgram::Native {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE input = nullptr;   // our end of its descriptor 3
  HANDLE output = nullptr;  // our end of its descriptor 4
};

PipedProgram::PipedProgram() : native_(std::make_unique<Native>()) {}

PipedProgram::~PipedProgram() { (void)finish(std::chrono::seconds(2)); }

namespace {

// The block through which the C runtime of a started program takes its inherited descriptors:
// their count, one flag byte each, then one handle each, packed.
std::vector<unsigned char> inheritedDescriptors(const std::vector<HANDLE>& handles) {
  // The block for five handles with 8-byte handles is 4 + 5 + 40 = 49 bytes: flag i at offset 4 +
  // i, handle i at offset 9 + 8i.
  constexpr unsigned char kOpen = 0x01;
  constexpr unsigned char kPipe = 0x08;
  const int count = static_cast<int>(handles.size());
  std::vector<unsigned char> block(sizeof(int) + handles.size() * (1 + sizeof(HANDLE)));
  std::memcpy(block.data(), &count, sizeof count);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    // An INVALID_HANDLE_VALUE entry gets flag 0, a descriptor that is not open; any other entry is
    // marked as an open pipe.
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
  HANDLE childReads = nullptr, weWrite = nullptr, weRead = nullptr, childWrites = nullptr;
  // A megabyte of buffer, which write() relies on to never wait long.
  constexpr DWORD kPipeBytes = 1 << 20;
  if (auto made = makePipes(childReads, weWrite, weRead, childWrites, kPipeBytes); !made) {
    return std::unexpected(made.error());
  }
  SetHandleInformation(weWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(weRead, HANDLE_FLAG_INHERIT, 0);
  // Used only before the program exists, while all four ends are still open here.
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
  std::vector<unsigned char> descriptors = inheritedDescriptors(
      {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, childReads, childWrites});

  std::wstring commandLine = commandLineOf(program, arguments);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  // The block's size travels as a WORD, so it must stay below 65536 bytes; here it is 49.
  startup.StartupInfo.cbReserved2 = static_cast<WORD>(descriptors.size());
  startup.StartupInfo.lpReserved2 = descriptors.data();
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION started{};
  // Started suspended so the program cannot run, or start anything, before it belongs to the job.
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
                                      nullptr, &startup.StartupInfo, &started);
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  // The program now holds its own copies of these ends; this process keeps only its two.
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
    // The program never ran, being still suspended, so ending it here leaves nothing behind.
    TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    if (job != nullptr) CloseHandle(job);
    CloseHandle(weWrite);
    CloseHandle(weRead);
    return std::unexpected(systemReason(static_cast<int>(jobError)));
  }
  // Only now, inside the job, does the program start running.
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  std::unique_ptr<PipedProgram> child(new PipedProgram);
  child->native_->process = started.hProcess;
  child->native_->job = job;
  child->native_->input = weWrite;
  child->native_->output = weRead;
  child->processId_ = started.dwProcessId;
  return child;
}

std::expected<void, std::string> PipedProgram::write(std::string_view bytes,
                                                     std::chrono::steady_clock::time_point) {
  // The pipe holds a megabyte, far more than a message the program is sent; a write that would
  // wait is one the program stopped reading, which its own deadline on the answer catches.
  while (!bytes.empty()) {
    if (native_->input == nullptr) return std::unexpected(std::string("the pipe is closed"));
    DWORD written = 0;
    // At most 64 KiB per WriteFile, and each call waits until its chunk is written; the deadline
    // plays no part.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
    if (!WriteFile(native_->input, bytes.data(), chunk, &written, nullptr)) {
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
    if (native_->output == nullptr) {
      result.ended = true;
      return result;
    }
    DWORD available = 0;
    // A failing look is taken as the output having ended.
    if (!PeekNamedPipe(native_->output, nullptr, 0, nullptr, &available, nullptr)) {
      result.ended = true;
      return result;
    }
    if (available > 0) {
      // Never more than is waiting, up to 1 MiB, so ReadFile returns without waiting.
      result.bytes.resize(std::min<DWORD>(available, 1 << 20));
      DWORD got = 0;
      if (!ReadFile(native_->output, result.bytes.data(),
                    static_cast<DWORD>(result.bytes.size()), &got, nullptr)) {
        result.bytes.clear();
        result.ended = true;
        return result;
      }
      result.bytes.resize(got);
      return result;
    }
    // The deadline is checked only after an empty look, so bytes already waiting are returned even
    // past it, and a past deadline still gets one look.
    if (std::chrono::steady_clock::now() >= deadline) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool PipedProgram::hasEnded() {
  if (ended_) return true;
  if (native_->process == nullptr) return true;
  // A zero time-out only looks; the exit code is kept as an int.
  if (WaitForSingleObject(native_->process, 0) == WAIT_OBJECT_0) {
    DWORD status = 0;
    GetExitCodeProcess(native_->process, &status);
    exitStatus_ = static_cast<int>(status);
    ended_ = true;
  }
  return ended_;
}

void PipedProgram::closePipes() {
  for (HANDLE* end : {&native_->input, &native_->output}) {
    if (*end != nullptr) CloseHandle(*end);
    *end = nullptr;
  }
}

void PipedProgram::endAll() {
  // Ends every process still in the job, then closes the job's only handle.
  if (native_->job != nullptr) {
    TerminateJobObject(native_->job, 1);
    CloseHandle(native_->job);
    native_->job = nullptr;
  }
  if (native_->process != nullptr) {
    // Gives the process up to 5 s to go so its exit status can be recorded before its handle
    // closes.
    WaitForSingleObject(native_->process, 5000);
    (void)hasEnded();
    CloseHandle(native_->process);
    native_->process = nullptr;
  }
  reaped_ = true;
}

bool PipedProgram::finish(std::chrono::milliseconds limit) {
  closePipes();
  // After endAll(), later calls, such as the destructor's, report whether an exit was ever seen.
  if (reaped_) return ended_;
  bool byItself = hasEnded();
  if (!byItself && native_->process != nullptr) {
    byItself = WaitForSingleObject(native_->process,
                                   static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    (void)hasEnded();
  }
  endAll();
  return byItself;
}

// ---- Programs writing to files ----

struct RecordedProgram::Native {
  HANDLE process = nullptr;
};

RecordedProgram::RecordedProgram() : native_(std::make_unique<Native>()) {}

RecordedProgram::~RecordedProgram() { kill(); }

std::expected<std::unique_ptr<RecordedProgram>, std::string> startRecordedProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& outputFile, const std::filesystem::path& errorFile) {
  // The three handles must be inheritable for the program to receive them; CREATE_ALWAYS makes
  // each file anew, emptying an existing one.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, sharing, &inherited, OPEN_EXISTING, 0, nullptr);
  HANDLE output = CreateFileW(outputFile.c_str(), GENERIC_WRITE, sharing, &inherited, CREATE_ALWAYS, 0, nullptr);
  HANDLE error = CreateFileW(errorFile.c_str(), GENERIC_WRITE, sharing, &inherited, CREATE_ALWAYS, 0, nullptr);
  PROCESS_INFORMATION started{};
  const BOOL created = startWithHandles(program, arguments, {input, output, error}, 0, started);
  const DWORD failure = GetLastError();
  // Closed here whether or not the start succeeded; a file that could not be opened holds
  // INVALID_HANDLE_VALUE and is skipped.
  for (HANDLE handle : {input, output, error}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  if (!created) return std::unexpected(systemReason(static_cast<int>(failure)));
  CloseHandle(started.hThread);
  std::unique_ptr<RecordedProgram> recorded(new RecordedProgram);
  recorded->native_->process = started.hProcess;
  recorded->processId_ = started.dwProcessId;
  return recorded;
}

std::optional<int> RecordedProgram::wait(std::chrono::milliseconds limit) {
  const HANDLE process = native_->process;
  if (process == nullptr) return std::nullopt;
  // A time-out or a failed wait both end the program and report nothing.
  if (WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    kill();
    return std::nullopt;
  }
  DWORD code = 0;
  // The exit code is read before the handle that gives it is closed.
  const bool known = GetExitCodeProcess(process, &code) != 0;
  CloseHandle(process);
  native_->process = nullptr;
  if (!known) return std::nullopt;
  return static_cast<int>(code);
}

bool RecordedProgram::interrupt() { return false; }

void RecordedProgram::kill() {
  const HANDLE process = native_->process;
  if (process == nullptr) return;
  // Exit code 1, then the wait, so the handle is closed only once the process has gone; the
  // nullptr stored after makes later calls return at once.
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  native_->process = nullptr;
}

}  // namespace kestrune
