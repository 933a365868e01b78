#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>

#include "app/address_box.h"
#include "app/item_list_panel.h"
#include "app/log_box.h"
#include "app/page_toolbar.h"
#include "app/settings_page.h"
#include "app/shell_windows.h"
#include "app/start_up.h"
#include "app/widget_dialogs.h"
#include "shell_fixture.h"
#include "base/platform_environment.h"
#include "base/program_home.h"
#include "base/utf8_path.h"
#include "package/package_location.h"

namespace kestrune {
namespace {

using testing::ShellTest;

class MainWindowTest : public ShellTest {
 protected:
  void clickToolbar(int n) {
    PageToolbar* toolbar = window->pageToolbar();
    if (!toolbar->hasButtons()) toolbar->buildButtons();
    QTest::mouseClick(toolbar, Qt::LeftButton, {}, toolbar->buttonRect(n).center());
  }
  void leaveAddressBox() {
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(window->addressBox(), &focusOut);
  }
  // Answers the next modal window (the exit question) by clicking one of its buttons.
  void answerExitQuestion(bool confirm) {
    QTimer::singleShot(0, [confirm] {
      auto* question = qobject_cast<ExitConfirmWindow*>(QApplication::activeModalWidget());
      ASSERT_NE(question, nullptr);
      EXPECT_EQ(question->windowTitle(), QStringLiteral("退出程序？"));
      QTest::mouseClick(confirm ? question->confirmButton() : question->cancelButton(), Qt::LeftButton);
    });
  }
};

TEST_F(MainWindowTest, ToolbarButtonsSwitchPagesBannerAndIntakeMode) {
  struct Step {
    const char* typed;  // put into the address box before the click, when not null
    int button;
    int page;
    BannerPicture banner;
    const char* bannerText;
    const char* label;
    const char* mode;
    const char* box;
  };
  const char* single = "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个";
  const char* list = "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集";
  const char* shop = "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集";
  const Step steps[] = {
      {"http://typed/1", 1, 0, BannerPicture::Start, "", "商品地址：", "", "http://typed/1"},
      {nullptr, 2, 1, BannerPicture::SingleItem, single, "宝贝地址：", "单品", "请输入宝贝地址"},
      {"http://typed/2", 2, 1, BannerPicture::SingleItem, single, "宝贝地址：", "单品", "http://typed/2"},
      {nullptr, 3, 1, BannerPicture::Category, list, "列表地址：", "列表", "请输入列表地址"},
      {"http://typed/3", 4, 1, BannerPicture::Shop, shop, "店铺地址：", "店铺", "请输入店铺地址"},
      {"http://typed/4", 5, 2, BannerPicture::Settings, "可以对采集的一些信息进行设置", "店铺地址：", "店铺",
       "http://typed/4"},
      {nullptr, 6, 3, BannerPicture::Help, "", "店铺地址：", "店铺", "http://typed/4"},
      {nullptr, 2, 1, BannerPicture::SingleItem, single, "宝贝地址：", "单品", "请输入宝贝地址"},
  };
  EXPECT_EQ(window->intakeMode(), QString());
  EXPECT_EQ(window->addressBox()->text(), QStringLiteral("请输入宝贝地址"));
  for (const auto& step : steps) {
    SCOPED_TRACE(window->pageToolbar()->caption(step.button).toStdString());
    if (step.typed) window->addressBox()->setText(QString::fromUtf8(step.typed));
    clickToolbar(step.button);
    EXPECT_EQ(window->pages()->currentIndex(), step.page);
    EXPECT_EQ(window->bannerPicture(), step.banner);
    EXPECT_EQ(window->bannerText()->text(), QString::fromUtf8(step.bannerText));
    EXPECT_EQ(window->addressLabel()->text(), QString::fromUtf8(step.label));
    EXPECT_EQ(window->intakeMode(), QString::fromUtf8(step.mode));
    EXPECT_EQ(window->addressBox()->text(), QString::fromUtf8(step.box));
  }
  const char* tabs[] = {"开始", "采集", "配置", "帮助"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(window->pages()->tabText(i), QString::fromUtf8(tabs[i]));
}

TEST_F(MainWindowTest, ExitButtonAsksAndOnlyConfirmEnds) {
  int exits = 0;
  QObject::connect(window.get(), &MainWindow::exitConfirmed, [&exits] { ++exits; });
  window->selectPage(3);
  answerExitQuestion(false);
  clickToolbar(7);
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(window->pages()->currentIndex(), 1);  // "退出系统" leaves the page as it was
  EXPECT_EQ(window->intakeMode(), QStringLiteral("列表"));
  answerExitQuestion(true);
  clickToolbar(7);
  EXPECT_EQ(exits, 1);
}

TEST_F(MainWindowTest, ConfirmedExitEndsTheProgramWithOneQuestion) {
  endProgramOnConfirmedExit(*window);
  window->createTrayIcon();
  window->show();
  for (bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "with a notification area" : "without one");
    window->assumeTrayAvailable(tray);
    int questions = 0;
    // Every question that shows is counted and confirmed; the first confirm must end the loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&questions] {
      if (auto* question = qobject_cast<ExitConfirmWindow*>(QApplication::activeModalWidget())) {
        ++questions;
        QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
      }
    });
    answer.start(10);
    QTimer::singleShot(0, [this, tray] {
      if (tray) {
        window->close();  // hidden into the notification area, then "退出程序" from its menu
        window->trayMenu()->actions()[0]->trigger();
      } else {
        clickToolbar(7);
      }
    });
    // A watchdog of this pass only: a stray one would end the event loops of later tests.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(questions, 1);
    window->show();
  }
}

