// kestrune: the window program. Options: --home DIR (where options/ lives; KESTRUNE_HOME works
// too), --demo (the demo market for a home of its own, a new temporary one or the --home folder,
// see app/demo_mode.h) and --screenshots DIR (grab each page into DIR as PNG and exit, for the
// documentation), --version (prints the version and exits). One program runs per home: a second
// start brings the first one's window forward.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <string_view>
#include <memory>

#include "acquire/settings.h"
#include "app/window_generation.h"
#include "app/demo_mode.h"
#include "app/intake_controller.h"
#include "app/item_list_panel.h"
#include "app/list_file_commands.h"
#include "app/list_keeper.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "app/rendered_fetch.h"
#include "app/single_window.h"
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
  // Answered before any window or display is needed.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("kestrune %s\n", KESTRUNE_VERSION);
      return 0;
    }
  }
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("KestruneTrellisor"));
  // The close box only hides the window; the program ends through the exit question.
  application.setQuitOnLastWindowClosed(false);
  kestrune::installChineseTranslations(application);

  const QStringList arguments = application.arguments();
  const QString homeArgument = optionValue(arguments, QStringLiteral("--home"));
  auto home = kestrune::resolveProgramHome(kestrune::fromQt(homeArgument));
  QString screenshotFolder = optionValue(arguments, QStringLiteral("--screenshots"));
  const bool demoWanted = arguments.contains(QStringLiteral("--demo"));
  auto fail = [](const QString& title, const QString& text) {
    std::fprintf(stderr, "kestrune: %s\n", text.toUtf8().constData());
    QMessageBox::critical(nullptr, title, text);
    return 1;
  };

  // The demo runs on a home of its own: a new temporary one, or the folder --home names (kept
  // afterwards), which must not be a home in real use since the market points it at itself.
  std::unique_ptr<kestrune::RunningDemoMarket> demo;
  if (demoWanted && homeArgument.isEmpty()) {
    auto started = kestrune::RunningDemoMarket::startInNewHome();
    if (!started) {
      return fail(QStringLiteral("演示没有启动"), QStringLiteral("演示市场没有启动：\n") + kestrune::toQt(started.error()));
    }
    demo = std::move(*started);
    home = demo->home();
  } else if (demoWanted) {
    if (const std::string why = kestrune::whyNotADemoHome(home); !why.empty()) {
      return fail(QStringLiteral("演示没有启动"),
                  QStringLiteral("演示不能使用这个目录（它存放着真实的设置），请换一个空目录：\n") +
                      kestrune::pathToQt(home) + QStringLiteral("\n") + kestrune::toQt(why));
    }
  }

  // One program per home: a second start brings the first one's window forward and ends.
  std::unique_ptr<kestrune::HomeClaim> claim;
  if (auto claimed = kestrune::HomeClaim::claim(home)) {
    claim = std::move(*claimed);
  } else if (claimed.error().heldElsewhere) {
    if (kestrune::HomeClaim::bringHolderForward(home)) {
      std::printf("kestrune: the program already runs for %s; its window was brought to the front\n",
                  kestrune::pathText(home).c_str());
      return 0;
    }
    return fail(QStringLiteral("程序已在运行"),
                QStringLiteral("另一个程序正在使用这个目录，但没有应答，请先关闭它：\n") + kestrune::pathToQt(home));
  } else {
    // A home that cannot take the lock (a read-only folder) still runs, only without the guard.
    std::fprintf(stderr, "kestrune: cannot hold %s/options/window.lock (%s); a second start on this home is not kept away\n",
                 kestrune::pathText(home).c_str(), claimed.error().reason.c_str());
  }

  if (demoWanted && !demo) {
    auto started = kestrune::RunningDemoMarket::start(home);
    if (!started) {
      return fail(QStringLiteral("演示没有启动"), QStringLiteral("演示市场没有启动：\n") + kestrune::toQt(started.error()));
    }
    demo = std::move(*started);
  }
  if (demo) {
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
  if (claim) QObject::connect(claim.get(), &kestrune::HomeClaim::windowWanted, &window, &kestrune::MainWindow::restoreFromTray);
  // A sign-in that cannot be kept on disk is said in the log.
  kestrune::sharedCookieStore()->setLog(window.logSink());
  // The sign-in and the listing pages go through the user's own browser.
  const kestrune::SignInPlace signInPlace{home, endpoints, window.logSink(), &window.dialogs()};
  kestrune::bindLoginButton(window, signInPlace);
  auto* renderer = new kestrune::RenderedFetch(&window, signInPlace);  // owned by the window
  new kestrune::IntakeController(window, *renderer, endpoints);  // owned by the window
  new kestrune::ListFileCommands(window, home);  // owned by the window
  auto* generation = new kestrune::WindowGeneration(window, settings, home);  // owned by the window
  // The list as the last session left it, kept from now on; written out at once on exit.
  auto* keeper = new kestrune::ListKeeper(items, home, window.logSink(), &window);
  QObject::connect(&window, &kestrune::MainWindow::exitConfirmed, keeper, &kestrune::ListKeeper::flush);

  kestrune::StartUpOptions options;
  if (!screenshotFolder.isEmpty()) options.restrictToFirstProcessor = false;
  kestrune::startUp(application, window, options);
  if (screenshotFolder.isEmpty()) keeper->restore();
  window.listPanel()->refreshCountLabel();
  if (demo) {
    kestrune::showDemo(window, {.item = kestrune::toQt(demo->itemAddress()),
                                .list = kestrune::toQt(demo->listAddress()),
                                .shop = kestrune::toQt(demo->shopAddress())});
  }

  int status = 0;
  if (!screenshotFolder.isEmpty()) {
    status = saveScreenshots(window, screenshotFolder) ? 0 : 1;
  } else {
    // Once the window shows: an unfinished run of this home is offered before anything else.
    QTimer::singleShot(0, generation, &kestrune::WindowGeneration::offerUnfinishedRun);
    status = application.exec();
  }
  return status;
}
