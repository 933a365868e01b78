// Edge or Chrome where Windows keeps them: the register of application paths, then the usual
// install folders.
#include "web/browser_search.h"

#include <utility>
#include <vector>

#include "base/platform_environment.h"
#include "base/platform_files.h"
#include "base/platform_process.h"
#include "base/utf8_path.h"

namespace kestrune {

// For each file, Edge's before Chrome's, the registered application path is asked first. Then each
// folder below its environment variable is tried in the listed order, and a variable that is not
// set is skipped.
std::filesystem::path installedBrowser() {
  struct Candidate {
    const char* file;
    std::vector<std::pair<const char*, const char*>> folders;  // variable, folder below it
  };
  // Edge is looked for in ProgramFiles(x86) before ProgramFiles, and Chrome the other way round.
  // Chromium is found as chrome.exe in LOCALAPPDATA's Chromium folder, only after every Chrome
  // place has been tried.
  const Candidate candidates[] = {
      {"msedge.exe",
       {{"ProgramFiles(x86)", "Microsoft\\Edge\\Application"},
        {"ProgramFiles", "Microsoft\\Edge\\Application"},
        {"LOCALAPPDATA", "Microsoft\\Edge\\Application"}}},
      {"chrome.exe",
       {{"ProgramFiles", "Google\\Chrome\\Application"},
        {"ProgramFiles(x86)", "Google\\Chrome\\Application"},
        {"LOCALAPPDATA", "Google\\Chrome\\Application"},
        {"LOCALAPPDATA", "Chromium\\Application"}}},
  };
  for (const Candidate& candidate : candidates) {
    if (auto registered = registeredApplicationPath(candidate.file); isRunnableFile(registered)) {
      return registered;
    }
    for (const auto& [variable, folder] : candidate.folders) {
      const std::filesystem::path root = environmentPath(variable);
      if (root.empty()) continue;
      const std::filesystem::path path = root / pathFromUtf8(folder) / candidate.file;
      if (isRunnableFile(path)) return path;
    }
  }
  return {};
}

}  // namespace kestrune
