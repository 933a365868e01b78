// What the programs started on pipes do alike on every system.
#include "base/platform_process.h"

namespace kestrune {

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
    const std::size_t got = readOutput(buffer, sizeof buffer);
    if (got == 0) return std::unexpected(std::string("the program's output ended"));
    pending_.append(buffer, got);
  }
}

}  // namespace kestrune
