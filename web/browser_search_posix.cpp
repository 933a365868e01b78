// Edge, Chrome or Chromium where Linux keeps programs: on the PATH, under their usual names.
#include "web/browser_search.h"

#include <algorithm>
#include <string>

#include "base/platform_environment.h"
#include "base/platform_files.h"
#include "base/utf8_path.h"

namespace kestrune {

// Names are tried in this order, each in every PATH folder in turn, so a name earlier in the list
// wins wherever it lies: "chromium" in the first folder loses to "google-chrome" in the last.
std::filesystem::path installedBrowser() {
  const std::string path = pathText(environmentPath("PATH"));
  for (const char* name : {"microsoft-edge", "microsoft-edge-stable", "google-chrome",
                           "google-chrome-stable", "chromium", "chromium-browser"}) {
    std::size_t start = 0;
    // Splits on ":". Empty entries, as from "::" or a colon at either end, are skipped, and an
    // empty PATH finds nothing.
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find(':', start), path.size());
      const std::string folder = path.substr(start, end - start);
      if (!folder.empty()) {
        const std::filesystem::path candidate = pathFromUtf8(folder) / name;
        if (isRunnableFile(candidate)) return candidate;
      }
      start = end + 1;
    }
  }
  return {};
}

}  // namespace kestrune
