// The window's side of generation runs: "生成数据包", the pause button and "停止" drive the core's
// controller, and the run's events become the window's words and widgets: the save-path box, the
// sign-in prompt and its check box, the control states, the pause caption, the completion window
// and the message of a package that could not be written, and the run's progress in the status
// bar. Worker news arrives queued on the window's thread and the progress is polled from there, so
// no worker ever waits for the window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "acquire/generation_controller.h"
#include "app/completion_window.h"

namespace kestrune {

class MainWindow;

// The time left as the status bar shows it: "约剩 4 分 10 秒"; hours and minutes for a long wait,
// seconds alone for a short one.
QString timeLeftText(std::int64_t seconds);

class WindowGeneration : public QObject, public RunFrontEnd {
  Q_OBJECT

 public:
  // `home` is the program home (endpoints, catalogue cache); everything must outlive this object.
  WindowGeneration(MainWindow& window, SettingsSnapshot& settings, std::filesystem::path home);
  ~WindowGeneration() override;

  GenerationController& controller() { return *controller_; }
  // The completion window once it has been opened; null before.
  CompletionWindow* completionWindow() const { return completionWindow_; }
  // How the sign-in window opens; the login window on the sign-in page unless replaced (tests do).
  void setLoginOpener(std::function<void()> opener) { openLogin_ = std::move(opener); }
  // How the visible browser opens on a page behind the security check: true once it was passed.
  // The login window on that page unless replaced (tests do).
  void setSecurityCheckOpener(std::function<bool(const std::string&)> opener) {
    openSecurityCheck_ = std::move(opener);
  }

  std::string chosenPackagePath() override;
  void postToUi(std::function<void()> task) override;
  void runRefused(RunRefusal why) override;
  void packagePathChosen(const std::string& path) override;
  void signInWanted() override;
  void stateChanged(RunState state) override;
  void pauseChanged(bool paused) override;
  void listRowsRemoved() override;
  void runFinished(const RunSummary& summary) override;
  void runStopped(const RunSummary& summary) override;
  ResumeChoice unfinishedRunFound(const UnfinishedRun& found) override;
  void itemsResumed(int taken, int total) override;
  bool detailPageSecurityCheckMet(const std::string& url, std::stop_token stop) override;

 public slots:
  // The small button beside the list: the completion window again, with the counts as they stand.
  void reopenCompletionWindow();
  // At start-up: an unfinished run of the list as the last session left it is offered, whether
  // it was making a package the user chose or a default one; "继续" goes on with it at once,
  // without asking a second time.
  void offerUnfinishedRun();

 private:
  void showCompletionWindow(const RunCounts& counts, const std::string& packagePath,
                            const std::vector<FailedItem>& failed, const FindingCounts& findings);
  // Shows the run's progress in the status bar, or clears it when no run is going on.
  void showProgress();

  MainWindow& window_;
  std::shared_ptr<LogSink> log_;
  std::function<void()> openLogin_;
  std::function<bool(const std::string&)> openSecurityCheck_;
  QPointer<CompletionWindow> completionWindow_;
  // The save-path box shows a default the run chose, not a path the user chose.
  bool showsDefaultPath_ = false;
  // The package of the latest run that wrote one, the items it lacks and what the checks found,
  // for the reopened completion window.
  std::string lastPackagePath_;
  std::vector<FailedItem> lastFailedItems_;
  FindingCounts lastFindings_;
  // Items the run going on took from an earlier run's journal, which the status bar tells.
  int itemsResumed_ = 0;
  // The user has just said to go on with the unfinished run the run starting now finds.
  bool resumeAgreed_ = false;
  // Where the package of the latest run that did not finish is recorded for the next start.
  std::filesystem::path lastPackageRecord_;
  // What the status bar says once a run is over, until the next run starts: a stop that kept
  // items, or a package that lacks some.
  QString stopNote_;
  QTimer progressTimer_;
  std::unique_ptr<GenerationController> controller_;
};

}  // namespace kestrune
