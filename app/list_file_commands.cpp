/*
 * Answers the window's export, import and spreadsheet requests, wired in the constructor, on the
 * window's item list. Export and import open their file dialog in listFolder(), and each chosen
 * file updates lastListFolder_, so the next dialog starts where the last one ended. Import reads
 * the whole file before it touches the list, and asks before it replaces existing rows. The
 * spreadsheet command writes a workbook under the home and hands it to openSpreadsheet_, which
 * setSpreadsheetOpener can replace.
 */
#include "app/list_file_commands.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/desktop_open.h"
#include "app/item_list_panel.h"
#include "app/main_window.h"
#include "app/widget_dialogs.h"
#include "items/item_list_file.h"
#include "items/spreadsheet_view.h"
#include "base/platform_environment.h"
#include "base/utf8_path.h"

namespace kestrune {

namespace {

constexpr const char* ListFileFilter = "宝贝列表文件(*.txt)";
constexpr const char* ListFileSuffix = "txt";

}  // namespace

ListFileCommands::ListFileCommands(MainWindow& window, std::filesystem::path home)
    : QObject(&window), window_(window), home_(std::move(home)) {
  // The default opener asks the desktop to open the workbook as a local file URL.
  openSpreadsheet_ = [](const std::filesystem::path& file) {
    return openWithDesktop(QUrl::fromLocalFile(pathToQt(file)));
  };
  connect(&window, &MainWindow::exportListRequested, this, &ListFileCommands::exportItemList);
  connect(&window, &MainWindow::importListRequested, this, &ListFileCommands::importItemList);
  connect(&window, &MainWindow::spreadsheetRequested, this, &ListFileCommands::openListInSpreadsheet);
}

std::filesystem::path ListFileCommands::listFolder() const {
  // Empty until a list dialog returns a file, so the first dialog of a session opens on the
  // desktop.
  return lastListFolder_.empty() ? desktopFolder() : lastListFolder_;
}

void ListFileCommands::exportItemList() {
  ItemList& list = window_.listPanel()->itemList();
  UserDialogs& dialogs = window_.dialogs();
  if (list.rowCount() == 0) {
    dialogs.message("列表中没有宝贝，没有可以导出的内容！", "信息：");
    return;
  }
  dialogs.startIn(listFolder());
  const std::optional<std::filesystem::path> file =
      dialogs.chooseSaveFile("导出宝贝列表", ListFileFilter, ListFileSuffix);
  if (!file) return;
  // Recorded even when the write below fails, so a second try starts in the same folder.
  lastListFolder_ = file->parent_path();
  const auto result = writeItemListFile(*file, list.rows());
  if (!result) {
    dialogs.message("宝贝列表没有导出，无法写入文件：\r\n" + pathText(*file) + "\r\n" + result.error(),
                    "信息：");
    return;
  }
  dialogs.message("宝贝列表已经成功导出到：\r\n" + pathText(*file), "信息：");
}

void ListFileCommands::importItemList() {
  UserDialogs& dialogs = window_.dialogs();
  dialogs.startIn(listFolder());
  const std::optional<std::filesystem::path> file =
      dialogs.chooseOpenFile("导入宝贝列表", ListFileFilter);
  if (!file) return;
  lastListFolder_ = file->parent_path();
  // Read first: a file that cannot be read leaves the list as it was.
  auto result = readItemListFile(*file);
  if (!result) {
    dialogs.message("无法打开宝贝列表文件，列表没有改变：\r\n" + pathText(*file) + "\r\n" + result.error(),
                    "温馨提示：");
    return;
  }
  ItemList& list = window_.listPanel()->itemList();
  // The import replaces the list: rows gathered by a long reading must not go without a word.
  if (list.rowCount() > 0 &&
      !dialogs.ask("导入的 " + std::to_string(result->size()) + " 个宝贝将替换列表中现有的 " +
                       std::to_string(list.rowCount()) + " 个宝贝，是否继续？",
                   "温馨提示：")) {
    return;
  }
  list.clearRows();
  // Taken before the move, since *result is moved from on the next line; an empty file leaves the
  // list's name as it is.
  const bool any = !result->empty();
  list.appendRows(std::move(*result));
  // The list is named after its file, and so is the package made of it.
  if (any) list.setName(pathText(file->stem()));
  window_.listPanel()->refreshCountLabel();
  dialogs.message("已经成功导入宝贝列表！", "温馨提示：");
}

void ListFileCommands::openListInSpreadsheet() {
  UserDialogs& dialogs = window_.dialogs();
  // A fixed file under the home, rewritten with the current rows on each request, so it is there
  // for the message below even when no program opens it.
  const std::filesystem::path file = spreadsheetViewFile(home_);
  const auto written = writeListSpreadsheet(file, window_.listPanel()->itemList().rows());
  if (!written) {
    dialogs.message("无法写入表格文件：\r\n" + pathText(file) + "\r\n" + written.error(), "提示");
    return;
  }
  // A failed open still leaves the written workbook, and the message points to it.
  if (!openSpreadsheet_(file)) {
    dialogs.message("没有找到能打开表格文件的程序。宝贝列表已保存在：\r\n" + pathText(file), "提示");
  }
}

}  // namespace kestrune
