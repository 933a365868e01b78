// The few operating-system calls the core needs, kept in one place so the rest of the code builds
// on Windows and Linux alike. Everything here is a thin wrapper; no policy lives in this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Full path of the running program file; empty when the system cannot tell.
std::filesystem::path executablePath();

// True when the program runs with the system administrator's identity (root on Linux).
bool runningAsRoot();

// Restricts the whole process, every thread it has now and every thread it starts later, to the
// first processor. Returns false when the system refused.
bool restrictToFirstProcessor();

// The user's desktop folder: the XDG desktop directory on Linux (~/Desktop when none is set),
// the shell's Desktop known folder on Windows. KESTRUNE_DESKTOP, when set, names another folder
// (scripted runs and tests keep their packages off the user's desktop with it). The folder need
// not exist.
std::filesystem::path desktopFolder();

// The broken-down local time of a moment.
std::tm localTimeOf(std::time_t moment);

// Processor time the calling thread has used so far, in seconds.
double threadCpuSeconds();

// Processor time all threads of the process have used so far, in seconds.
double processCpuSeconds();

// Who may read a file the program creates: everyone the system's defaults allow, or its owner
// alone (files that hold sign-ins). On Windows such files lie in the user's own profile and
// keep the rights they inherit there.
enum class FileAccess { Default, OwnerOnly };

// A file this process has just created for writing; the destructor closes it (and leaves it).
// Failures come back as the system's word for why.
class NewFile {
 public:
  NewFile() = default;
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  const std::filesystem::path& path() const { return path_; }
  std::expected<void, std::string> write(std::string_view bytes);
  // Hands the written bytes to the disk itself, not only to the system's cache.
  std::expected<void, std::string> syncToDisk();
  std::expected<void, std::string> close();

 private:
  friend std::expected<NewFile, std::string> createNewFile(const std::filesystem::path&,
                                                           const std::filesystem::path&, FileAccess);
  std::intptr_t handle_ = -1;
  std::filesystem::path path_;
};

// Creates a new, empty file in `folder` whose name is `stem` followed by a random part nobody can
// guess in advance. It never opens a file that is already there and never follows a link: a name
// that is taken, by anything, is passed over for another.
std::expected<NewFile, std::string> createNewFile(const std::filesystem::path& folder,
                                                  const std::filesystem::path& stem,
                                                  FileAccess access);

// Renames `from` to `to` in one step, replacing whatever `to` names: a link standing there is
// itself replaced, never written through. The folder's entry is then flushed to disk as well.
// With Durability::Cached the folder is left to the system's cache.
enum class Durability { ToDisk, Cached };
std::expected<void, std::string> replaceFile(const std::filesystem::path& from,
                                             const std::filesystem::path& to,
                                             Durability durability = Durability::ToDisk);

// A file this process holds alone: opened for reading and appending (created when missing, never
// through a link), and locked so that another process asking for it is refused at once instead of
// made to wait. The hold goes with the process however it ends, so a killed program leaves
// nothing held. The destructor ends the hold and closes the file (and leaves it).
class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();

  const std::filesystem::path& path() const { return path_; }
  // The whole content as it stands.
  std::expected<std::string, std::string> readAll();
  // Cuts the file to its first `size` bytes; later appends go after them.
  std::expected<void, std::string> truncate(std::uint64_t size);
  std::expected<void, std::string> append(std::string_view bytes);
  // Hands the appended bytes to the disk itself, not only to the system's cache.
  std::expected<void, std::string> syncToDisk();
  // Takes the file's name away while still holding it; the hold ends with the object.
  std::expected<void, std::string> remove();

 private:
  friend struct HeldFileOpener;
  std::intptr_t handle_ = -1;
  std::filesystem::path path_;
};

// Why a file could not be held: another process holds it, or the system's word for what failed.
struct HoldRefusal {
  bool heldElsewhere = false;
  std::string reason;
};
std::expected<HeldFile, HoldRefusal> holdFile(const std::filesystem::path& path);

// The largest resident memory the process has had so far, in bytes; 0 when the system cannot tell.
std::size_t peakResidentBytes();

// True when standard error is a terminal that takes a carriage return and the escape that erases
// to the end of the line: not one that calls itself "dumb"; on Windows this switches the
// console's escape processing on, and a console that refuses it counts as no terminal.
bool standardErrorIsTerminal();

// The program's arguments (without the program's name) as UTF-8. Windows hands main() its
// arguments in the ANSI code page, which loses every Chinese character of a path: they are read
// from the wide command line there.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The value of an environment variable as a path; empty when it is unset or empty. Windows keeps
// the variable in UTF-16, which the narrow getenv would cut down to the ANSI code page.
std::filesystem::path environmentPath(const char* name);

// Makes the console, where there is one, show the program's UTF-8 output as such (Windows'
// console otherwise reads it in the OEM code page); nothing to do elsewhere.
void useUtf8Console();

// The system's trusted certificate authorities as PEM text where the TLS library cannot add the
// program's own authorities to them (Windows: the certificate store's roots, for Schannel);
// empty where libcurl finds the system's authorities itself.
std::string systemAuthoritiesPem();

// A program this one started, with its standard input and output on pipes to this process (its
// standard error is this process's). Closing the input is how this process asks it to end; the
// system closes the input too when this process dies, however it dies, so a program that ends
// on that never outlives its starter.
class ChildProgram {
 public:
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  // Closes the input and waits a few seconds for the program to end, then ends it by force.
  ~ChildProgram();

  // The next line of the program's output, without its line end; waits until one comes. An
  // error once the output has ended (the program exited or closed it).
  std::expected<std::string, std::string> readLine();
  // Closes the input, waits up to `limit` for the program to end and ends it by force after
  // that. True when it ended by itself.
  bool finish(std::chrono::milliseconds limit);
  std::int64_t processId() const { return processId_; }

