// Runs one of the programs (kestrune-cli, the window program) as a child process with its
// standard output and error caught in files, so the tests see exactly what a script calling the
// program sees.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/platform_process.h"
#include "base/utf8_path.h"

namespace kestrune::testing {

struct ChildResult {
  int status = -1;  // the exit status; -1 when the child did not exit by itself
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // Starts `program` with `arguments` (UTF-8); its output goes to files in `folder`.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& folder)
      : outFile_(folder / "stdout.txt"), errFile_(folder / "stderr.txt") {
    auto started = startRecordedProgram(pathFromUtf8(program), arguments, outFile_, errFile_);
    if (!started) throw std::runtime_error("cannot start " + program + ": " + started.error());
    program_ = std::move(*started);
  }

  // Asks the child to stop as Ctrl+C would (Linux only: see RecordedProgram::interrupt).
  void interrupt() { program_->interrupt(); }

  // Kills the child at once, as a crash or a power cut would end it, and waits for it to go.
  void killAtOnce() { program_->kill(); }

  std::string errorSoFar() const { return read(errFile_); }
  std::string outputSoFar() const { return read(outFile_); }
  std::int64_t processId() const { return program_->processId(); }

  // Waits for the child to exit; one that is still running after `limit` is killed.
  ChildResult wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    ChildResult result;
    result.status = program_->wait(limit).value_or(-1);
    result.out = read(outFile_);
    result.err = read(errFile_);
    return result;
  }

 private:
  // The child's output with Windows' line ends (its standard streams are in text mode there) read
  // as the Linux program writes them; a lone carriage return stays.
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

  std::unique_ptr<RecordedProgram> program_;
  std::filesystem::path outFile_;
  std::filesystem::path errFile_;
};

}  // namespace kestrune::testing
