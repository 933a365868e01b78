/*
 * Acts as the run's front end for GenerationController: the main window's generate, pause and stop
 * signals go to the controller, and the controller's callbacks update the window. Workers reach
 * the window only through `postToUi`, which queues each task on this object's thread. While a run
 * is Running, a 250 ms timer polls the controller's progress into the status bar. A record file in
 * the options folder holds the running package's path and is removed once a package is written. At
 * start-up `offerUnfinishedRun` reads it, and `resumeAgreed_` lets the question about the
 * unfinished run be answered without asking the user again.
 */
#include "app/window_generation.h"

#include <future>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <fstream>
#include <utility>

#include "app/completion_window.h"
#include "app/item_list_model.h"
#include "app/item_list_panel.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "app/package_viewer.h"
#include "app/settings_page.h"
#include "app/widget_dialogs.h"
#include "web/endpoints.h"
#include "base/atomic_file.h"
#include "base/program_home.h"
#include "base/utf8_path.h"

namespace kestrune {

namespace {

// With 40 of 100 items finished, the question reads "已完成 40/100 个宝贝".
std::string resumeQuestion(const UnfinishedRun& found) {
  return "上次的生成没有完成（已完成 " + std::to_string(found.finishedItems) + "/" + std::to_string(found.totalItems) +
         " 个宝贝），是否接着生成？";
}

}  // namespace

WindowGeneration::WindowGeneration(MainWindow& window, SettingsSnapshot& settings,
                                   std::filesystem::path home)
    : QObject(&window),
      window_(window),
      log_(window.logSink()),
      lastPackageRecord_(optionsFolder(home) / "unfinished-package.txt") {
  // Each opener keeps its own SignInPlace, with the endpoints loaded once here; the dialogs
  // pointer is filled in from the window on each call.
  openLogin_ = [this, place = SignInPlace{home, loadEndpoints(home), log_, nullptr}]() mutable {
    place.dialogs = &window_.dialogs();
    kestrune::openLoginWindow(&window_, place);
  };
  openSecurityCheck_ = [this, place = SignInPlace{home, loadEndpoints(home), log_, nullptr}](
                           const std::string& url) mutable {
    place.dialogs = &window_.dialogs();
    return kestrune::openLoginWindow(&window_, place, url);
  };
  // `home` is moved only here, after the openers and `lastPackageRecord_` have copied it. Moving
  // it earlier would leave them an empty path.
  controller_ = std::make_unique<GenerationController>(window.listPanel()->itemList(), settings,
                                                       *this, log_.get(), std::move(home));
  connect(&window, &MainWindow::generateRequested, this, [this] { controller_->startGeneration(); });
  connect(&window, &MainWindow::pauseRequested, this, [this] { controller_->togglePause(); });
  connect(&window, &MainWindow::stopRequested, this, [this] { controller_->stopGeneration(); });
  connect(&window, &MainWindow::completionWindowRequested, this,
          &WindowGeneration::reopenCompletionWindow);
  // A few times a second reads as live and costs the run nothing.
  progressTimer_.setInterval(250);
  // The timer runs only while the state is Running; `stateChanged` starts and stops it.
  connect(&progressTimer_, &QTimer::timeout, this, &WindowGeneration::showProgress);
}

// The controller goes first: it stops a run still going and waits for its workers, which may
// still use this front end.
WindowGeneration::~WindowGeneration() { controller_.reset(); }

std::string WindowGeneration::chosenPackagePath() {
  const QString text = window_.savePathBox()->text();
  // The hint text in the box means no path was chosen, which is passed on as an empty string.
  return text == MainWindow::savePathHint() ? std::string() : fromQt(text);
}

void WindowGeneration::postToUi(std::function<void()> task) {
  // The connection is queued, so the task runs later on this object's thread even when called from
  // that thread.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

bool WindowGeneration::detailPageSecurityCheckMet(const std::string& url, std::stop_token stop) {
  // The worker waits for the answer on the window's thread, and stops waiting with the run.
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> answered = answer->get_future();
  postToUi([this, answer, url] {
    const bool pass = window_.dialogs().ask(
        "复制宝贝时遇到了阿里的安全验证（滑块）。\r\n是否打开浏览器，在浏览器里完成验证后接着复制？", "提示");
    // The browser opens only after a yes, and the worker gets true only if the check was then
    // passed.
    answer->set_value(pass && openSecurityCheck_(url));
  });
  // Checking every 200 ms lets a stopped run end its wait within about that time, even while the
  // question is still open.
  while (answered.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (stop.stop_requested()) return false;
  }
  return answered.get();
}

void WindowGeneration::runRefused(RunRefusal why) {
  switch (why) {
    case RunRefusal::EmptyList:
      window_.dialogs().message(
          "请先粘贴待采集的宝贝链接在地址栏，并点添加到列表后，再点生成数据包！", "提示");
      break;
    case RunRefusal::TooManyItems:
      window_.dialogs().message("每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！",
                                "提示");
      break;
    case RunRefusal::PackageInUse:
      window_.dialogs().message("另一个生成正在写这个数据包，请等它结束后再试：\r\n" +
                                    fromQt(window_.savePathBox()->text()),
                                "提示");
      break;
    case RunRefusal::AllCopiedBefore:
      window_.dialogs().message("列表中的宝贝以前都复制过，已按“跳过已复制过的宝贝”全部跳过，没有生成数据包。", "提示");
      break;
    case RunRefusal::JournalUnwritable:
      window_.dialogs().message("数据包旁的运行记录无法写入，生成没有开始（原因见操作日志）：\r\n" +
                                    fromQt(window_.savePathBox()->text()),
                                "提示");
      break;
  }
}

ResumeChoice WindowGeneration::unfinishedRunFound(const UnfinishedRun& found) {
  // Reading the flag also clears it, so only the first question after "继续" at start-up is answered
  // without asking.
  if (std::exchange(resumeAgreed_, false)) return ResumeChoice::Continue;
  const std::size_t chosen = window_.dialogs().choose(resumeQuestion(found), "提示", {"继续", "重新开始", "取消"});
  // Index 0 continues and index 1 restarts; any other answer cancels.
  if (chosen == 0) return ResumeChoice::Continue;
  if (chosen == 1) return ResumeChoice::Restart;
  return ResumeChoice::Cancel;
}

void WindowGeneration::itemsResumed(int taken, int /*total*/) {
  // Only the count taken is kept; the total shown comes from the controller's progress.
  itemsResumed_ = taken;
  showProgress();
}

void WindowGeneration::packagePathChosen(const std::string& path) {
  window_.savePathBox()->setText(toQt(path));
  // Marks the box as holding a path the run chose, so a stop puts the hint back in its place.
  showsDefaultPath_ = true;
}

// The prompt comes once while its check box "登录窗口只弹出一次，未关闭软件前不再弹出" is clear;
// checking it keeps the prompt away for the rest of the session.
void WindowGeneration::signInWanted() {
  QCheckBox* promptShown = window_.settingsPage()->loginPromptShown();
  // A checked box means the prompt was shown this session or the user turned it off. Checking it
  // after the message makes the prompt come only once.
  if (promptShown->isChecked()) return;
  window_.dialogs().message(
      "采集1688宝贝生成数据包时：\r\n请先登录一下阿里网站，可用任意阿里或淘宝账号登录\r\n"
      "点确定后打开浏览器登录！",
      "注意：登录才能匹配属性！不登录采集无属性");
  promptShown->setChecked(true);
  openLogin_();
}

void WindowGeneration::stateChanged(RunState state) {
  window_.setRunControls(state);
  if (state == RunState::Running) {
    // The box names the run's package now, chosen or default. Should the program end before the
    // package is written, the next start finds the run by it.
    std::error_code ignored;
    std::filesystem::create_directories(lastPackageRecord_.parent_path(), ignored);
    // The box text is written whole through `writeFileAtomically`. If that fails, the run still
    // goes on, and only the log says so.
    const auto recorded = writeFileAtomically(lastPackageRecord_, fromQt(window_.savePathBox()->text()), FileAccess::Default,
                                              Durability::Cached);
    if (!recorded) {
      appendLogLine(log_.get(), "  没有记下这次生成的数据包位置（" + recorded.error() +
                                    "），程序若中途退出，下次启动时不会提示接着生成\r\n");
    }
  }
  // Leaving Running forgets the resumed count; entering it drops the last run's note.
  if (state != RunState::Running) itemsResumed_ = 0;
  if (state == RunState::Running) stopNote_.clear();
  if (state == RunState::Running) {
    progressTimer_.start();
  } else {
    progressTimer_.stop();
  }
  // The bar is updated at once rather than at the next tick.
  showProgress();
}

void WindowGeneration::pauseChanged(bool paused) {
  window_.listPanel()->pauseButton()->setText(paused ? QStringLiteral("继续")
                                                     : QStringLiteral("暂停"));
  showProgress();
}

// 3725 seconds gives "约剩 1 小时 2 分", with the seconds dropped; 250 gives "约剩 4 分 10 秒"; 59 gives
// "约剩 59 秒".
QString timeLeftText(std::int64_t seconds) {
  if (seconds >= 3600) {
    return QStringLiteral("约剩 %1 小时 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
  }
  if (seconds >= 60) return QStringLiteral("约剩 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
  return QStringLiteral("约剩 %1 秒").arg(seconds);
}

void WindowGeneration::showProgress() {
  QStatusBar* bar = window_.statusBar();
  // A missing controller, as during destruction, is treated like no run.
  const std::optional<RunProgress> progress = controller_ ? controller_->progress() : std::nullopt;
  if (!progress) {
    if (stopNote_.isEmpty()) {
      bar->clearMessage();
    } else {
      bar->showMessage(stopNote_);
    }
    return;
  }
  QString text = QStringLiteral("第 %1/%2 个 · 成功 %3 · 失败 %4")
                     .arg(progress->itemsDone)
                     .arg(progress->totalItems)
                     .arg(progress->successCount)
                     .arg(progress->failureCount);
  // Each extra count is added only when it is above zero.
  if (itemsResumed_ > 0) text += QStringLiteral(" · %1 个取自上次的生成").arg(itemsResumed_);
  if (progress->itemsWithFindings > 0) text += QStringLiteral(" · %1 个宝贝有导入问题").arg(progress->itemsWithFindings);
  if (progress->itemsWithSkusLeftOut > 0) {
    text += QStringLiteral(" · %1 个宝贝只复制了部分规格").arg(progress->itemsWithSkusLeftOut);
  }
  // A paused run is marked at the front and shows no time left; a run for which `secondsLeft`
  // gives no estimate shows none either.
  if (progress->paused) {
    text = QStringLiteral("已暂停 · ") + text;
  } else if (const std::optional<std::int64_t> left = secondsLeft(*progress)) {
    text += QStringLiteral(" · ") + timeLeftText(*left);
  }
  bar->showMessage(text);
}

void WindowGeneration::listRowsRemoved() { window_.listPanel()->refreshCountLabel(); }

void WindowGeneration::runFinished(const RunSummary& summary) {
  window_.listPanel()->model()->refreshCopied();
  // The next run chooses a new default path.
  window_.savePathBox()->setText(MainWindow::savePathHint());
  showsDefaultPath_ = false;
  // For example, 8 successes and 2 failures with 3 items short of some specs gives "生成结束 · 成功 8 ·
  // 失败 2…" followed by " · 3 个宝贝只复制了部分规格".
  if (!summary.failedItems.empty()) {
    stopNote_ = QStringLiteral("生成结束 · 成功 %1 · 失败 %2，失败的宝贝留在列表中，原因见完成窗口和操作日志")
                    .arg(summary.counts.successCount)
                    .arg(summary.failedItems.size());
  }
  const FindingCounts& findings = summary.findings;
  if (findings.itemsWithSkusLeftOut > 0) {
    if (stopNote_.isEmpty()) stopNote_ = QStringLiteral("生成结束");
    stopNote_ += QStringLiteral(" · %1 个宝贝只复制了部分规格").arg(findings.itemsWithSkusLeftOut);
  }
  if (findings.itemsWithFindings > 0) {
    if (stopNote_.isEmpty()) stopNote_ = QStringLiteral("生成结束");
    stopNote_ += QStringLiteral(" · %1 个宝贝有导入问题，点“查看数据包”看详情").arg(findings.itemsWithFindings);
  }
  // A written package ends the need for the record, so the next start offers nothing. The run's
  // results are kept for reopening the completion window.
  if (summary.written) {
    std::error_code ignored;
    std::filesystem::remove(lastPackageRecord_, ignored);
    lastPackagePath_ = summary.packagePath;
    lastFailedItems_ = summary.failedItems;
    lastFindings_ = summary.findings;
    showCompletionWindow(summary.counts, summary.packagePath, summary.failedItems, summary.findings);
  } else {
    window_.dialogs().message(
        "数据包没有写成：\r\n" + summary.packagePath + "\r\n" + summary.failureReason, "提示");
  }
}

// No package was written: a default name the run chose goes back to the hint, so the box never
// names a file that does not exist; a path the user chose stays for the next run.
// The items done stay in the run's journal: the status bar says how to go on from them. A run
// that stopped by itself says why.
void WindowGeneration::runStopped(const RunSummary& summary) {
  // Only a default path the run chose goes back to the hint.
  if (showsDefaultPath_) window_.savePathBox()->setText(MainWindow::savePathHint());
  showsDefaultPath_ = false;
  if (!summary.failureReason.empty()) {
    window_.dialogs().message("生成已停止，数据包没有生成：\r\n" + summary.failureReason, "提示");
  }
  // With 30 of 100 kept, the note says 30/100 and how to go on.
  if (summary.itemsKept > 0) {
    stopNote_ = QStringLiteral("已停止 · 已完成 %1/%2 个宝贝已记下，再点“生成数据包”并选“继续”即可接着生成")
                    .arg(summary.itemsKept)
                    .arg(summary.counts.totalItems);
  }
  showProgress();
}

void WindowGeneration::showCompletionWindow(const RunCounts& counts, const std::string& packagePath,
                                            const std::vector<FailedItem>& failed, const FindingCounts& findings) {
  // The window and its connections are made once and then reused. If the window is deleted, the
  // QPointer turns null and a new window is made on the next call.
  if (!completionWindow_) {
    completionWindow_ = new CompletionWindow(&window_);
    connect(completionWindow_, &CompletionWindow::viewPackageRequested, this, [this](const QString& path) {
      openPackageViewer(&window_, window_.dialogs(), pathFromUtf8(fromQt(path)));
    });
    connect(completionWindow_, &CompletionWindow::folderNotOpened, this, [this](const QString& folder) {
      window_.dialogs().message(
          "没有找到能打开文件夹的程序，数据包和图片在这个文件夹里：\r\n" + fromQt(folder), "提示");
    });
  }
  QStringList lines;
  // Each failed item becomes one line giving its number in the list, its name, its ID and the
  // reason.
  for (const FailedItem& item : failed) {
    lines << toQt("第 " + std::to_string(item.itemNumber) + " 个 " + item.listName + "（ID " +
                  item.offerId + "）：" + item.reason);
  }
  completionWindow_->setFailedItems(lines);
  completionWindow_->setFindings(findings);
  completionWindow_->showCounts(counts.totalItems, counts.successCount, counts.failureCount,
                                toQt(packagePath));
}

void WindowGeneration::offerUnfinishedRun() {
  // A run already going is never offered a second one.
  if (controller_->state() != RunState::Idle) return;
  // A path, one line; more than that is not a record this program wrote.
  std::string recorded(4096, '\0');
  std::ifstream in(lastPackageRecord_, std::ios::binary);
  // At most 4096 bytes are read and `gcount` trims the rest; a missing file gives an empty string,
  // which is passed on unchanged.
  in.read(recorded.data(), static_cast<std::streamsize>(recorded.size()));
  recorded.resize(static_cast<std::size_t>(in.gcount()));
  const std::optional<FoundUnfinishedRun> found = controller_->findUnfinishedRun(recorded);
  if (!found) return;
  // Only "继续" goes on; "以后再说" or any other answer leaves the record for the next start.
  if (window_.dialogs().choose(resumeQuestion(found->progress), "提示", {"继续", "以后再说"}) != 0) return;
  window_.savePathBox()->setText(toQt(found->packagePath));
  // The path is treated as the user's, so a stop leaves it in the box for another try.
  showsDefaultPath_ = false;
  resumeAgreed_ = true;
  controller_->startGeneration();
  // Cleared after the call, so a start that never asked does not carry the agreement over to a
  // later run.
  resumeAgreed_ = false;
}

void WindowGeneration::reopenCompletionWindow() {
  // The counts are the controller's as they stand now; the package, failures and findings are
  // those of the last run that wrote one.
  showCompletionWindow(controller_->counts(), lastPackagePath_, lastFailedItems_, lastFindings_);
}

}  // namespace kestrune