 private:
  friend std::expected<std::unique_ptr<ChildProgram>, std::string> startChildProgram(
      const std::filesystem::path&, const std::vector<std::string>&);
  ChildProgram() = default;
  void closeInput();

  std::intptr_t process_ = -1;
  std::intptr_t input_ = -1;
  std::intptr_t output_ = -1;
  std::int64_t processId_ = 0;
  bool ended_ = false;
  std::string pending_;
};

// Starts `program` with `arguments` (UTF-8) as a ChildProgram.
std::expected<std::unique_ptr<ChildProgram>, std::string> startChildProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments);

// What one read from a PipedProgram brought: bytes, or nothing because the deadline came, or
// the news that its output has ended (it exited or closed it).
struct PipeRead {
  std::string bytes;
  bool ended = false;
};

// A program started with two pipes of its own at its descriptors 3 (what it reads) and 4 (what it
// writes), the way Chromium-family browsers take a debugging pipe; on Windows the two handles
// travel as the C runtime's inherited descriptors 3 and 4. Its standard input and output are the
// null device. Only this process holds the other ends, and nothing else it starts inherits them.
// The program, and everything it starts, never outlives this process: on Linux the system kills
// it when the thread that started it ends, however it ends (start it from a thread that lives as
// long as it should), and it runs in a process group of its own that finish() ends whole; on
// Windows it runs in a job that the system ends when the last handle to it closes, which is when
// this process goes.
class PipedProgram {
 public:
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;
  // finish() with a short limit.
  ~PipedProgram();

  // Writes all of `bytes` before the deadline; an error when the program stopped reading in time
  // or has closed its end.
  std::expected<void, std::string> write(std::string_view bytes,
                                         std::chrono::steady_clock::time_point deadline);
  // What the program has written, waiting for it until the deadline.
  PipeRead read(std::chrono::steady_clock::time_point deadline);
  // True once the program has exited; its exit status then (the signal's number + 128 on Linux
  // when a signal ended it).
  bool hasEnded();
  int exitStatus() const { return exitStatus_; }
  // Closes both pipes, waits up to `limit` for the program to end by itself, then ends it and
  // everything it started by force. True when it had ended by itself.
  bool finish(std::chrono::milliseconds limit);
  std::int64_t processId() const { return processId_; }

 private:
  friend std::expected<std::unique_ptr<PipedProgram>, std::string> startPipedProgram(
      const std::filesystem::path&, const std::vector<std::string>&, bool);
  PipedProgram() = default;
  void closePipes();
  void endAll();

  std::intptr_t process_ = -1;
  std::intptr_t job_ = -1;
  std::intptr_t input_ = -1;   // our end of its descriptor 3
  std::intptr_t output_ = -1;  // our end of its descriptor 4
  std::int64_t processId_ = 0;
  bool ended_ = false;
  bool reaped_ = false;
  int exitStatus_ = -1;
};

// Starts `program` with `arguments` (UTF-8) as a PipedProgram. Its standard error goes to this
// process's when `keepErrorOutput`, else to the null device.
std::expected<std::unique_ptr<PipedProgram>, std::string> startPipedProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    bool keepErrorOutput);

// True when `path` names a file this user may run.
bool isRunnableFile(const std::filesystem::path& path);

// The program file that the system's register of application paths names for `fileName`
// ("msedge.exe"), the user's entry before the machine's; empty when none (and everywhere but
// Windows).
std::filesystem::path registeredApplicationPath(const std::string& fileName);

// Creates `folder` (and its parents) when missing; on Linux it is made readable by its owner
// alone, also when it was there already. On Windows a folder in the user's own profile keeps the
// rights it inherits there.
std::expected<void, std::string> makePrivateFolder(const std::filesystem::path& folder);

#ifdef _WIN32
// The lower- and upper-case forms of one UTF-16 unit by the system's own Unicode tables, the same
// whatever the user's locale; a unit without another case comes back as it is.
wchar_t lowerCaseUnit(wchar_t unit);
wchar_t upperCaseUnit(wchar_t unit);
#endif

// A place where each thread keeps one object of its own, destroyed by `destroy` when that thread
// ends. It stands in for thread_local objects with destructors: MinGW's runtime runs those after
// it has freed the thread's own storage, so a thread ending there would crash. A slot is made
// once and kept for the life of the process.
class ThreadSlot {
 public:
  using Destroy = void (*)(void* object);
  explicit ThreadSlot(Destroy destroy);
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // False when the system had no slot left to give; get() is then always null.
  bool valid() const { return valid_; }
  // The calling thread's object, or null when it has none yet.
  void* get() const;
  // Hands the calling thread's object to the slot, which destroys it when the thread ends.
  void set(void* object);

 private:
  Destroy destroy_;
  std::uintptr_t key_ = 0;
  bool valid_ = false;
};

// The calling thread's own T, made with T() on first use and destroyed when the thread ends.
template <class T>
T& threadObject() {
  static ThreadSlot* const slot = new ThreadSlot([](void* object) { delete static_cast<T*>(object); });
  if (!slot->valid()) {
    // No slot left: the object stays for the life of the process rather than the thread going
    // without one. A plain pointer is safe in thread_local storage, having no destructor.
    thread_local T* kept = nullptr;
    if (!kept) kept = new T();
    return *kept;
  }
  if (void* object = slot->get()) return *static_cast<T*>(object);
  auto owned = std::make_unique<T>();
  T& object = *owned;
  slot->set(owned.release());
  return object;
}

}  // namespace kestrune
