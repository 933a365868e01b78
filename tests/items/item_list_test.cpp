/*
 * Tests ItemList, the row store behind the item table. It covers reading cells by row and column,
 * selection and the current row, and deleting either the selected rows or the rows without an id.
 * It also checks that observers are told of every change. Rows are built with fill and read back
 * with names, while MirrorObserver replays each notification onto its own vector so a test can
 * compare that copy with the list after a run of changes. The last test marks rows from five
 * threads at once and then checks the selection, the mirror and what deletion leaves.
 */
#include "items/item_list.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestrune {
namespace {

// Row names in list order, so a whole list can be checked with one vector comparison.
std::vector<std::string> names(const ItemList& list) {
  std::vector<std::string> result;
  for (const auto& row : list.rows()) result.push_back(row.name);
  return result;
}

// Rows named as given, with ids 100, 101, ... and addresses http://x/<name>.
void fill(ItemList& list, std::initializer_list<const char*> rowNames) {
  int id = 100;
  for (const char* name : rowNames) list.appendRow(name, "", "http://x/" + std::string(name), std::to_string(id++));
}

// Records the notifications and replays them onto its own copy, as a view does.
class MirrorObserver : public ItemListObserver {
 public:
  void rowsAppended(int firstIndex, const std::vector<ItemRow>& rows) override {
    // Appended rows must land at the end: the first new index equals the mirror's size, e.g. 1
    // once one row is held.
    EXPECT_EQ(firstIndex, static_cast<int>(rows_.size()));
    rows_.insert(rows_.end(), rows.begin(), rows.end());
  }
  void rowsRemoved(const std::vector<int>& indexes) override {
    // Erasing from the highest index down keeps the lower indexes valid, e.g. {0, 2} erases 2 and
    // then 0; this relies on the list sending the indexes in ascending order.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) rows_.erase(rows_.begin() + *it);
  }
  void rowChanged(int index, const ItemRow& row) override { rows_[static_cast<size_t>(index)] = row; }
  void selectionChanged(const std::vector<int>& selectedRows) override { selection_ = selectedRows; }

  std::vector<ItemRow> rows_;
  std::vector<int> selection_;
};

TEST(ItemListTest, RowTextIsEmptyOutsideTheList) {
  ItemList list;
  fill(list, {"a", "b"});
  EXPECT_EQ(list.rowText(1, IdColumn), "101");
  EXPECT_EQ(list.rowText(1, AddressColumn), "http://x/b");
  // Rows -1 and 2 lie outside a two-row list, and columns -1 and 4 lie outside the columns read
  // here; each must give empty text.
  for (auto [row, column] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 4}}) {
    EXPECT_EQ(list.rowText(row, column), "") << row << "," << column;
  }
}

TEST(ItemListTest, DeletesExactlyTheSelectedRowsEvenWhenNamesRepeat) {
  ItemList list;
  fill(list, {"same", "b", "c", "same", "e"});
  // Row 3 has the same name as row 0, so deletion has to go by index; the id check below shows
  // that row 0 (id 100) survived.
  list.setSelection({3});
  list.deleteSelectedRows();
  EXPECT_EQ(names(list), (std::vector<std::string>{"same", "b", "c", "e"}));
  EXPECT_EQ(list.rowText(0, IdColumn), "100");
  EXPECT_TRUE(list.selectedRows().empty());

  // The rows are now same, b, c and e, so selecting 0, 2 and 3 leaves only b.
  list.setSelection({0, 2, 3});
  list.deleteSelectedRows();
  EXPECT_EQ(names(list), (std::vector<std::string>{"b"}));

  list.deleteSelectedRows();  // nothing selected
  EXPECT_EQ(list.rowCount(), 1);
}

TEST(ItemListTest, SelectionAndCurrentRow) {
  ItemList list;
  fill(list, {"a", "b", "c", "d"});
  EXPECT_EQ(list.currentRow(), -1);
  // Indexes 9 and -1 lie outside the four rows and are dropped, and the rest come back sorted; the
  // current row is the lowest selected index.
  list.setSelection({3, 1, 9, -1});
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.currentRow(), 1);
  // Marking offer id 100 adds row 0 to the selection, which makes it the current row.
  list.markOfferDone("100");
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(list.currentRow(), 0);
}

TEST(ItemListTest, RemovesEveryRowWithoutIdAndKeepsTheOrder) {
  ItemList list;
  list.appendRow("a", "", "", "1");
  list.appendRow("b", "", "", "2");
  list.appendRow("c", "", "", "");
  list.appendRow("d", "", "", "");
  list.appendRow("e", "", "", "");
  // A single space counts as an id, so only the three empty ids are removed.
  list.appendRow("f", "", "", " ");
  list.appendRow("g", "", "", "7");
  list.removeRowsWithoutId();
  EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "f", "g"}));
}

TEST(ItemListTest, ObserversSeeEveryChangeInOrder) {
  ItemList list;
  MirrorObserver mirror;
  list.addObserver(&mirror);
  list.appendRow("a", "1.5", "u", "1");
  list.appendRows({{"b", "", "", ""}, {"c", "", "", "3"}, {"d", "", "", "4"}});
  list.setSelection({2, 3});
  // Removing b moves the selected rows c and d from indexes 2 and 3 to 1 and 2, and the observer
  // must be sent that new selection.
  list.removeRowsWithoutId();  // shifts the selected rows up by one
  EXPECT_EQ(mirror.selection_, (std::vector<int>{1, 2}));
  list.setRow(0, {"a2", "2", "u2", "1"});
  // This deletes c and d, leaves a2, and sends an empty selection.
  list.deleteSelectedRows();
  list.appendRow("e", "", "", "5");
  // Once removed, the observer no longer hears of changes, so clearRows leaves the mirror holding
  // a2 and e.
  list.removeObserver(&mirror);
  list.clearRows();

  ASSERT_EQ(mirror.rows_.size(), 2u);
  EXPECT_EQ(mirror.rows_[0].name, "a2");
  EXPECT_EQ(mirror.rows_[1].name, "e");
  EXPECT_TRUE(mirror.selection_.empty());
}

TEST(ItemListTest, WorkersMarkRowsConcurrently) {
  ItemList list;
  for (int i = 0; i < 1000; ++i) list.appendRow("item " + std::to_string(i), "", "", std::to_string(i));
  MirrorObserver mirror;
  // addObserver returns the rows present at registration; seeding the mirror with them keeps its
  // later indexes in step with the list.
  mirror.rows_ = list.addObserver(&mirror).rows;
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 5; ++worker) {
    workers.emplace_back([&list, worker] {
      for (int row = worker; row < 1000; row += 5) {
        // Rows whose number is divisible by 3 are skipped, so 1000 - 334 = 666 rows get marked.
        if (row % 3 == 0) continue;
        EXPECT_EQ(list.rowText(row, IdColumn), std::to_string(row));
        list.markOfferDone(std::to_string(row));
      }
    });
  }
  for (auto& worker : workers) worker.join();
  auto selected = list.selectedRows();
  EXPECT_EQ(selected.size(), 666u);
  EXPECT_EQ(mirror.selection_, selected);
  list.deleteSelectedRows();
  ASSERT_EQ(list.rowCount(), 334);
  // Only unmarked rows remain, 0, 3, ... 999, and each one's id is a multiple of 3.
  for (int i = 0; i < list.rowCount(); ++i) EXPECT_EQ(std::stoi(list.rowText(i, IdColumn)) % 3, 0);
}

}  // namespace
}  // namespace kestrune
