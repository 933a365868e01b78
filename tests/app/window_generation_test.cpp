#include "app/window_generation.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <functional>
#include <iterator>

#include <QItemSelectionModel>
#include <QLayout>
#include <QTableView>

#include "app/completion_window.h"
#include "app/finding_kinds.h"
#include "app/item_list_panel.h"
#include "app/log_box.h"
#include "app/settings_page.h"
#include "app/widget_dialogs.h"
#include "shell_fixture.h"
#include "tools/demo-market/market.h"
#include "base/encoding.h"
#include "web/fetch.h"
#include "base/platform_environment.h"
#include "base/utf8_path.h"

namespace kestrune {
namespace {

bool pumpUntil(const std::function<bool()>& done, int milliseconds = 20000) {
  return testing::settleUntil(done, milliseconds);
}

// Sets an environment variable for the life of the object.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const std::filesystem::path& value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    set(value.string());
  }
  ~EnvironmentOverride() { set(before_.value_or("")); }

 private:
  void set(const std::string& value) const { setEnvironmentPath(name_, value); }
  const char* name_;
  std::optional<std::string> before_;
};

class GenerationWindowTest : public testing::ShellTest {
 protected:
  GenerationWindowTest() {
    market.start();
    EXPECT_FALSE(market.writeEndpoints(home.path()).has_value());
    // As the program does at start-up: requests follow the home's endpoints and authority.
    configureWebAccess(home.path());
    generation = std::make_unique<WindowGeneration>(*window, settings, home.path());
    generation->setLoginOpener([this] { ++loginWindows; });
    showShippedMapping();
  }

  // The mapping list a new user starts with, as the program loads it: the page's colour is the
  // categories' 颜色分类.
  void showShippedMapping() {
    window->settingsPage()->findChild<QPlainTextEdit*>(QStringLiteral("attributeMappingList"))
        ->setPlainText(QStringLiteral("颜色==颜色分类"));
  }
  // A user who copies what matches, with a mapping list that leaves the page's colour without a
  // property: the T-shirt is copied with only some of its SKUs (here none).
  void copyWhatMatches() {
    window->settingsPage()->findChild<QPlainTextEdit*>(QStringLiteral("attributeMappingList"))->clear();
    window->settingsPage()->partialSkus()->setChecked(true);
  }
  ~GenerationWindowTest() override {
    generation.reset();
    market.stop();
  }

  void queue(const std::vector<std::string>& ids) {
    for (const auto& id : ids) items.appendRow("宝贝" + id, "", market.itemUrl(id), id);
    testing::settle();
  }

  ItemListPanel* panel() const { return window->listPanel(); }
  QString status() const {
    auto* bar = window->findChild<QStatusBar*>(QStringLiteral("statusBar"));
    return bar ? bar->currentMessage() : QStringLiteral("(no status bar)");
  }

  demo::DemoMarket market;
  std::unique_ptr<WindowGeneration> generation;
  int loginWindows = 0;
};

