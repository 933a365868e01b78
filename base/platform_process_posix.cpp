#include "base/platform_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "base/platform_shared.h"

extern char** environ;

namespace kestrune {

using platform_shared::systemReason;

std::filesystem::path executablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

bool runningAsRoot() { return ::geteuid() == 0; }

bool restrictToFirstProcessor() {
  // "First" is the lowest processor the process may use at all, which need not be number 0
  // inside a container.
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
}

namespace {

double clockSeconds(clockid_t clock) {
  timespec used{};
  if (clock_gettime(clock, &used) != 0) return 0;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

}  // namespace

double threadCpuSeconds() { return clockSeconds(CLOCK_THREAD_CPUTIME_ID); }

double processCpuSeconds() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

std::size_t peakResidentBytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux reports kilobytes
}

std::filesystem::path registeredApplicationPath(const std::string&) { return {}; }

// ---- Programs on pipes at their standard input and output ----

namespace {

// Two pipes with close-on-exec on every end; when the second cannot be made, the first is closed.
std::expected<void, std::string> makePipes(int (&first)[2], int (&second)[2]) {
  if (::pipe2(first, O_CLOEXEC) != 0) return std::unexpected(systemReason(errno));
  if (::pipe2(second, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(first[0]);
    ::close(first[1]);
    return std::unexpected(systemReason(error));
  }
  return {};
}

// The words of a command line, and the pointers to them that exec takes, ended by a null.
class ArgumentVector {
 public:
  ArgumentVector(const std::filesystem::path& program, const std::vector<std::string>& arguments)
      : words_{program.string()} {
    words_.insert(words_.end(), arguments.begin(), arguments.end());
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// Starts `program` with posix_spawn and the file actions given. The program gets the usual
// signal dispositions and no blocked signals, whatever this one has changed. An error number, or 0.
int spawn(pid_t& pid, const std::filesystem::path& program, const ArgumentVector& argv,
          const posix_spawn_file_actions_t& actions) {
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
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.get(), environ);
  posix_spawnattr_destroy(&attributes);
  return error;
}

}  // namespace

struct ChildProgram::Native {
  pid_t process = -1;
  int input = -1;
  int output = -1;
};

ChildProgram::ChildProgram() : native_(std::make_unique<Native>()) {}

ChildProgram::~ChildProgram() { (void)finish(std::chrono::seconds(5)); }

std::expected<std::unique_ptr<ChildProgram>, std::string> startChildProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // Close-on-exec on every end: the child gets its two as descriptors 0 and 1, and no other
  // program this process starts later (a browser helper) holds a copy that would keep the input
  // open after we are gone.
  int input[2];
  int output[2];
  if (auto made = makePipes(input, output); !made) return std::unexpected(made.error());
  ArgumentVector argv(program, arguments);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  pid_t pid = 0;
  const int error = spawn(pid, program, argv, actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  if (error != 0) {
    ::close(input[1]);
    ::close(output[0]);
    return std::unexpected(systemReason(error));
  }
  std::unique_ptr<ChildProgram> child(new ChildProgram);
  child->native_->process = pid;
  child->native_->input = input[1];
  child->native_->output = output[0];
  child->processId_ = pid;
  return child;
}

std::size_t ChildProgram::readOutput(char* buffer, std::size_t size) {
  for (;;) {
    if (native_->output == -1) return 0;
    const ssize_t got = ::read(native_->output, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }
}

void ChildProgram::closeInput() {
  if (native_->input == -1) return;
  ::close(native_->input);
  native_->input = -1;
}

bool ChildProgram::finish(std::chrono::milliseconds limit) {
  closeInput();
  if (ended_ || native_->process == -1) return true;
  bool byItself = false;
  const pid_t pid = native_->process;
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
  if (native_->output != -1) ::close(native_->output);
  native_->output = -1;
  ended_ = true;
  return byItself;
}

// ---- Programs on a pair of pipes at descriptors 3 and 4 ----

struct PipedProgram::Native {
  pid_t process = -1;
  int input = -1;   // our end of its descriptor 3
  int output = -1;  // our end of its descriptor 4
};

PipedProgram::PipedProgram() : native_(std::make_unique<Native>()) {}

PipedProgram::~PipedProgram() { (void)finish(std::chrono::seconds(2)); }

std::expected<std::unique_ptr<PipedProgram>, std::string> startPipedProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    bool keepErrorOutput) {
  int toChild[2];
  int fromChild[2];
  if (auto made = makePipes(toChild, fromChild); !made) return std::unexpected(made.error());
  const int nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // Everything the child needs is made before fork: between fork and exec a threaded program may
  // only make the system calls that are safe there.
  ArgumentVector argv(program, arguments);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Ended with this process (strictly: with the thread that forked it), however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    // Out of the way of 3 and 4 first, then into place without close-on-exec.
    const int reads = ::fcntl(toChild[0], F_DUPFD, 10);
    const int writes = ::fcntl(fromChild[1], F_DUPFD, 10);
    if (reads < 0 || writes < 0) ::_exit(127);
    if (nullDevice >= 0) {
      ::dup2(nullDevice, 0);
      ::dup2(nullDevice, 1);
      if (!keepErrorOutput) ::dup2(nullDevice, 2);
    }
    if (::dup2(reads, 3) != 3 || ::dup2(writes, 4) != 4) ::_exit(127);
    // Nothing else this process holds reaches the program.
    if (::close_range(5, ~0u, 0) != 0) {
      for (int descriptor = 5; descriptor < 4096; ++descriptor) ::close(descriptor);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signalNumber : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(signalNumber, SIG_DFL);
    ::execve(argv.get()[0], argv.get(), environ);
    ::_exit(127);
  }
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
  std::unique_ptr<PipedProgram> child(new PipedProgram);
  child->native_->process = pid;
  child->native_->input = toChild[1];
  child->native_->output = fromChild[0];
  child->processId_ = pid;
  return child;
}

namespace {

// Keeps SIGPIPE away from the calling thread while it lives, so a write to a program that has
// closed its end fails with EPIPE instead of ending this whole process; the signal such a write
// raised is taken back before the thread's mask is restored.
class QuietPipe {
 public:
  QuietPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    pendingBefore_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~QuietPipe() {
    if (!pendingBefore_) {
      const timespec none{};
      while (::sigtimedwait(&pipe_, nullptr, &none) > 0) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  QuietPipe(const QuietPipe&) = delete;
  QuietPipe& operator=(const QuietPipe&) = delete;

 private:
  sigset_t pipe_;
  sigset_t before_;
  bool pendingBefore_ = false;
};

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

}  // namespace

std::expected<void, std::string> PipedProgram::write(std::string_view bytes,
                                                     std::chrono::steady_clock::time_point deadline) {
  QuietPipe quiet;
  while (!bytes.empty()) {
    if (native_->input == -1) return std::unexpected(std::string("the pipe is closed"));
    const ssize_t written = ::write(native_->input, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return std::unexpected(systemReason(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(std::string("the program stopped reading"));
    }
    pollfd waiting{native_->input, POLLOUT, 0};
    ::poll(&waiting, 1, std::max(1, millisecondsUntil(deadline)));
  }
  return {};
}

PipeRead PipedProgram::read(std::chrono::steady_clock::time_point deadline) {
  PipeRead result;
  for (;;) {
    if (native_->output == -1) {
      result.ended = true;
      return result;
    }
    pollfd waiting{native_->output, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return result;
      continue;
    }
    char buffer[65536];
    const ssize_t got = ::read(native_->output, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      result.ended = true;
      return result;
    }
    result.bytes.assign(buffer, static_cast<std::size_t>(got));
    return result;
  }
}

bool PipedProgram::hasEnded() {
  if (ended_ || native_->process == -1) return true;
  // Looked at without reaping: the process stays a zombie, so its number, which is also its
  // group's, cannot be taken by another process before endAll() has ended the group.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(native_->process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == native_->process) {
    ended_ = true;
    exitStatus_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  }
  return ended_;
}

void PipedProgram::closePipes() {
  for (int* end : {&native_->input, &native_->output}) {
    if (*end != -1) ::close(*end);
    *end = -1;
  }
}

void PipedProgram::endAll() {
  if (reaped_ || native_->process == -1) return;
  const pid_t pid = native_->process;
  // The group first, while the leader's number is still held, then the leader itself.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  (void)hasEnded();
  reaped_ = true;
}

bool PipedProgram::finish(std::chrono::milliseconds limit) {
  closePipes();
  if (reaped_) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool byItself = hasEnded();
  while (!byItself && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    byItself = hasEnded();
  }
  endAll();
  return byItself;
}

// ---- Programs writing to files ----

struct RecordedProgram::Native {
  pid_t process = -1;
};

RecordedProgram::RecordedProgram() : native_(std::make_unique<Native>()) {}

RecordedProgram::~RecordedProgram() { kill(); }

std::expected<std::unique_ptr<RecordedProgram>, std::string> startRecordedProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& outputFile, const std::filesystem::path& errorFile) {
  ArgumentVector argv(program, arguments);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int error = spawn(pid, program, argv, actions);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected(systemReason(error));
  std::unique_ptr<RecordedProgram> started(new RecordedProgram);
  started->native_->process = pid;
  started->processId_ = pid;
  return started;
}

std::optional<int> RecordedProgram::wait(std::chrono::milliseconds limit) {
  const pid_t pid = native_->process;
  if (pid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      native_->process = -1;
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  native_->process = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

bool RecordedProgram::interrupt() { return native_->process > 0 && ::kill(native_->process, SIGINT) == 0; }

void RecordedProgram::kill() {
  const pid_t pid = native_->process;
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  native_->process = -1;
}

}  // namespace kestrune