TEST_F(MainWindowTest, TheExitQuestionWarnsOfWorkUnderWay) {
  struct Case {
    RunState run;
    bool reading;
    const char* question;
  };
  const Case cases[] = {
      {RunState::Idle, false, "你是否确定退出程序！"},
      {RunState::Running, false, "正在生成数据包，退出将不会生成数据包，是否确定退出？"},
      {RunState::Idle, true, "正在读取宝贝列表，退出后其余的宝贝不会添加到列表，是否确定退出？"},
      {RunState::Stopped, false, "你是否确定退出程序！"},
  };
  for (const Case& c : cases) {
    window->setRunControls(c.run);
    window->setReadingListing(c.reading);
    QString shown;
    QTimer::singleShot(0, [&shown] {
      auto* question = qobject_cast<ExitConfirmWindow*>(QApplication::activeModalWidget());
      ASSERT_NE(question, nullptr);
      shown = question->questionLabel()->text();
      QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    });
    clickToolbar(7);
    EXPECT_EQ(shown, QString::fromUtf8(c.question));
  }
}

TEST_F(MainWindowTest, AddressBoxHints) {
  AddressBox* box = window->addressBox();
  // Before any mode: a click empties the start hint, and leaving the empty box keeps it empty.
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(box->text(), QString());
  leaveAddressBox();
  EXPECT_EQ(box->text(), QString());

  window->selectPage(4);
  ASSERT_EQ(box->text(), QStringLiteral("请输入店铺地址"));
  QTest::mousePress(box, Qt::LeftButton);
  EXPECT_EQ(box->text(), QString());
  QTest::mouseRelease(box, Qt::LeftButton);
  leaveAddressBox();
  EXPECT_EQ(box->text(), QStringLiteral("请输入店铺地址"));

  window->selectPage(2);
  QTest::mouseClick(box, Qt::LeftButton);
  leaveAddressBox();
  EXPECT_EQ(box->text(), QStringLiteral("请输入宝贝地址"));

  // An address is kept and wholly selected, so a paste replaces it.
  box->setText(QStringLiteral("https://detail.example/offer/1.html"));
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, box->height() / 2));
  EXPECT_EQ(box->text(), QStringLiteral("https://detail.example/offer/1.html"));
  EXPECT_EQ(box->selectedText(), box->text());
  // A right click neither empties a hint nor selects.
  box->setText(QStringLiteral("请输入宝贝地址"));
  box->deselect();
  QTest::mouseClick(box, Qt::RightButton);
  EXPECT_EQ(box->text(), QStringLiteral("请输入宝贝地址"));
}