TEST_F(GenerationWindowTest, AListBecomesAPackageAndTheCompletionWindowShowsTheCounts) {
  queue({"520000000002", "520000000010", "520000000004"});
  // The box shows its hint: the package goes to the desktop, here a folder of the test's own.
  const EnvironmentOverride desktop("KESTRUNE_DESKTOP", home.path() / "user" / "Desktop");
  ASSERT_EQ(window->savePathBox()->text(), MainWindow::savePathHint());
  ASSERT_FALSE(window->settingsPage()->loginPromptShown()->isChecked());

  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  // The sign-in prompt came first, then the login window; the box is checked from now on.
  ASSERT_FALSE(dialogs.notices.empty());
  EXPECT_EQ(dialogs.notices[0].title, "注意：登录才能匹配属性！不登录采集无属性");
  EXPECT_EQ(dialogs.notices[0].text,
            "采集1688宝贝生成数据包时：\r\n请先登录一下阿里网站，可用任意阿里或淘宝账号登录\r\n"
            "点确定后打开浏览器登录！");
  EXPECT_EQ(loginWindows, 1);
  EXPECT_TRUE(window->settingsPage()->loginPromptShown()->isChecked());

  ASSERT_TRUE(pumpUntil([&] {
    return generation->completionWindow() && generation->completionWindow()->isVisible();
  }));
  CompletionWindow* done = generation->completionWindow();
  EXPECT_EQ(done->windowTitle(), QStringLiteral("复制完成！"));
  EXPECT_EQ(done->heading()->text(), QStringLiteral("复制已经完成："));
  EXPECT_EQ(done->totalLabel()->text(), QStringLiteral("下载总数： 3"));
  EXPECT_EQ(done->successLabel()->text(), QStringLiteral("成功下载： 2"));
  EXPECT_EQ(done->failureLabel()->text(), QStringLiteral("下载失败： 1"));
  // Over the main window, centred on it.
  const auto centredOnWindow = [&] {
    const QPoint offset = done->frameGeometry().center() - window->frameGeometry().center();
    return std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
  };
  EXPECT_TRUE(centredOnWindow()) << done->frameGeometry().center().x() << "," << done->frameGeometry().center().y();
  EXPECT_FALSE(done->isModal());

  ASSERT_TRUE(pumpUntil([&] { return panel()->generateButton()->isEnabled(); }));
  testing::settle();
  // The children's set has a title the marketplace would cut: the status counts an import problem.
  EXPECT_EQ(status(), QStringLiteral("生成结束 · 成功 2 · 失败 1，失败的宝贝留在列表中，原因见完成窗口和操作日志"
                                     " · 1 个宝贝有导入问题，点“查看数据包”看详情"));
  EXPECT_TRUE(done->importProblemsLabel()->isVisibleTo(done));
  EXPECT_EQ(done->importProblemsLabel()->text(), QStringLiteral("导入问题：标题过长 1 个宝贝"));
  EXPECT_FALSE(done->partialSkusLabel()->isVisibleTo(done));
  EXPECT_FALSE(panel()->pauseButton()->isEnabled());
  EXPECT_FALSE(panel()->stopButton()->isEnabled());
  EXPECT_TRUE(window->addToListButton()->isEnabled());
  EXPECT_EQ(window->savePathBox()->text(), MainWindow::savePathHint());
  // Only the item that failed is left.
  ASSERT_EQ(items.rowCount(), 1);
  EXPECT_EQ(items.rowText(0, IdColumn), "520000000010");
  EXPECT_EQ(panel()->countLabel()->text(), QStringLiteral("1"));
  EXPECT_EQ(panel()->listView()->model()->rowCount(), 1);

  const auto folder = home.path() / "user" / "Desktop" / u8"Kestrune生成数据包";
  std::filesystem::path package;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".csv") package = entry.path();
  }
  ASSERT_FALSE(package.empty());
  EXPECT_TRUE(std::filesystem::is_directory(package.parent_path() / package.stem()));
  std::ifstream in(package, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(GbkToUtf8(bytes).find("\"手工皂 天然植物精油 100g 洁面沐浴\""), std::string::npos);

  // The window names the package, and its button opens the package's folder; without a viewer
  // the user is told the folder instead.
  EXPECT_EQ(done->pathLabel()->text(), QStringLiteral("数据包：") + pathToQt(package));
  QStringList openedFolders;
  bool viewerFound = true;
  done->setFolderOpener([&](const QString& folder) {
    openedFolders << folder;
    return viewerFound;
  });
  QTest::mouseClick(done->openFolderButton(), Qt::LeftButton);
  ASSERT_EQ(openedFolders.size(), 1);
  EXPECT_EQ(pathFromQt(openedFolders[0]), folder);  // as paths: Qt writes / for Windows' separators
  const std::size_t noticesBefore = dialogs.notices.size();
  viewerFound = false;
  QTest::mouseClick(done->openFolderButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.notices.size(), noticesBefore + 1);
  EXPECT_NE(dialogs.notices.back().text.find(pathText(folder)), std::string::npos);

  // The small button brings the window back with the same counts and package, over the main
  // window where it is now.
  done->close();
  window->move(window->x() + 40, window->y());
  testing::settle();
  QTest::mouseClick(panel()->completionButton(), Qt::LeftButton);
  EXPECT_TRUE(done->isVisible());
  EXPECT_TRUE(centredOnWindow());
  EXPECT_EQ(done->successLabel()->text(), QStringLiteral("成功下载： 2"));
  EXPECT_EQ(done->pathLabel()->text(), QStringLiteral("数据包：") + pathToQt(package));
}

