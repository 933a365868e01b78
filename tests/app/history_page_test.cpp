// The page "已复制的宝贝" and the list's column "已复制", clicked as a user does, over a history of
// items copied from the demo market.
#include "app/history_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "acquire/copy_history.h"
#include "app/item_list_panel.h"
#include "shell_fixture.h"
#include "tools/demo-market/market.h"
#include "web/fetch.h"

namespace kestrune {
namespace {

// Each test gets a demo market of its own: started here, its endpoints written into the test home,
// stopped when the fixture is destroyed.
class HistoryPageTest : public testing::ShellTest {
 protected:
  HistoryPageTest() {
    // The market runs before its endpoints are written into the home, and those are in place
    // before web access is configured from the same home.
    market.start();
    EXPECT_FALSE(market.writeEndpoints(home.path()).has_value());
    configureWebAccess(home.path());
  }
  ~HistoryPageTest() override { market.stop(); }

  // The items as a run of today copied them into a written package.
  void copied(const std::vector<std::string>& ids) {
    // Reads each id's supplier page from the market and records it under one package path; an
    // ASSERT failing here returns from this helper only, so the test goes on after the failure is
    // recorded.
    const Endpoints endpoints = loadEndpoints(home.path());
    StageContext context;
    context.endpoints = &endpoints;
    auto opened = CopyHistory::open(historyFileIn(home.path()));
    ASSERT_TRUE(opened) << opened.error();
    for (const std::string& id : ids) {
      const SupplierPage page = readSupplierPage(id, context);
      ASSERT_EQ(page.state, SupplierPage::State::Read) << id;
      CopiedItem item;
      item.offerId = id;
      item.address = market.itemUrl(id);
      item.title = "宝贝" + id;
      item.packagePath = "/shop/pkg.csv";
      item.copiedAt = QDateTime::currentSecsSinceEpoch();
      // The page's snapshot is what a later supplier check compares the live page against.
      item.snapshot = page.snapshot;
      ASSERT_TRUE(opened->history->record(item));
    }
    // Marked only after every item is recorded, under the same path each item carries.
    ASSERT_TRUE(opened->history->markPackageWritten("/shop/pkg.csv"));
  }

  // A missing widget records a failure but still returns null, so callers that use the result must
  // check it first.
  template <typename T>
  T* child(const char* name) const {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  demo::DemoMarket market;
};

TEST_F(HistoryPageTest, ShowsCopiedItemsAndWhatTheirSuppliersChanged) {
  copied({"520000000001", "520000000003", "520000000004"});
  // Item 1 was copied and item 2 was not: column 4 shows today's date for row 0 and nothing for
  // row 1.
  items.appendRow("宝贝1", "", market.itemUrl("520000000001"), "520000000001");
  items.appendRow("宝贝2", "", market.itemUrl("520000000002"), "520000000002");
  testing::settle();
  const QAbstractItemModel* list = window->listPanel()->listView()->model();
  EXPECT_EQ(list->headerData(4, Qt::Horizontal).toString(), QStringLiteral("已复制"));
  EXPECT_EQ(list->index(0, 4).data().toString(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  EXPECT_FALSE(list->index(1, 4).data().isValid());

  QTest::mouseClick(child<QPushButton>("copiedItemsButton"), Qt::LeftButton);
  EXPECT_EQ(window->pages()->currentWidget(), window->historyPage());
  auto* entries = child<QTableWidget>("historyTable");
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(entries->rowCount(), 3);
  // The search keeps only entries whose text holds "0003", leaving item 520000000003.
  child<QLineEdit>("historySearch")->setText(QStringLiteral("0003"));
  EXPECT_EQ(entries->rowCount(), 1);
  child<QLineEdit>("historySearch")->clear();

  FetchOptions change;
  // The market changes item 3's price to 9.90, so the check finds one changed item of the three
  // copied.
  change.url = market.baseUrl() + "/demo/change-item?id=520000000003&price=9.90";
  ASSERT_EQ(FetchDirect(change).error, "");
  QTest::mouseClick(child<QPushButton>("checkSuppliersButton"), Qt::LeftButton);
  auto* status = child<QLabel>("checkStatus");
  ASSERT_TRUE(testing::settleUntil([&] { return status->text().startsWith(QStringLiteral("检查了")); }));
  EXPECT_EQ(status->text(), QStringLiteral("检查了 3 个宝贝：没有变化 2，有变化 1，货源已没有 0，页面读不到 0"));
  auto* checks = child<QTableWidget>("checkTable");
  ASSERT_EQ(checks->rowCount(), 1);
  EXPECT_EQ(checks->item(0, 0)->text(), QStringLiteral("520000000003"));
  EXPECT_EQ(checks->item(0, 2)->text(), QStringLiteral("有变化"));
  EXPECT_TRUE(checks->item(0, 3)->text().contains(QStringLiteral("价格 8.80 → 9.90（黑色>500ml）"))) << checks->item(0, 3)->text().toStdString();
  // With the filter off, the unchanged items appear too: 1 + 2 = 3 rows.
  child<QCheckBox>("onlyChanged")->setChecked(false);
  EXPECT_EQ(checks->rowCount(), 3);

  QTest::mouseClick(child<QPushButton>("changedToListButton"), Qt::LeftButton);
  // The list held two rows, so the changed item lands at row 2.
  ASSERT_EQ(items.rowCount(), 3);
  EXPECT_EQ(items.rowText(2, IdColumn), "520000000003");

  // Removing asks first; a "no" keeps the entry.
  entries->selectRow(0);
  // The fixture's dialogs give this answer to the removal question.
  dialogs.answer = false;
  QTest::mouseClick(child<QPushButton>("historyRemoveButton"), Qt::LeftButton);
  EXPECT_EQ(entries->rowCount(), 3);
  dialogs.answer = true;
  QTest::mouseClick(child<QPushButton>("historyRemoveButton"), Qt::LeftButton);
  EXPECT_EQ(entries->rowCount(), 2);
}

}  // namespace
}  // namespace kestrune