TEST_F(MainWindowTest, CloseBoxHidesAndTrayBringsTheWindowBack) {
  window->createTrayIcon();
  window->show();
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->trayIcon()->toolTip(), QStringLiteral("KestruneTrellisor V2.18"));
  ASSERT_EQ(window->trayMenu()->actions().size(), 1);
  EXPECT_EQ(window->trayMenu()->title(), QStringLiteral("系统菜单"));
  EXPECT_EQ(window->trayMenu()->actions()[0]->text(), QStringLiteral("退出程序"));

  EXPECT_EQ(window->trayNoticesShown(), 0);
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->trayNoticesShown(), 1);  // "still running", and how to end it
  emit window->trayIcon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(window->isVisible());
  window->showMinimized();
  window->hide();
  emit window->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());
  window->close();  // once per start
  EXPECT_EQ(window->trayNoticesShown(), 1);
  window->restoreFromTray();

  int exits = 0;
  QObject::connect(window.get(), &MainWindow::exitConfirmed, [&exits] { ++exits; });
  answerExitQuestion(true);
  window->trayMenu()->actions()[0]->trigger();
  EXPECT_EQ(exits, 1);
}

TEST_F(MainWindowTest, WithoutNotificationAreaTheCloseBoxAsksToExit) {
  window->assumeTrayAvailable(false);
  window->createTrayIcon();
  window->show();
  int exits = 0;
  QObject::connect(window.get(), &MainWindow::exitConfirmed, [&exits] { ++exits; });
  answerExitQuestion(false);
  window->close();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(exits, 0);
}

TEST_F(MainWindowTest, RunStatesEnableTheirControls) {
  ItemListPanel* panel = window->listPanel();
  QWidget* generate = panel->generateButton();
  QWidget* pause = panel->pauseButton();
  QWidget* stop = panel->stopButton();
  QWidget* others[] = {window->addToListButton(), panel->importButton(),  window->changePathButton(),
                       panel->listView(),         panel->deleteButton(), panel->clearButton()};
  struct Case {
    RunState state;
    bool generate, pauseAndStop, others;
  };
  for (auto c : {Case{RunState::Running, false, true, false}, Case{RunState::Stopped, true, false, false},
                 Case{RunState::Idle, true, false, true}}) {
    SCOPED_TRACE(static_cast<int>(c.state));
    window->setRunControls(c.state);
    EXPECT_EQ(generate->isEnabled(), c.generate);
    EXPECT_EQ(pause->isEnabled(), c.pauseAndStop);
    EXPECT_EQ(stop->isEnabled(), c.pauseAndStop);
    for (QWidget* control : others) EXPECT_EQ(control->isEnabled(), c.others) << control->objectName().toStdString();
    EXPECT_TRUE(panel->exportButton()->isEnabled());
  }
}

TEST_F(MainWindowTest, ChangeDerivesThePackageLocation) {
  const std::filesystem::path folder = home.path() / "out";
  const std::filesystem::path dotted = home.path() / "my.data";
  dialogs.files = {folder / "pack", dotted / "pack", std::nullopt};
  auto sep = std::string(1, PathSeparator);

  QTest::mouseClick(window->changePathButton(), Qt::LeftButton);
  EXPECT_EQ(dialogs.filters.back(), "逗号分隔符文件(*.csv)");
  // The first choice opens in the default package folder, the next in the folder chosen.
  EXPECT_EQ(dialogs.startFolders.back(), desktopFolder() / u8"Kestrune生成数据包");
  EXPECT_EQ(window->savePathBox()->text().toStdString(), (folder / "pack.csv").string());
  EXPECT_EQ(window->packageLocation().outputFolder, folder.string() + sep);
  EXPECT_EQ(window->packageLocation().packageBaseName, "pack");
  EXPECT_EQ(settings.current().savePath, (folder / "pack.csv").string());
  EXPECT_TRUE(dialogs.notices.empty());

  QTest::mouseClick(window->changePathButton(), Qt::LeftButton);
  EXPECT_EQ(pathText(dialogs.startFolders.back()), folder.string() + sep);
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_EQ(dialogs.notices[0].text, "请检查文件名是否正确！");
  EXPECT_EQ(dialogs.notices[0].title, "提示");
  EXPECT_EQ(window->savePathBox()->text(), QString());
  EXPECT_EQ(settings.current().outputFolder, dotted.string() + sep);
  EXPECT_EQ(settings.current().packageBaseName, "");

  window->savePathBox()->setText(MainWindow::savePathHint());
  QTest::mouseClick(window->changePathButton(), Qt::LeftButton);  // cancelled
  EXPECT_EQ(window->savePathBox()->text(), MainWindow::savePathHint());
  EXPECT_EQ(settings.current().outputFolder, dotted.string() + sep);
}