// The picture host fails for one item and the category search finds nothing for another: neither
// is counted as copied, no picture file is left empty, and the completion window, the status bar
// and the log's last lines name both with their reasons.
TEST_F(GenerationWindowTest, ItemsWhoseRowsCouldNotBeImportedAreNamedNotCopied) {
  window->settingsPage()->loginPromptShown()->setChecked(true);
  market.setFault("/img/ibank/fixture/tee-", demo::Fault::failing());
  queue({"520000000001", "520000000011", "520000000004"});
  const auto package = home.path() / "faults.csv";
  window->savePathBox()->setText(pathToQt(package));
  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] {
    return generation->completionWindow() && generation->completionWindow()->isVisible();
  }));
  CompletionWindow* done = generation->completionWindow();
  EXPECT_EQ(done->successLabel()->text(), QStringLiteral("成功下载： 1"));
  EXPECT_EQ(done->failureLabel()->text(), QStringLiteral("下载失败： 2"));
  EXPECT_TRUE(done->failedItemsView()->isVisible());
  EXPECT_EQ(done->failedItemsView()->toPlainText(),
            QStringLiteral("第 1 个 宝贝520000000001（ID 520000000001）：主图一张也没有存下（共 5 张）\n"
                           "第 2 个 宝贝520000000011（ID 520000000011）：类目查询没有找到淘宝类目"));
  ASSERT_TRUE(pumpUntil([&] { return panel()->generateButton()->isEnabled(); }));
  testing::settle();
  EXPECT_TRUE(status().contains(QStringLiteral("成功 1 · 失败 2"))) << status().toStdString();
  const QString log = window->logBox()->toPlainText();
  EXPECT_TRUE(log.contains(QStringLiteral("没有放进数据包的宝贝 2 个"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("第：2/3 个宝贝 类目查询没有找到淘宝类目"))) << log.toStdString();
  EXPECT_EQ(items.rowCount(), 2);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path() / "faults")) {
    if (entry.is_regular_file()) {
      EXPECT_GT(entry.file_size(), 0u) << entry.path();
    }
  }

  // A run without failures shows no list.
  items.clearRows();
  market.clearFaults();
  queue({"520000000004"});
  window->savePathBox()->setText(pathToQt(home.path() / "whole.csv"));
  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return done->successLabel()->text() == QStringLiteral("成功下载： 1") &&
                                     done->failureLabel()->text() == QStringLiteral("下载失败： 0"); }));
  EXPECT_FALSE(done->failedItemsView()->isVisible());
}

TEST_F(GenerationWindowTest, RefusedRunsAndFailedWritesSayWhyInAMessage) {
  window->settingsPage()->loginPromptShown()->setChecked(true);
  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_EQ(dialogs.notices[0].text,
            "请先粘贴待采集的宝贝链接在地址栏，并点添加到列表后，再点生成数据包！");
  EXPECT_EQ(dialogs.notices[0].title, "提示");

  for (int i = 0; i < 1001; ++i) items.appendRow("宝贝", "", "", std::to_string(520000000001 + i));
  window->savePathBox()->setText(pathToQt(home.path() / "many.csv"));
  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.notices.size(), 2u);
  EXPECT_EQ(dialogs.notices[1].text, "每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！");
  EXPECT_TRUE(panel()->generateButton()->isEnabled());

  // A folder holds the package's name: the list stays and the message names the file.
  items.clearRows();
  queue({"520000000004"});
  const auto taken = home.path() / "taken.csv";
  std::filesystem::create_directories(taken / "inside");
  window->savePathBox()->setText(pathToQt(taken));
  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return dialogs.notices.size() == 3u; }));
  EXPECT_EQ(dialogs.notices[2].text.rfind("数据包没有写成：\r\n" + taken.string() + "\r\n", 0), 0u)
      << dialogs.notices[2].text;
  EXPECT_EQ(items.rowCount(), 1);
  EXPECT_EQ(generation->completionWindow(), nullptr);
}

