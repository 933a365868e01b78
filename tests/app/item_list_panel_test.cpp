/*
 * Drives the item list panel the way a user does, with clicks, ctrl-clicks, the Delete key, menu
 * actions and a right click, and checks that the table view, the count label, the clipboard and
 * the fixture's item list agree afterwards. Worker threads also mark rows, and the selection shown
 * in the view must match. The helpers call settle() before reading or clicking the view, so rows
 * appended just before have reached it. Questions and notices go to the fixture's dialogs double.
 * Its answer field decides yes or no, and its notices field records what was shown.
 */
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <thread>

#include "app/item_list_panel.h"
#include "app/widget_dialogs.h"
#include "shell_fixture.h"

namespace kestrune {
namespace {

using testing::settle;
using testing::ShellTest;

class ItemListPanelTest : public ShellTest {
 protected:
  ItemListPanelTest() { window->selectPage(2); }
  ItemListPanel* panel() { return window->listPanel(); }
  QTableView* view() { return panel()->listView(); }
  QString countText() { return panel()->countLabel()->text(); }
  void add(const char* name, const char* id = "1") {
    items.appendRow(name, "9.90", std::string("https://detail.example/") + name, id);
  }
  // Selects rows the way a user does: click the first, ctrl-click the others.
  void selectInView(std::initializer_list<int> rows) {
    settle();
    bool first = true;
    for (int row : rows) {
      QRect cell = view()->visualRect(view()->model()->index(row, 0));
      // The first click is plain and replaces any earlier selection; each later one is
      // ctrl-clicked and adds to it.
      QTest::mouseClick(view()->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                        cell.center());
      first = false;
    }
  }
  std::vector<std::string> viewNames() {
    settle();
    std::vector<std::string> names;
    for (int row = 0; row < view()->model()->rowCount(); ++row) {
      names.push_back(view()->model()->index(row, 0).data().toString().toStdString());
    }
    return names;
  }
};

TEST_F(ItemListPanelTest, ShowsTheColumnsAndCountsOnlyWhenRefreshed) {
  add("甲");
  add("乙");
  settle();
  const char* headers[] = {"名称", "价格", "宝贝地址", "ID"};
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(view()->model()->headerData(column, Qt::Horizontal).toString(), QString::fromUtf8(headers[column]));
  }
  EXPECT_EQ(viewNames(), (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ(view()->model()->index(1, 2).data().toString(), QStringLiteral("https://detail.example/乙"));
  // The label is only rewritten by refreshCountLabel.
  EXPECT_EQ(countText(), QStringLiteral("0"));  // appending leaves the label to the caller
  panel()->refreshCountLabel();
  EXPECT_EQ(countText(), QStringLiteral("2"));
  // Extended selection is what lets selectInView's ctrl-clicks build a selection of several rows.
  EXPECT_EQ(view()->selectionMode(), QAbstractItemView::ExtendedSelection);
}

// The name takes the room: price and id are as wide as their texts, the long address gives way
// (cut in its middle, whole in its tooltip), and nothing has to be scrolled to sideways, in the
// start-up window and in a larger one, where the name gets the extra width.
TEST_F(ItemListPanelTest, TheNameTakesTheRoomAndTheAddressGivesWay) {
  // The address is far wider than its column, so the elision and the tooltip below are exercised.
  const QString address = QStringLiteral("https://detail.1688.com/offer/520000000001.html?spm=a2615.7691456.autotrace-offerGeneral.1");
  items.appendRow("女式纯棉短袖T恤 夏季新款 宽松百搭", "128.00", fromQt(address), "520000000001");
  settle();
  auto* list = window->findChild<QTableView*>(QStringLiteral("itemListView"));
  ASSERT_NE(list, nullptr);
  const QFontMetrics metrics = list->fontMetrics();
  int nameBefore = 0;
  // nameBefore starts at 0, so the growth check only bites on the second, 1200-wide pass, where
  // the name column must be wider than it was at start-up size.
  for (QSize size : {QSize(MainWindow::ClientWidth, MainWindow::ClientHeight), QSize(1200, 700)}) {
    window->resize(size);
    settle();
    for (int column : {PriceColumn, IdColumn}) {
      const QString text = list->model()->index(0, column).data().toString();
      EXPECT_GE(list->columnWidth(column), metrics.horizontalAdvance(text)) << text.toStdString();
    }
    EXPECT_LT(list->columnWidth(AddressColumn), metrics.horizontalAdvance(address));
    EXPECT_GT(list->columnWidth(NameColumn), list->columnWidth(AddressColumn)) << size.width();
    EXPECT_GT(list->columnWidth(NameColumn), nameBefore) << size.width();
    nameBefore = list->columnWidth(NameColumn);
    // A maximum of 0 means the view has nothing to scroll to sideways.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << size.width();
  }
  EXPECT_EQ(list->model()->index(0, AddressColumn).data(Qt::ToolTipRole).toString(), address);
}

TEST_F(ItemListPanelTest, DeleteRemovesTheSelectedRowsEvenWhenAnEarlierRowHasTheSameName) {
  for (const char* name : {"同名", "b", "c", "同名", "e"}) add(name);
  // Rows 0 and 3 share a name; the delete must remove row 3, not the first row with that name.
  selectInView({3});
  EXPECT_EQ(items.selectedRows(), (std::vector<int>{3}));
  QTest::mouseClick(panel()->deleteButton(), Qt::LeftButton);
  EXPECT_EQ(viewNames(), (std::vector<std::string>{"同名", "b", "c", "e"}));
  EXPECT_EQ(countText(), QStringLiteral("4"));

  // The rows are now 同名, b, c, e, so rows 1 and 3 are b and e.
  selectInView({1, 3});
  QTest::mouseClick(panel()->deleteButton(), Qt::LeftButton);
  EXPECT_EQ(viewNames(), (std::vector<std::string>{"同名", "c"}));

  QTest::mouseClick(panel()->deleteButton(), Qt::LeftButton);  // nothing selected
  EXPECT_EQ(viewNames().size(), 2u);
  EXPECT_EQ(countText(), QStringLiteral("2"));

  // The Delete key in the list is the same command.
  add("键");
  settle();
  // Refreshed by hand because add leaves the label at "2". Rows 0 and 2 of 同名, c, 键 are then
  // selected, leaving c.
  panel()->refreshCountLabel();
  selectInView({0, 2});
  view()->setFocus();
  QTest::keyClick(view(), Qt::Key_Delete);
  EXPECT_EQ(viewNames(), (std::vector<std::string>{"c"}));
  EXPECT_EQ(countText(), QStringLiteral("1"));
  add("e");

  // "清空" asks first; only a yes clears the list, and an empty list is not asked about.
  dialogs.answer = false;
  QTest::mouseClick(panel()->clearButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.notices.size(), 1u);
  // The question gives the row count, here 2 (c and e).
  EXPECT_EQ(dialogs.notices[0].text, "将清空列表中的 2 个宝贝，是否继续？");
  EXPECT_EQ(viewNames().size(), 2u);
  dialogs.answer = true;
  QTest::mouseClick(panel()->clearButton(), Qt::LeftButton);
  EXPECT_TRUE(viewNames().empty());
  EXPECT_EQ(countText(), QStringLiteral("0"));
  // A third click on the emptied list asks nothing, so the notices stay at the two questions shown
  // above.
  QTest::mouseClick(panel()->clearButton(), Qt::LeftButton);
  EXPECT_EQ(countText(), QStringLiteral("0"));
  EXPECT_EQ(dialogs.notices.size(), 2u);
}

TEST_F(ItemListPanelTest, MenuCopiesAndOpensTheLowestSelectedRow) {
  QStringList opened;
  bool viewerFound = true;
  // The stub records each address it is asked to open and reports viewerFound, so the test can
  // play a machine without a viewer.
  panel()->setAddressOpener([&opened, &viewerFound](const QString& address) {
    opened << address;
    return viewerFound;
  });
  QStringList entries;
  for (QAction* action : panel()->listMenu()->actions()) {
    entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  EXPECT_EQ(entries, (QStringList{"导出宝贝列表", "用IE打开宝贝链接", "用EXCEL打开宝贝列表", "-", "复制宝贝地址",
                                  "复制宝贝名称", "删除选中宝贝", "-"}));
  // The indexes follow the entries checked above: 1 opens the link, 4 copies the address, 5 copies
  // the name, 6 deletes.
  auto trigger = [this](int entry) { panel()->listMenu()->actions()[entry]->trigger(); };

  add("one");
  add("two");
  add("three");
  trigger(4);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());  // nothing selected: empty text

  // Row 2 is clicked first, yet every command below works on row 1, "two", the lowest selected
  // row.
  selectInView({2, 1});
  trigger(5);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("two"));
  trigger(4);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://detail.example/two"));
  trigger(1);
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://detail.example/two")});
  EXPECT_TRUE(dialogs.notices.empty());
  // Without a viewer the user is told the link to open by hand.
  viewerFound = false;
  trigger(1);
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_NE(dialogs.notices[0].text.find("https://detail.example/two"), std::string::npos);
  trigger(6);
  // The delete entry removes both selected rows, 1 and 2.
  EXPECT_EQ(viewNames(), (std::vector<std::string>{"one"}));
  EXPECT_EQ(countText(), QStringLiteral("1"));

  // A right click on the empty area below the rows pops the menu up as well.
  QPoint below(20, view()->viewport()->height() - 5);
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, below, view()->viewport()->mapToGlobal(below));
  QCoreApplication::sendEvent(view()->viewport(), &rightClick);
  EXPECT_TRUE(panel()->listMenu()->isVisible());
  panel()->listMenu()->close();
}

TEST_F(ItemListPanelTest, RowsMarkedByWorkersShowAsSelected) {
  for (int i = 0; i < 200; ++i) items.appendRow("item " + std::to_string(i), "", "", std::to_string(i));
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 5; ++worker) {
    workers.emplace_back([this, worker] {
      // Worker w marks ids w, w+10, w+20 and so on, 20 each, so the five workers mark every row
      // whose id ends in 0 to 4: 100 rows, with no row marked twice.
      for (int row = worker; row < 200; row += 10) items.markOfferDone(std::to_string(row));
    });
  }
  for (auto& worker : workers) worker.join();
  settle();
  std::vector<int> shown;
  for (const QModelIndex& index : view()->selectionModel()->selectedRows()) shown.push_back(index.row());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown.size(), 100u);
  EXPECT_EQ(shown, items.selectedRows());

  // After the run the packaged rows go, and the list and the view agree.
  panel()->deleteSelectedRows();
  EXPECT_EQ(viewNames().size(), 100u);
  // Rows 0 to 4 were marked, so row 5 is the first one left.
  EXPECT_EQ(viewNames().front(), "item 5");
  EXPECT_TRUE(view()->selectionModel()->selectedRows().isEmpty());
}

}  // namespace
}  // namespace kestrune