TEST_F(MainWindowTest, CommandButtonsAnnounceThemselves) {
  std::vector<std::string> heard;
  auto listen = [&](auto signal, const char* name) {
    QObject::connect(window.get(), signal, [&heard, name] { heard.push_back(name); });
  };
  listen(&MainWindow::addToListRequested, "add");
  listen(&MainWindow::loginRequested, "login");
  listen(&MainWindow::generateRequested, "generate");
  listen(&MainWindow::importListRequested, "import");
  listen(&MainWindow::exportListRequested, "export");
  listen(&MainWindow::completionWindowRequested, "completion");
  QTest::mouseClick(window->addToListButton(), Qt::LeftButton);
  QTest::mouseClick(window->loginButton(), Qt::LeftButton);
  QTest::mouseClick(window->listPanel()->generateButton(), Qt::LeftButton);
  QTest::mouseClick(window->listPanel()->importButton(), Qt::LeftButton);
  QTest::mouseClick(window->listPanel()->exportButton(), Qt::LeftButton);
  QTest::mouseClick(window->listPanel()->completionButton(), Qt::LeftButton);
  EXPECT_EQ(heard, (std::vector<std::string>{"add", "login", "generate", "import", "export", "completion"}));

  QTest::mouseClick(window->listPanel()->sampleShopButton(), Qt::LeftButton);
  EXPECT_TRUE(window->addressBox()->text().startsWith(QStringLiteral("https://")));
}

TEST_F(MainWindowTest, StartUpShowsTheStartPageWithLoadedSettings) {
  std::filesystem::create_directories(optionsFolder(home.path()));
  {
    auto profile = ProfileFile::fromText("[SAVE]\r\ntype=4\r\n");
    ASSERT_FALSE(profile.save(settingsFile(home.path())));
  }
  window->selectPage(5);
  startUp(testing::testApplication(), *window, StartUpOptions{0, false});
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->pages()->currentIndex(), 0);
  EXPECT_TRUE(window->pageToolbar()->hasButtons());
  EXPECT_NE(window->trayIcon(), nullptr);
  EXPECT_EQ(settings.outputKind(), OutputKind::BusinessAssistant);
  EXPECT_TRUE(window->settingsPage()->businessAssistantButton()->isChecked());
  EXPECT_EQ(window->listPanel()->countLabel()->text(), QStringLiteral("0"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("KestruneTrellisor V2.18"));
  EXPECT_EQ(window->size(), QSize(MainWindow::ClientWidth, MainWindow::ClientHeight));
}

// The window starts at its old size and can be made larger, never smaller; the list and the log
// take the room, the buttons keep to the right edge.
TEST_F(MainWindowTest, TheListAndTheLogGrowWithTheWindow) {
  window->selectPage(2);
  EXPECT_EQ(window->minimumSize(), QSize(MainWindow::ClientWidth, MainWindow::ClientHeight));
  QWidget* list = window->listPanel()->listView();
  const QSize listBefore = list->size();
  const QSize logBefore = window->logBox()->size();
  const int rightGap = window->width() - window->addToListButton()->mapTo(window.get(), QPoint()).x();

  window->resize(MainWindow::ClientWidth + 300, MainWindow::ClientHeight + 150);
  testing::settle();
  EXPECT_EQ(list->width(), listBefore.width() + 300);
  EXPECT_EQ(list->height(), listBefore.height() + 100);
  EXPECT_EQ(window->logBox()->width(), logBefore.width() + 300);
  EXPECT_EQ(window->logBox()->height(), logBefore.height() + 50);
  EXPECT_EQ(window->width() - window->addToListButton()->mapTo(window.get(), QPoint()).x(), rightGap);
  EXPECT_EQ(window->addressBox()->width(), 448 + 300);
  // The buttons beside the list stay clickable at their new place.
  items.appendRow("甲", "1", "https://detail.example/1", "1");
  testing::settle();
  dialogs.answer = false;
  QTest::mouseClick(window->listPanel()->clearButton(), Qt::LeftButton);
  EXPECT_EQ(dialogs.notices.size(), 1u);

  window->resize(100, 100);
  testing::settle();
  EXPECT_EQ(window->size(), QSize(MainWindow::ClientWidth, MainWindow::ClientHeight));
}

