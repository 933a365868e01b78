// The start of the window program: skin, splash window, toolbar, settings, notification icon,
// then the main window on its "开始" page.
#pragma once

class QApplication;

namespace kestrune {

class MainWindow;

struct StartUpOptions {
  int splashPauseMs = 300;           // how long the full progress bar stays before the splash closes
  bool restrictToFirstProcessor = true;
};

void startUp(QApplication& application, MainWindow& window, const StartUpOptions& options = {});

// "确 定" on the exit question ends the program: the event loop returns at once, whatever is
// running (a reading stops between pages, a run is stopped without a package when the window
// goes). Hidden windows and the notification icon do not keep it alive.
void endProgramOnConfirmedExit(MainWindow& window);

}  // namespace kestrune