TEST_F(GenerationWindowTest, ControlsWhileRunningPausedAndStopped) {
  window->settingsPage()->loginPromptShown()->setChecked(true);
  market.setFault("/offer/", demo::Fault::hanging());
  queue(market.fixtureItemIds());
  const auto package = home.path() / "held.csv";
  window->savePathBox()->setText(pathToQt(package));

  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  EXPECT_FALSE(panel()->generateButton()->isEnabled());
  EXPECT_TRUE(panel()->pauseButton()->isEnabled());
  EXPECT_TRUE(panel()->stopButton()->isEnabled());
  for (QWidget* control : std::initializer_list<QWidget*>{
           window->addToListButton(), panel()->importButton(), window->changePathButton(),
           panel()->listView(), panel()->deleteButton(), panel()->clearButton()}) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }

  QTest::mouseClick(panel()->pauseButton(), Qt::LeftButton);
  EXPECT_EQ(panel()->pauseButton()->text(), QStringLiteral("继续"));
  EXPECT_TRUE(panel()->stopButton()->isEnabled());

  QTest::mouseClick(panel()->stopButton(), Qt::LeftButton);
  EXPECT_TRUE(panel()->generateButton()->isEnabled());
  EXPECT_FALSE(panel()->pauseButton()->isEnabled());
  EXPECT_FALSE(panel()->stopButton()->isEnabled());
  EXPECT_EQ(panel()->pauseButton()->text(), QStringLiteral("继续"));

  // Once the stopped workers have left, the log says so and every control is back as it was
  // before the run, the list editable again; the path the user chose stays in the box.
  ASSERT_TRUE(pumpUntil([&] { return window->addToListButton()->isEnabled(); }));
  for (QWidget* control : std::initializer_list<QWidget*>{
           window->addToListButton(), panel()->importButton(), window->changePathButton(),
           panel()->listView(), panel()->deleteButton(), panel()->clearButton(),
           panel()->generateButton()}) {
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_FALSE(panel()->pauseButton()->isEnabled());
  EXPECT_FALSE(panel()->stopButton()->isEnabled());
  EXPECT_EQ(window->savePathBox()->text(), pathToQt(package));
  EXPECT_EQ(items.rowCount(), static_cast<int>(market.fixtureItemIds().size()));
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "held"));
  EXPECT_EQ(generation->completionWindow(), nullptr);

  // A default name the run chose goes back to the hint: no such package was written.
  const EnvironmentOverride desktop("KESTRUNE_DESKTOP", home.path() / "user" / "Desktop");
  window->savePathBox()->setText(MainWindow::savePathHint());
  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  EXPECT_NE(window->savePathBox()->text(), MainWindow::savePathHint());
  QTest::mouseClick(panel()->stopButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return window->addToListButton()->isEnabled(); }));
  EXPECT_EQ(window->savePathBox()->text(), MainWindow::savePathHint());
}

// The rows packaged before "停止" are in no package: a later "删除" must not take them for done.
TEST_F(GenerationWindowTest, NoRowIsLeftSelectedAfterAStop) {
  window->settingsPage()->loginPromptShown()->setChecked(true);
  const std::vector<std::string> ids = market.fixtureItemIds();
  market.setFault("/offer/" + ids.back(), demo::Fault::hanging());
  queue(ids);
  window->savePathBox()->setText(pathToQt(home.path() / "held.csv"));

  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return !items.selectedRows().empty(); }));
  QTest::mouseClick(panel()->stopButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return window->addToListButton()->isEnabled(); }));
  testing::settle();
  EXPECT_TRUE(items.selectedRows().empty());
  EXPECT_TRUE(panel()->listView()->selectionModel()->selectedRows().empty());
  QTest::mouseClick(panel()->deleteButton(), Qt::LeftButton);
  EXPECT_EQ(items.rowCount(), static_cast<int>(ids.size()));
}