TEST_F(MainWindowTest, SizeAndPlaceAreKeptForTheNextStart) {
  // Within the 800 × 600 screen of the test platform, which a restored window is kept on.
  window->resize(MainWindow::ClientWidth + 60, MainWindow::ClientHeight);
  window->move(20, 0);
  testing::settle();
  const QRect placed = window->geometry();
  int exits = 0;
  QObject::connect(window.get(), &MainWindow::exitConfirmed, [&exits] { ++exits; });
  answerExitQuestion(true);
  clickToolbar(7);
  ASSERT_EQ(exits, 1);

  MainWindow next({items, settings, home.path(), Endpoints{}});
  next.show();
  testing::settle();
  EXPECT_EQ(next.size(), placed.size());
  // Only the left edge: the test platform's screen is lower than the window with its frame, and
  // a restored window is moved up to fit.
  EXPECT_EQ(next.geometry().left(), placed.left());
  EXPECT_EQ(next.listPanel()->listView()->width(), window->listPanel()->listView()->width());
}

// The words a new user reads: the buttons named as the toolbar shows them, the sign-in button
// named for what it does.
TEST_F(MainWindowTest, PagesNameTheButtonsAsTheyRead) {
  EXPECT_EQ(window->loginButton()->text(), QStringLiteral("登录"));
  auto* news = window->findChild<QTextBrowser*>(QStringLiteral("newsView"));
  ASSERT_NE(news, nullptr);
  const QString start = news->toPlainText();
  for (const char* named : {"单个采集", "列表采集", "店铺采集", "下载配置", "生成数据包", "登录"}) {
    EXPECT_TRUE(start.contains(QString::fromUtf8(named))) << named;
  }
  for (const char* missing : {"“配置”页", "“采集”页", "“3”"}) {
    EXPECT_FALSE(start.contains(QString::fromUtf8(missing))) << missing;
  }
  auto* help = window->findChild<QTextBrowser*>(QStringLiteral("helpView"));
  ASSERT_NE(help, nullptr);
  EXPECT_FALSE(help->toPlainText().contains(QStringLiteral("“配置”页")));
  EXPECT_FALSE(help->toPlainText().contains(QStringLiteral("“采集”页")));
  // The one version of the project, as the caption gives it.
  EXPECT_TRUE(help->toPlainText().contains(QString::fromUtf8("版本 " KESTRUNE_VERSION)));
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("KestruneTrellisor V" KESTRUNE_VERSION));
  for (int button = 1; button <= 6; ++button) {
    const QString caption = window->pageToolbar()->caption(button);
    if (button >= 2 && button <= 5) {
      EXPECT_TRUE((start + help->toPlainText()).contains(caption)) << caption.toStdString();
    }
  }
}

// A first start opens in the middle of the screen, not in a corner of it.
TEST_F(MainWindowTest, AFirstStartIsCentredOnTheScreen) {
  const QRect area = window->screen()->availableGeometry();
  ASSERT_LE(window->width(), area.width());
  // Placed before it has a frame: off by at most the frame's width.
  const QPoint offset = window->frameGeometry().center() - area.center();
  const int frame = (window->frameGeometry().width() - window->width()) / 2 + 1;
  EXPECT_LE(std::abs(offset.x()), frame) << window->x();
  EXPECT_LE(std::abs(offset.y()), frame + window->frameGeometry().height() - window->height()) << window->y();
}

