/*
 * Keeps the rows and a parallel selection vector under one mutex, and tells every registered
 * observer of each change while still holding it, so observers see changes in the order they
 * happen. Every removal (selected, all, without id, with given ids) collects ascending indexes and
 * goes through removeRowsLocked. That function compacts rows and selection together, reports the
 * removal and the selection, and drops the list's name once the list is empty. addObserver returns
 * a snapshot taken under the same lock, so no change falls between the copy and the first notice.
 */
#include "items/item_list.h"

#include <algorithm>

namespace kestrune {

int ItemList::appendRow(std::string name, std::string price, std::string address, std::string id) {
  return appendRows({ItemRow{std::move(name), std::move(price), std::move(address), std::move(id)}});
}

int ItemList::appendRows(std::vector<ItemRow> rows) {
  std::lock_guard lock(mutex_);
  // The index the first new row gets; for an empty batch this is the current row count, and no
  // observer is told.
  int first = static_cast<int>(rows_.size());
  if (rows.empty()) return first;
  rows_.insert(rows_.end(), rows.begin(), rows.end());
  // New rows start unselected, and selected_ stays exactly as long as rows_.
  selected_.resize(rows_.size(), false);
  for (auto* observer : observers_) observer->rowsAppended(first, rows);
  return first;
}

int ItemList::rowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

bool ItemList::holdsOffer(std::string_view id) const {
  // Checked before locking: a row with an empty id never counts as holding an offer.
  if (id.empty()) return false;
  std::lock_guard lock(mutex_);
  return std::any_of(rows_.begin(), rows_.end(), [id](const ItemRow& row) { return row.id == id; });
}

std::string ItemList::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void ItemList::setName(std::string name) {
  std::lock_guard lock(mutex_);
  // Setting the same name again tells no observer.
  if (name == name_) return;
  name_ = std::move(name);
  for (auto* observer : observers_) observer->nameChanged(name_);
}

std::string ItemList::rowText(int row, int column) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const auto& item = rows_[static_cast<size_t>(row)];
  switch (column) {
    case NameColumn: return item.name;
    case PriceColumn: return item.price;
    case AddressColumn: return item.address;
    case IdColumn: return item.id;
    default: return {};
  }
}

std::optional<ItemRow> ItemList::row(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(rows_.size())) return std::nullopt;
  return rows_[static_cast<size_t>(index)];
}

std::vector<ItemRow> ItemList::rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

bool ItemList::setRow(int index, ItemRow row) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(rows_.size())) return false;
  rows_[static_cast<size_t>(index)] = std::move(row);
  for (auto* observer : observers_) observer->rowChanged(index, rows_[static_cast<size_t>(index)]);
  return true;
}

std::vector<int> ItemList::selectedRows() const {
  std::lock_guard lock(mutex_);
  std::vector<int> indexes;
  for (size_t i = 0; i < selected_.size(); ++i) {
    if (selected_[i]) indexes.push_back(static_cast<int>(i));
  }
  return indexes;
}

int ItemList::currentRow() const {
  std::lock_guard lock(mutex_);
  auto first = std::find(selected_.begin(), selected_.end(), true);
  return first == selected_.end() ? -1 : static_cast<int>(first - selected_.begin());
}

void ItemList::setSelection(std::vector<int> rows) {
  std::lock_guard lock(mutex_);
  // The selection is built from scratch, so a duplicate index selects its row once and an
  // out-of-range index is ignored; {2, 2, 9} on a three-row list selects only row 2.
  std::vector<bool> selection(rows_.size(), false);
  for (int index : rows) {
    if (index >= 0 && index < static_cast<int>(rows_.size())) selection[static_cast<size_t>(index)] = true;
  }
  // An unchanged selection sends no notice.
  if (selection == selected_) return;
  selected_ = std::move(selection);
  notifySelectionLocked();
}

