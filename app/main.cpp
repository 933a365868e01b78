// kestrune: the window program. Options: --home DIR (where options/ lives; KESTRUNE_HOME works
// too), --demo (the demo market for a home of its own, see app/demo_mode.h) and --screenshots DIR
// (grab each page into DIR as PNG and exit, for the documentation).
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTabWidget>
#include <cstdio>
#include <memory>

#include "acquire/settings.h"
#include "app/window_generation.h"
#include "app/demo_mode.h"
#include "app/intake_controller.h"
#include "app/list_file_commands.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "app/rendered_fetch.h"
#include "app/start_up.h"
#include "app/widget_dialogs.h"
#include "items/item_list.h"
#include "web/endpoints.h"
#include "web/fetch.h"
#include "web/shared_cookie_store.h"
#include "base/demo_launch.h"
#include "base/program_home.h"
#include "base/utf8_path.h"

namespace {

QString optionValue(const QStringList& arguments, const QString& name) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == name && i + 1 < arguments.size()) return arguments[i + 1];
    if (arguments[i].startsWith(name + QLatin1Char('='))) return arguments[i].mid(name.size() + 1);
  }
  return {};
}

bool saveScreenshots(kestrune::MainWindow& window, const QString& folder) {
  const std::pair<int, const char*> pages[] = {{1, "start"}, {2, "collect"}, {5, "settings"}, {6, "help"}};
  if (!QDir().mkpath(folder)) return false;
  bool allSaved = true;
  for (const auto& [button, name] : pages) {
    window.selectPage(button);
    QCoreApplication::processEvents();
    QString file = QDir(folder).filePath(QStringLiteral("page-%1-%2.png").arg(button).arg(QLatin1String(name)));
    allSaved = window.grab().save(file) && allSaved;
  }
  return allSaved;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("KestruneTrellisor"));
  // The close box only hides the window; the program ends through the exit question.
  application.setQuitOnLastWindowClosed(false);
  kestrune::installChineseTranslations(application);

  const QStringList arguments = application.arguments();
  auto home = kestrune::resolveProgramHome(kestrune::fromQt(optionValue(arguments, QStringLiteral("--home"))));
  QString screenshotFolder = optionValue(arguments, QStringLiteral("--screenshots"));

  // The demo never uses the user's home, whatever --home says: the market points a fresh one at
  // itself, and the folder goes when the program ends normally (it is a temporary one anyway).
  std::unique_ptr<kestrune::RunningDemoMarket> demo;
  if (arguments.contains(QStringLiteral("--demo"))) {
    auto started = kestrune::RunningDemoMarket::startInNewHome();
    if (!started) {
      QMessageBox::critical(nullptr, QStringLiteral("演示没有启动"),
                            QStringLiteral("演示市场没有启动：\n") + kestrune::toQt(started.error()));
      return 1;
    }
    demo = std::move(*started);
    home = demo->home();
    std::printf("kestrune: demo market serving %s (process %lld), demo home %s\n", demo->shopAddress().c_str(),
                static_cast<long long>(demo->processId()), kestrune::pathText(home).c_str());
    std::fflush(stdout);
  }

  // The extra certificate authority and the cookie store on the options folder, before any
  // request or browser exists.
  kestrune::configureWebAccess(home);
  const kestrune::Endpoints endpoints = kestrune::loadEndpoints(home);

  kestrune::ItemList items;
  kestrune::SettingsSnapshot settings;
  kestrune::MainWindow window({items, settings, home, endpoints});
  kestrune::endProgramOnConfirmedExit(window);
  // A sign-in that cannot be kept on disk is said in the log.
  kestrune::sharedCookieStore()->setLog(window.logSink());
  // The sign-in and the listing pages go through the user's own browser.
  const kestrune::SignInPlace signInPlace{home, endpoints, window.logSink(), &window.dialogs()};
  kestrune::bindLoginButton(window, signInPlace);
  auto* renderer = new kestrune::RenderedFetch(&window, signInPlace);  // owned by the window
  new kestrune::IntakeController(window, *renderer, endpoints);  // owned by the window
  new kestrune::ListFileCommands(window, home);  // owned by the window
  new kestrune::WindowGeneration(window, settings, home);  // owned by the window

  kestrune::StartUpOptions options;
  if (!screenshotFolder.isEmpty()) options.restrictToFirstProcessor = false;
  kestrune::startUp(application, window, options);
  if (demo) kestrune::showDemo(window, kestrune::toQt(demo->shopAddress()));

  int status = 0;
  if (!screenshotFolder.isEmpty()) {
    status = saveScreenshots(window, screenshotFolder) ? 0 : 1;
  } else {
    status = application.exec();
  }
  return status;
}
