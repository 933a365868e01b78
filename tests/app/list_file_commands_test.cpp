/*
 * Tests the list file commands: exporting the item list to a text file and importing it back
 * through the panel's buttons and menu, and writing the list to a workbook handed to a spreadsheet
 * opener. The fixture builds ListFileCommands on the shell window and the temporary home. It
 * replaces the spreadsheet opener with a stub that records each file and returns openerWorks. Each
 * file dialog takes its answer from dialogs.files. The double also records the filters, the start
 * folders and the notices, which the tests compare with exact texts.
 */
#include "app/list_file_commands.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "app/item_list_panel.h"
#include "items/item_list_file.h"
#include "base/platform_environment.h"
#include "shell_fixture.h"
#include "base/encoding.h"
#include "base/utf8_path.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::settle;
using testing::ShellTest;

std::vector<std::string> names(const ItemList& list) {
  std::vector<std::string> result;
  for (const ItemRow& row : list.rows()) result.push_back(row.name);
  return result;
}

class ListFileCommandsTest : public ShellTest {
 protected:
  // The commands use the window and the home, both built by the ShellTest base before this member.
  ListFileCommandsTest() : commands(*window, home.path()) {
    window->selectPage(2);
    commands.setSpreadsheetOpener([this](const fs::path& file) {
      opened.push_back(file);
      return openerWorks;
    });
  }
  ItemListPanel* panel() { return window->listPanel(); }
  void click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    // Settled so the command's effects on the list and the label are there before the checks.
    settle();
  }
  QAction* menuEntry(const char* text) {
    for (QAction* action : panel()->listMenu()->actions()) {
      if (action->text() == QString::fromUtf8(text)) return action;
    }
    return nullptr;
  }
  // Gives an empty string when nothing was shown, so find() on it just fails to match.
  std::string lastNotice() { return dialogs.notices.empty() ? "" : dialogs.notices.back().text; }

  ListFileCommands commands;
  std::vector<fs::path> opened;
  bool openerWorks = true;
};

TEST_F(ListFileCommandsTest, ExportThenImportReplacesTheListWithTheSameRows) {
  // The leading spaces are lost in the round trip: the import at the end yields "甲".
  items.appendRow("  甲", "9.90", "https://detail.example/1", "1");
  items.appendRow("乙", "", "", "2");  // an empty address survives the round trip
  items.appendRow("丙", "3", "https://detail.example/3", "3");
  const fs::path file = home.path() / u8"列表.txt";

  // Each file dialog takes its answer from dialogs.files, so every later click sets it again.
  dialogs.files = {file};
  click(panel()->exportButton());
  ASSERT_EQ(dialogs.filters, std::vector<std::string>{"宝贝列表文件(*.txt)"});
  // The message says where the file went.
  EXPECT_EQ(lastNotice(), "宝贝列表已经成功导出到：\r\n" + pathText(file));
  EXPECT_EQ(dialogs.notices.back().title, "信息：");

  // Replacing a list that holds rows asks first; "no" keeps it.
  items.clearRows();
  items.appendRow("旧", "", "", "9");
  dialogs.files = {file};
  dialogs.answer = false;
  click(panel()->importButton());
  EXPECT_EQ(lastNotice(), "导入的 3 个宝贝将替换列表中现有的 1 个宝贝，是否继续？");
  EXPECT_EQ(names(items), std::vector<std::string>{"旧"});
  dialogs.files = {file};
  dialogs.answer = true;
  click(panel()->importButton());
  EXPECT_EQ(names(items), (std::vector<std::string>{"甲", "乙", "丙"}));
  EXPECT_EQ(items.rowText(1, AddressColumn), "");
  EXPECT_EQ(items.rowText(2, PriceColumn), "3");
  EXPECT_EQ(panel()->countLabel()->text(), "3");
  EXPECT_EQ(lastNotice(), "已经成功导入宝贝列表！");
  EXPECT_EQ(dialogs.notices.back().title, "温馨提示：");
  // The list is named after its file, as its package will be.
  EXPECT_EQ(items.name(), "列表");
  // The first list dialog opens on the desktop, every later one where the last list was.
  ASSERT_EQ(dialogs.startFolders.size(), 3u);
  EXPECT_EQ(dialogs.startFolders[0], desktopFolder());
  EXPECT_EQ(dialogs.startFolders[1], home.path());
  EXPECT_EQ(dialogs.startFolders[2], home.path());

  // The list menu's export is the same command.
  dialogs.files = {home.path() / "again.txt"};
  menuEntry("导出宝贝列表")->trigger();
  settle();
  EXPECT_TRUE(fs::exists(home.path() / "again.txt"));
}

TEST_F(ListFileCommandsTest, CancelledOrEmptyCommandsChangeNothing) {
  click(panel()->exportButton());
  EXPECT_TRUE(dialogs.filters.empty()) << "an empty list asks for no file";
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_EQ(lastNotice(), "列表中没有宝贝，没有可以导出的内容！");

  items.appendRow("甲", "", "", "1");
  // With no file answered, export and import are cancelled and add no notice, so the count stays
  // at the empty-list notice.
  click(panel()->exportButton());  // cancelled: no file answered
  click(panel()->importButton());
  EXPECT_EQ(names(items), std::vector<std::string>{"甲"});
  EXPECT_EQ(dialogs.notices.size(), 1u);
}

TEST_F(ListFileCommandsTest, FilesThatCannotBeUsedAreReportedAndTheListKept) {
  items.appendRow("甲", "", "", "1");
  const fs::path plainFile = home.path() / "plain";
  // "plain" is a file, so plain/list.txt cannot be written: its parent is not a folder.
  std::ofstream(plainFile) << "x";

  const fs::path unwritable = plainFile / "list.txt";
  dialogs.files = {unwritable};
  click(panel()->exportButton());
  EXPECT_NE(lastNotice().find(pathText(unwritable)), std::string::npos) << lastNotice();
  EXPECT_EQ(lastNotice().find("成功"), std::string::npos);

  const fs::path missing = home.path() / "missing.txt";
  dialogs.files = {missing};
  click(panel()->importButton());
  EXPECT_EQ(names(items), std::vector<std::string>{"甲"});
  EXPECT_NE(lastNotice().find(pathText(missing)), std::string::npos) << lastNotice();
  EXPECT_EQ(lastNotice().find("成功"), std::string::npos);
}

TEST_F(ListFileCommandsTest, SpreadsheetIsWrittenIntoTheHomeAndOpened) {
  // A thousand rows, so the workbook is more than a header.
  for (int i = 1; i <= 1000; ++i) {
    items.appendRow("宝贝" + std::to_string(i), "1.00", "https://detail.example/" + std::to_string(i),
                    std::to_string(i));
  }
  menuEntry("用EXCEL打开宝贝列表")->trigger();
  settle();
  const fs::path workbook = home.path() / "temp.xlsx";
  ASSERT_EQ(opened, std::vector<fs::path>{workbook});
  EXPECT_GT(fs::file_size(workbook), 0u);
  EXPECT_TRUE(dialogs.notices.empty());

  // When the opener fails, the notice gives the workbook's path so the user can open it by hand.
  openerWorks = false;
  commands.openListInSpreadsheet();
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_NE(lastNotice().find(pathText(workbook)), std::string::npos) << lastNotice();
}

}  // namespace
}  // namespace kestrune
