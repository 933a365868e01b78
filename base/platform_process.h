// This process and the programs it starts: where its program file is, who it runs as, which
// processors and how much time and memory it uses; programs started on pipes. Each system's
// calls live in platform_process_posix.cpp and platform_process_windows.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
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

// Processor time the calling thread has used so far, in seconds.
double threadCpuSeconds();

// Processor time all threads of the process have used so far, in seconds.
double processCpuSeconds();

// The largest resident memory the process has had so far, in bytes; 0 when the system cannot tell.
std::size_t peakResidentBytes();

// The program file that the system's register of application paths names for `fileName`
// ("msedge.exe"), the user's entry before the machine's; empty when none (and everywhere but
// Windows).
std::filesystem::path registeredApplicationPath(const std::string& fileName);

class ChildProgram;
// Starts `program` with `arguments` (UTF-8) as a ChildProgram.
std::expected<std::unique_ptr<ChildProgram>, std::string> startChildProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments);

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
  struct Native;  // the process and our ends of its pipes as the system knows them
  ChildProgram();
  void closeInput();
  // Reads what the program has written into `buffer`, waiting for it; 0 once its output ended.
  std::size_t readOutput(char* buffer, std::size_t size);

  std::unique_ptr<Native> native_;
  std::int64_t processId_ = 0;
  bool ended_ = false;
  std::string pending_;
};

// What one read from a PipedProgram brought: bytes, or nothing because the deadline came, or
// the news that its output has ended (it exited or closed it).
struct PipeRead {
  std::string bytes;
  bool ended = false;
};

class PipedProgram;
// Starts `program` with `arguments` (UTF-8) as a PipedProgram. Its standard error goes to this
// process's when `keepErrorOutput`, else to the null device.
std::expected<std::unique_ptr<PipedProgram>, std::string> startPipedProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    bool keepErrorOutput);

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
  struct Native;  // the process (and its job) and our ends of its pipes as the system knows them
  PipedProgram();
  void closePipes();
  void endAll();

  std::unique_ptr<Native> native_;
  std::int64_t processId_ = 0;
  bool ended_ = false;
  bool reaped_ = false;
  int exitStatus_ = -1;
};

class RecordedProgram;
// Starts `program` with `arguments` (UTF-8) as a RecordedProgram writing to `outputFile` and
// `errorFile`, which are made anew.
std::expected<std::unique_ptr<RecordedProgram>, std::string> startRecordedProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& outputFile, const std::filesystem::path& errorFile);

// A program started with its standard input on the null device and its standard output and error
// written to two files, as a script that calls it would catch them.
class RecordedProgram {
 public:
  RecordedProgram(const RecordedProgram&) = delete;
  RecordedProgram& operator=(const RecordedProgram&) = delete;
  // Ends it at once when it still runs.
  ~RecordedProgram();

  // Waits up to `limit` for the program to exit and ends it by force after that. Its exit status
  // when it exited by itself; nothing when it did not (also when a signal ended it on Linux).
  std::optional<int> wait(std::chrono::milliseconds limit);
  // Asks the program to stop as Ctrl+C at its terminal would (SIGINT). False when that could not
  // be delivered: always on Windows, whose console interrupt reaches every program on the
  // console, this one included.
  bool interrupt();
  // Ends the program at once, as a crash or a power cut would, and waits for it to go.
  void kill();
  std::int64_t processId() const { return processId_; }

 private:
  friend std::expected<std::unique_ptr<RecordedProgram>, std::string> startRecordedProgram(
      const std::filesystem::path&, const std::vector<std::string>&, const std::filesystem::path&,
      const std::filesystem::path&);
  struct Native;  // the process as the system knows it
  RecordedProgram();

  std::unique_ptr<Native> native_;
  std::int64_t processId_ = 0;
};

}  // namespace kestrune