TEST(TimeLeftTextTest, HoursMinutesOrSeconds) {
  const std::pair<std::int64_t, QString> cases[] = {
      {1, QStringLiteral("约剩 1 秒")},
      {59, QStringLiteral("约剩 59 秒")},
      {60, QStringLiteral("约剩 1 分 0 秒")},
      {250, QStringLiteral("约剩 4 分 10 秒")},
      {3599, QStringLiteral("约剩 59 分 59 秒")},
      {3600, QStringLiteral("约剩 1 小时 0 分")},
      {90061, QStringLiteral("约剩 25 小时 1 分")},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(timeLeftText(seconds), text) << seconds;
}

// Each kind of finding is counted on its own line part, named in words, in the order the checks
// run; a code without a name shows as it is. Items copied with only some SKUs have a line apart.
TEST(CompletionWindowTest, CountsItemsByKindOfFindingAndThoseWithSkusLeftOutApart) {
  testing::testApplication();
  const std::pair<std::map<std::string, int>, QString> cases[] = {
      {{}, QString()},
      {{{"title-too-long", 3}}, QStringLiteral("标题过长 3 个宝贝")},
      {{{"pictures-too-many", 1}, {"title-too-long", 3}}, QStringLiteral("标题过长 3 个宝贝，主图过多 1 个宝贝")},
      {{{"description-picture-missing", 2}, {"price-outside-skus", 1}, {"category-missing", 4}},
       QStringLiteral("没有类目 4 个宝贝，价格超出 SKU 价格范围 1 个宝贝，描述缺图片 2 个宝贝")},
      {{{"a-new-check", 1}, {"row-unreadable", 2}}, QStringLiteral("数据包的行读不回来 2 个宝贝，a-new-check 1 个宝贝")},
  };
  for (const auto& [itemsByCode, text] : cases) EXPECT_EQ(findingKindsText(itemsByCode), text) << text.toStdString();

  CompletionWindow done;
  FindingCounts findings;
  findings.itemsByCode = {{"title-too-long", 3}, {"pictures-too-many", 1}, {"description-picture-missing", 2},
                          {"picture-file-missing", 1}, {"sku-duplicate", 1}};
  findings.itemsWithFindings = 5;
  findings.itemsWithSkusLeftOut = 2;
  done.setFindings(findings);
  done.showCounts(10, 9, 1, QStringLiteral("/tmp/shop.csv"));
  EXPECT_TRUE(done.importProblemsLabel()->isVisible());
  EXPECT_EQ(done.importProblemsLabel()->text(),
            QStringLiteral("导入问题：标题过长 3 个宝贝，主图过多 1 个宝贝，缺图片文件 1 个宝贝，SKU 重复 1 个宝贝，"
                           "描述缺图片 2 个宝贝"));
  EXPECT_TRUE(done.partialSkusLabel()->isVisible());
  EXPECT_EQ(done.partialSkusLabel()->text(), QStringLiteral("只复制了部分规格： 2 个宝贝"));
  // A line of many kinds wraps within the window, which grows to show all of it.
  EXPECT_LE(done.importProblemsLabel()->minimumSizeHint().width(), done.width());
  EXPECT_GE(done.height(), done.layout()->totalMinimumHeightForWidth(done.width()));

  done.setFindings({});
  done.showCounts(10, 10, 0, QStringLiteral("/tmp/shop.csv"));
  EXPECT_FALSE(done.importProblemsLabel()->isVisible());
  EXPECT_FALSE(done.partialSkusLabel()->isVisible());
}

TEST_F(GenerationWindowTest, TheStatusBarFollowsTheRunUntilItEnds) {
  window->settingsPage()->loginPromptShown()->setChecked(true);
  market.setFault("/offer/520000000004", demo::Fault::hanging());
  copyWhatMatches();
  queue({"520000000001", "520000000010", "520000000004"});
  window->savePathBox()->setText(pathToQt(home.path() / "progress.csv"));
  EXPECT_EQ(status(), QString());

  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  EXPECT_EQ(status(), QStringLiteral("第 0/3 个 · 成功 0 · 失败 0"));
  // Two items end (one copied, one gone from the shop); the third hangs. The time left shows
  // once an item is done.
  ASSERT_TRUE(pumpUntil([&] { return status().startsWith(QStringLiteral("第 2/3 个")); }))
      << status().toStdString();
  EXPECT_TRUE(status().startsWith(QStringLiteral("第 2/3 个 · 成功 1 · 失败 1 · 1 个宝贝只复制了部分规格 · 约剩 ")))
      << status().toStdString();
  EXPECT_TRUE(status().endsWith(QStringLiteral(" 秒"))) << status().toStdString();

  QTest::mouseClick(panel()->pauseButton(), Qt::LeftButton);
  EXPECT_EQ(status(), QStringLiteral("已暂停 · 第 2/3 个 · 成功 1 · 失败 1 · 1 个宝贝只复制了部分规格"));
  testing::settle();
  EXPECT_EQ(status(), QStringLiteral("已暂停 · 第 2/3 个 · 成功 1 · 失败 1 · 1 个宝贝只复制了部分规格"));

  QTest::mouseClick(panel()->stopButton(), Qt::LeftButton);
  EXPECT_EQ(status(), QString());
  // The two items done are kept for the next run, and the status bar says how to go on.
  ASSERT_TRUE(pumpUntil([&] { return window->addToListButton()->isEnabled(); }));
  EXPECT_EQ(status(), QStringLiteral(
                          "已停止 · 已完成 2/3 个宝贝已记下，再点“生成数据包”并选“继续”即可接着生成"));
}

// A stopped run is continued through the window's question, answered on the real message box:
// the items it finished are not fetched again and the package counts them as an uninterrupted
// run would.
TEST_F(GenerationWindowTest, AStoppedRunGoesOnThroughTheQuestion) {
  window->settingsPage()->loginPromptShown()->setChecked(true);
  copyWhatMatches();
  market.setFault("/offer/520000000004", demo::Fault::hanging());
  queue({"520000000001", "520000000010", "520000000004"});
  const auto package = home.path() / "resume.csv";
  window->savePathBox()->setText(pathToQt(package));
  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return status().startsWith(QStringLiteral("第 2/3 个")); }))
      << status().toStdString();
  QTest::mouseClick(panel()->stopButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return window->addToListButton()->isEnabled(); }));
  ASSERT_FALSE(std::filesystem::exists(package));

  market.clearFaults();
  market.clearRequests();
  WidgetDialogs realDialogs(window.get());
  window->setDialogs(&realDialogs);
  QString question;
  QStringList buttons;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    question = box->text();
    QAbstractButton* goOn = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      buttons << button->text();
      if (button->text() == QStringLiteral("继续")) goOn = button;
    }
    ASSERT_NE(goOn, nullptr);
    goOn->click();
  });
  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  window->setDialogs(&dialogs);
  EXPECT_EQ(question, QStringLiteral("上次的生成没有完成（已完成 2/3 个宝贝），是否接着生成？"));
  buttons.sort();
  QStringList expectedButtons{QStringLiteral("继续"), QStringLiteral("重新开始"), QStringLiteral("取消")};
  expectedButtons.sort();
  EXPECT_EQ(buttons, expectedButtons);

  ASSERT_TRUE(pumpUntil([&] {
    return generation->completionWindow() && generation->completionWindow()->isVisible();
  }));
  CompletionWindow* done = generation->completionWindow();
  EXPECT_EQ(done->totalLabel()->text(), QStringLiteral("下载总数： 3"));
  EXPECT_EQ(done->successLabel()->text(), QStringLiteral("成功下载： 2"));
  EXPECT_EQ(done->failureLabel()->text(), QStringLiteral("下载失败： 1"));
  // The T-shirt, taken from the journal, still counts as copied with only some of its SKUs.
  EXPECT_TRUE(done->partialSkusLabel()->isVisibleTo(done));
  EXPECT_EQ(done->partialSkusLabel()->text(), QStringLiteral("只复制了部分规格： 1 个宝贝"));
  EXPECT_TRUE(std::filesystem::exists(package));
  EXPECT_FALSE(std::filesystem::exists(package.string() + ".journal"));
  EXPECT_TRUE(market.requestsTo("/offer/520000000001").empty());
  EXPECT_TRUE(market.requestsTo("/offer/520000000010").empty());
  EXPECT_FALSE(market.requestsTo("/offer/520000000004").empty());
  EXPECT_TRUE(window->logBox()->toPlainText().contains(
      QStringLiteral("接着上次的生成：2/3 个宝贝取自上次的运行记录，不再下载")));
  // The item that failed before is still the one left in the list.
  ASSERT_TRUE(pumpUntil([&] { return panel()->generateButton()->isEnabled(); }));
  ASSERT_EQ(items.rowCount(), 1);
  EXPECT_EQ(items.rowText(0, IdColumn), "520000000010");
}