void ItemList::markOfferDone(std::string_view id) {
  std::lock_guard lock(mutex_);
  bool changed = false;
  for (size_t i = 0; i < rows_.size(); ++i) {
    // Rows already selected are skipped, so observers hear of a change only when at least one row
    // newly becomes selected.
    if (rows_[i].id != id || selected_[i]) continue;
    selected_[i] = true;
    changed = true;
  }
  if (changed) notifySelectionLocked();
}

void ItemList::deleteSelectedRows() {
  std::lock_guard lock(mutex_);
  std::vector<int> indexes;
  for (size_t i = 0; i < selected_.size(); ++i) {
    if (selected_[i]) indexes.push_back(static_cast<int>(i));
  }
  removeRowsLocked(indexes);
}

void ItemList::clearRows() {
  std::lock_guard lock(mutex_);
  std::vector<int> indexes(rows_.size());
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<int>(i);
  removeRowsLocked(indexes);
}

void ItemList::removeRowsWithoutId() {
  std::lock_guard lock(mutex_);
  std::vector<int> indexes;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id.empty()) indexes.push_back(static_cast<int>(i));
  }
  removeRowsLocked(indexes);
}

void ItemList::removeRowsWithIds(const std::set<std::string, std::less<>>& ids) {
  std::lock_guard lock(mutex_);
  std::vector<int> indexes;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (ids.contains(rows_[i].id)) indexes.push_back(static_cast<int>(i));
  }
  removeRowsLocked(indexes);
  // removeRowsLocked has already reported the kept rows' selection; if any kept row is still
  // selected, the selection is emptied and reported again.
  if (std::find(selected_.begin(), selected_.end(), true) == selected_.end()) return;
  selected_.assign(rows_.size(), false);
  notifySelectionLocked();
}

void ItemList::removeRowsLocked(const std::vector<int>& ascendingIndexes) {
  if (ascendingIndexes.empty()) return;
  // Removing rows shifts the indexes of selected rows behind them, so observers hear of the
  // selection whenever there was one.
  bool hadSelection = std::find(selected_.begin(), selected_.end(), true) != selected_.end();
  // Precondition: every index lies within rows_, because removed is indexed without a check.
  std::vector<bool> removed(rows_.size(), false);
  for (int index : ascendingIndexes) removed[static_cast<size_t>(index)] = true;
  // Stable in-place compaction: rows A B C D with indexes {1, 3} move C into slot 1, leaving A C
  // with kept = 2, and each selection flag moves with its row.
  size_t kept = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (removed[i]) continue;
    if (kept != i) {
      rows_[kept] = std::move(rows_[i]);
      selected_[kept] = selected_[i];
    }
    ++kept;
  }
  rows_.resize(kept);
  selected_.resize(kept);
  for (auto* observer : observers_) observer->rowsRemoved(ascendingIndexes);
  if (hadSelection) notifySelectionLocked();
  // A list that has become empty loses its name, and observers are told the empty name.
  if (rows_.empty() && !name_.empty()) {
    name_.clear();
    for (auto* observer : observers_) observer->nameChanged(name_);
  }
}

// The caller holds mutex_; observers always get the whole selection in ascending order, not only
// what changed.
void ItemList::notifySelectionLocked() {
  std::vector<int> indexes;
  for (size_t i = 0; i < selected_.size(); ++i) {
    if (selected_[i]) indexes.push_back(static_cast<int>(i));
  }
  for (auto* observer : observers_) observer->selectionChanged(indexes);
}

ItemList::Contents ItemList::addObserver(ItemListObserver* observer) {
  std::lock_guard lock(mutex_);
  // An observer that is already registered is not added a second time.
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
  Contents contents{rows_, {}};
  for (size_t i = 0; i < selected_.size(); ++i) {
    if (selected_[i]) contents.selectedRows.push_back(static_cast<int>(i));
  }
  return contents;
}

void ItemList::removeObserver(ItemListObserver* observer) {
  std::lock_guard lock(mutex_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

}  // namespace kestrune
