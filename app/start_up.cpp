#include "app/start_up.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QTabWidget>
#include <QTimer>

#include "app/main_window.h"
#include "app/page_toolbar.h"
#include "app/settings_page.h"
#include "app/shell_windows.h"
#include "base/platform_process.h"

namespace kestrune {

void startUp(QApplication& application, MainWindow& window, const StartUpOptions& options) {
  applySkin(application, window.skinAdjustment());

  SplashWindow splash;
  splash.setStatus(QStringLiteral("正在加载软件功能模块--"));
  splash.show();
  QCoreApplication::processEvents();

  window.setBanner(BannerPicture::Start, QString());
  window.applyStartUpSize();
  // The top bar draws itself and takes nothing from the skin.
  splash.setProgress(85);

  window.pageToolbar()->buildButtons();
  window.settingsPage()->loadSettings();
  window.createTrayIcon();

  splash.setProgress(100);
  QCoreApplication::processEvents();
  if (options.splashPauseMs > 0) {
    QEventLoop pause;
    QTimer::singleShot(options.splashPauseMs, &pause, &QEventLoop::quit);
    pause.exec();
  }
  splash.close();

  window.pages()->setCurrentIndex(0);
  window.pageToolbar()->setCurrentButton(1);
  window.show();

  // Every run's workers then share one processor.
  if (options.restrictToFirstProcessor) restrictToFirstProcessor();
}

bool installChineseTranslations(QApplication& application) {
  // Dates, sizes and numbers in the program's own dialogs follow the default locale, which is
  // otherwise the system's (often English) one.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  // The program's resources carry them where the system has no Qt translations folder (Windows);
  // elsewhere they come from that folder.
  const QString builtIn = QStringLiteral(":/translations");
  const QString folder = QFileInfo::exists(builtIn) ? builtIn : QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  bool loaded = false;
  for (const char* name : {"qtbase_zh_CN"}) {
    auto* translator = new QTranslator(&application);
    if (translator->load(QString::fromLatin1(name), folder)) {
      QCoreApplication::installTranslator(translator);
      loaded = true;
    } else {
      delete translator;
    }
  }
  return loaded;
}

void endProgramOnConfirmedExit(MainWindow& window) {
  // Not quit(): it asks every window to close first, and the main window's close box only hides
  // it (or asks the exit question again), so the program would stay. exit() leaves the loop, and
  // every nested loop of a reading in progress returns at once.
  QObject::connect(&window, &MainWindow::exitConfirmed, &window, [] { QCoreApplication::exit(0); },
                   Qt::QueuedConnection);
}

}  // namespace kestrune
