// Opening a file, folder or web address with the desktop's default handler, and knowing whether
// that worked: the caller then tells the user where the thing is, so that nothing the program
// wrote is out of reach when no viewer is installed.
#pragma once

#include <QUrl>

namespace kestrune {

// True when a handler took the address. Where the desktop starts handlers through xdg-open, its
// exit status says whether one was found; a handler still starting after a few seconds counts as
// found.
bool openWithDesktop(const QUrl& url);

}  // namespace kestrune