// A run that did not finish is offered at the next start, whatever package it was making; "继续"
// goes on with it at once (no second question), and the time left counts only what this run
// does, not the items taken as done from the earlier one.
TEST_F(GenerationWindowTest, TheNextStartOffersTheUnfinishedRun) {
  // The default package folder is looked into as well: one of the test's own.
  const EnvironmentOverride desktop("KESTRUNE_DESKTOP", home.path() / "user" / "Desktop");
  window->settingsPage()->loginPromptShown()->setChecked(true);
  copyWhatMatches();
  market.setFault("/offer/520000000004", demo::Fault::hanging());
  queue({"520000000001", "520000000010", "520000000004"});
  const auto package = home.path() / "chosen" / "resume.csv";
  std::filesystem::create_directories(package.parent_path());
  window->savePathBox()->setText(pathToQt(package));
  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return status().startsWith(QStringLiteral("第 2/3 个")); })) << status().toStdString();
  // The program ends without a word to the run (as a kill ends it): its journal stays.
  generation.reset();
  window.reset();
  testing::settle();
  ASSERT_TRUE(std::filesystem::exists(package.string() + ".journal"));

  // The next start: the same list (kept in the home), a new window and nothing chosen in it.
  window = std::make_unique<MainWindow>(ShellContext{items, settings, home.path(), Endpoints{}});
  window->setDialogs(&dialogs);
  window->show();
  window->settingsPage()->loginPromptShown()->setChecked(true);
  copyWhatMatches();
  generation = std::make_unique<WindowGeneration>(*window, settings, home.path());
  ASSERT_EQ(window->savePathBox()->text(), MainWindow::savePathHint());

  // "以后再说" starts nothing and leaves the journal for later.
  dialogs.choice = 1;
  generation->offerUnfinishedRun();
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_EQ(dialogs.notices[0].text, "上次的生成没有完成（已完成 2/3 个宝贝），是否接着生成？");
  EXPECT_EQ(generation->controller().state(), RunState::Idle);

  market.clearRequests();
  dialogs.choice = 0;
  generation->offerUnfinishedRun();
  ASSERT_EQ(dialogs.notices.size(), 2u);  // asked once, not again when the run starts
  EXPECT_EQ(generation->controller().state(), RunState::Running);
  EXPECT_EQ(window->savePathBox()->text(), pathToQt(package));
  // The last item still hangs: this run has done nothing yet, so no time left is guessed from
  // the two items the journal gave. The T-shirt among them lost sale values, as it did before.
  testing::settle();
  EXPECT_EQ(status(), QStringLiteral("第 2/3 个 · 成功 1 · 失败 1 · 2 个取自上次的生成 · 1 个宝贝只复制了部分规格"))
      << status().toStdString();
  EXPECT_TRUE(market.requestsTo("/offer/520000000001").empty());

  market.clearFaults();
  QTest::mouseClick(panel()->stopButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return window->addToListButton()->isEnabled(); }));
  QTest::mouseClick(panel()->generateButton(), Qt::LeftButton);  // "继续" again, through the question
  ASSERT_TRUE(pumpUntil([&] { return generation->completionWindow() && generation->completionWindow()->isVisible(); }));
  EXPECT_TRUE(std::filesystem::exists(package));
  // Nothing is left to offer.
  ASSERT_TRUE(pumpUntil([&] { return panel()->generateButton()->isEnabled(); }));
  const std::size_t asked = dialogs.notices.size();
  generation->offerUnfinishedRun();
  EXPECT_EQ(dialogs.notices.size(), asked);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// A worker meets the security check in front of a detail page: the window asks, on its own
