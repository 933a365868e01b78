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

// Qt's own Chinese texts for the standard buttons and dialogs ("确定", "取消", the file dialogs),
// and the Chinese locale for their dates and sizes, so that they speak the program's language. False when the translation files are not installed;
// the program then shows Qt's English texts.
bool installChineseTranslations(QApplication& application);

// "确 定" on the exit question ends the program: the event loop returns at once, whatever is
// running (a reading stops between pages, a run is stopped without a package when the window
// goes). Hidden windows and the notification icon do not keep it alive.
void endProgramOnConfirmedExit(MainWindow& window);

}  // namespace kestrune
