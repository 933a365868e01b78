// Runs one of the programs (kestrune-cli, the window program) as a child process with its
// standard output and error caught in files, so the tests see exactly what a script calling the
// program sees.
#pragma once

#include <string>

namespace kestrune::testing {

struct ChildResult {
  int status = -1;  // the exit status; -1 when the child did not exit by itself
  std::string out;
  std::string err;
};

}  // namespace kestrune::testing

#ifndef _WIN32

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kestrune::testing {

class ChildProcess {
 public:
  // Starts `program` with `arguments`; its output goes to files in `folder`.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& folder)
      : outFile_(folder / "stdout.txt"), errFile_(folder / "stderr.txt") {
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int error = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw std::runtime_error("cannot start " + program);
  }

  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void interrupt() { kill(pid_, SIGINT); }

  // Kills the child at once, as a crash or a power cut would end it, and waits for it to go.
  void killAtOnce() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  std::string errorSoFar() const { return read(errFile_); }
  std::string outputSoFar() const { return read(outFile_); }
  pid_t processId() const { return pid_; }

  // Waits for the child to exit; one that is still running after `limit` is killed.
  ChildResult wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = 0;
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = read(outFile_);
    result.err = read(errFile_);
    return result;
  }

 private:
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  pid_t pid_ = 0;
  std::filesystem::path outFile_;
  std::filesystem::path errFile_;
};

}  // namespace kestrune::testing

#else

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/utf8_path.h"

namespace kestrune::testing {

class ChildProcess {
 public:
  // Starts `program` with `arguments` (UTF-8); its output goes to files in `folder`.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& folder)
      : outFile_(folder / "stdout.txt"), errFile_(folder / "stderr.txt") {
    std::wstring commandLine = quoted(pathFromUtf8(program).wstring());
    for (const std::string& argument : arguments) commandLine += L" " + quoted(pathFromUtf8(argument).wstring());
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, sharing, &inherited, OPEN_EXISTING, 0, nullptr);
    HANDLE output = CreateFileW(outFile_.c_str(), GENERIC_WRITE, sharing, &inherited, CREATE_ALWAYS, 0, nullptr);
    HANDLE error = CreateFileW(errFile_.c_str(), GENERIC_WRITE, sharing, &inherited, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &startup, &started);
    for (HANDLE handle : {input, output, error}) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!ok) throw std::runtime_error("cannot start " + program);
    CloseHandle(started.hThread);
    process_ = started.hProcess;
  }

  ~ChildProcess() {
    if (process_ != nullptr) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
      CloseHandle(process_);
    }
  }

  std::string errorSoFar() const { return read(errFile_); }

  // Ends the child at once, as a crash or a power cut would end it, and waits for it to go.
  void killAtOnce() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    process_ = nullptr;
  }

  // Waits for the child to exit; one that is still running after `limit` is ended.
  ChildResult wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    ChildResult result;
    if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count() * 1000)) == WAIT_OBJECT_0) {
      DWORD code = 0;
      if (GetExitCodeProcess(process_, &code)) result.status = static_cast<int>(code);
    } else {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
    process_ = nullptr;
    result.out = read(outFile_);
    result.err = read(errFile_);
    return result;
  }

 private:
  // One argument as the child's command-line parser reads it back: in quotes, with the
  // backslashes before a quote doubled.
  static std::wstring quoted(const std::wstring& argument) {
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
  }

  // The child's output with Windows' line ends (its standard streams are in text mode) read as
  // the Linux program writes them; a lone carriage return stays.
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      lines += text[i];
    }
    return lines;
  }

  HANDLE process_ = nullptr;
  std::filesystem::path outFile_;
  std::filesystem::path errFile_;
};

}  // namespace kestrune::testing

#endif