// thread, whether to pass it in the visible browser, and opens it on that page when the user
// agrees; a stop of the run ends the worker's wait even when the window never answers.
TEST_F(GenerationWindowTest, TheSecurityCheckOfADetailPageIsOfferedInTheVisibleBrowser) {
  std::vector<std::string> opened;
  generation->setSecurityCheckOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  const auto askFromWorker = [&](std::stop_token stop) {
    std::atomic<int> answer{-1};
    std::jthread worker([&] { answer = generation->detailPageSecurityCheckMet("https://h/offer/1.html", stop) ? 1 : 0; });
    EXPECT_TRUE(testing::settleUntil([&] { return answer != -1; }));
    worker.join();
    return answer.load();
  };

  dialogs.answer = true;
  EXPECT_EQ(askFromWorker({}), 1);
  EXPECT_EQ(opened, std::vector<std::string>{"https://h/offer/1.html"});
  ASSERT_FALSE(dialogs.notices.empty());
  EXPECT_NE(dialogs.notices.back().text.find("安全验证"), std::string::npos);

  dialogs.answer = false;
  EXPECT_EQ(askFromWorker({}), 0);
  EXPECT_EQ(opened.size(), 1u);

  // Nobody answers: the window's events do not run, the run stops.
  std::stop_source stopping;
  std::atomic<bool> returned{false};
  std::jthread worker([&] {
    generation->detailPageSecurityCheckMet("https://h/offer/2.html", stopping.get_token());
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(returned);
  stopping.request_stop();
  worker.join();
  EXPECT_TRUE(returned);
  testing::settle();  // the question still comes, and goes unanswered into nothing
}

}  // namespace
}  // namespace kestrune
