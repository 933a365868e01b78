// Where the user's own browser is installed. Each system looks in its own places:
// browser_search_posix.cpp and browser_search_windows.cpp.
#pragma once

#include <filesystem>

namespace kestrune {

// The Chromium-family browser (Edge first, then Chrome, then Chromium) installed where this
// system keeps programs; empty when none is there.
std::filesystem::path installedBrowser();

}  // namespace kestrune