// The keyboard does what the mouse does: Enter in the address box adds, Enter or Space on a
// focused button presses it.
TEST_F(MainWindowTest, EnterAndSpacePressWhatHasTheFocus) {
  window->selectPage(2);
  int adds = 0;
  QObject::connect(window.get(), &MainWindow::addToListRequested, [&adds] { ++adds; });
  auto* box = window->findChild<QLineEdit*>(QStringLiteral("addressBox"));
  ASSERT_NE(box, nullptr);
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Return);
  QTest::keyClick(box, Qt::Key_Enter);
  EXPECT_EQ(adds, 2);
  // Not while the button is off (a listing is being read, a run goes on).
  window->addToListButton()->setEnabled(false);
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(adds, 2);
  window->addToListButton()->setEnabled(true);

  for (const char* name : {"addToListButton", "generateButton", "importListButton", "completionWindowButton",
                           "sampleShopButton", "changePathButton"}) {
    auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
      int presses = 0;
      const auto connection = QObject::connect(button, &QPushButton::clicked, [&presses] { ++presses; });
      button->setFocus();
      QTest::keyClick(button, key);
      QObject::disconnect(connection);
      EXPECT_EQ(presses, 1) << name << " key " << key;
    }
  }
}

// Every button says what it does in words, and at the window's smallest every one of them lies
// wholly inside what holds it, the narrow ones beside the list included.
TEST_F(MainWindowTest, EveryButtonHasWordsAndShowsWhole) {
  window->selectPage(2);
  window->resize(MainWindow::ClientWidth, MainWindow::ClientHeight);
  testing::settle();
  for (QPushButton* button : window->findChild<QWidget*>(QStringLiteral("collectPage"))->findChildren<QPushButton*>()) {
    const std::string name = button->objectName().toStdString();
    EXPECT_FALSE(button->text().trimmed().isEmpty()) << name;
    EXPECT_TRUE(button->parentWidget()->rect().contains(button->geometry())) << name;
    // Its words fit: the widest line and all lines within the button.
    const QStringList lines = button->text().split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, button->fontMetrics().horizontalAdvance(line));
    EXPECT_LE(widest, button->width()) << name;
    EXPECT_LE(static_cast<int>(lines.size()) * button->fontMetrics().height(), button->height()) << name;
  }
  // The words say what they do, as the tooltips do.
  EXPECT_EQ(window->listPanel()->completionButton()->text().remove(QLatin1Char('\n')), QStringLiteral("结果"));
  EXPECT_EQ(window->listPanel()->sampleShopButton()->text().remove(QLatin1Char('\n')), QStringLiteral("示例店铺"));
}

// The help page is the program's own and tells a new user what to do: the three ways to add items
// with an address of each, the sign-in, the package kinds and their import, the price and title
// rules, continuing a stopped run and where the files are; the vendor's page is a link from it.
TEST_F(MainWindowTest, TheHelpPageTellsTheProgramWithExamples) {
  ItemList otherItems;
  SettingsSnapshot otherSettings;
  Endpoints endpoints;
  endpoints.vendorHelpUrl = "http://127.0.0.1:1/vendor/help.html";
  MainWindow withVendor({otherItems, otherSettings, home.path(), endpoints});
  withVendor.setExampleAddresses({QStringLiteral("https://127.0.0.1:8443/offer/520000000001.html"),
                                  QStringLiteral("http://127.0.0.1:8080/search.htm?search=y&scid=plain-3&viewType=grid"),
                                  QStringLiteral("http://127.0.0.1:8080/")});
  auto* help = withVendor.findChild<QTextBrowser*>(QStringLiteral("helpView"));
  ASSERT_NE(help, nullptr);
  const QString text = help->toPlainText();
  for (const char* told : {"单个采集", "列表采集", "店铺采集", "https://127.0.0.1:8443/offer/520000000001.html",
                           "http://127.0.0.1:8080/search.htm?search=y&scid=plain-3&viewType=grid", "登录", "属性",
                           "淘宝助理", "商机助理", "导入CSV", "倍数", "加价", "尾数", "旧==新", "接着生成", "继续",
                           "list.txt", "options.ini", "Kestrune生成数据包", "http://127.0.0.1:1/vendor/help.html"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(told))) << told;
  }
  EXPECT_TRUE(text.contains(QDir::toNativeSeparators(pathToQt(home.path())))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("{{")));
  // The sample button puts the shop example into the address box.
  withVendor.selectPage(4);
  QTest::mouseClick(withVendor.listPanel()->sampleShopButton(), Qt::LeftButton);
  EXPECT_EQ(withVendor.addressBox()->text(), QStringLiteral("http://127.0.0.1:8080/"));
}

}  // namespace
}  // namespace kestrune
