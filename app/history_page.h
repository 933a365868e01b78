// The page "已复制的宝贝": the items copied before (searchable by title or id, sortable by date,
// with the package each went into), removing entries after asking, and "检查货源", which reads
// the suppliers' pages again and shows what changed since each item was copied; the changed
// items can go into the list for a new package. The history and the check are the core's.
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "acquire/supplier_check.h"
#include "base/user_dialogs.h"
#include "items/item_list.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kestrune {

class HistoryPage : public QWidget {
  Q_OBJECT

 public:
  HistoryPage(ItemList& items, std::filesystem::path home, QWidget* parent = nullptr);
  // Stops a check under way and waits for its requests to end.
  ~HistoryPage() override;

  void setDialogs(UserDialogs* dialogs) { dialogs_ = dialogs; }
  // Reads the history again (the page is shown, a run has ended).
  void refresh();
  bool checking() const { return checker_.joinable() && !checkDone_; }
  // Whether "检查货源" may start now (not while a generation run goes on).
  void setCheckAllowed(bool allowed);

 signals:
  // Entries were removed, or changed items went into the list.
  void historyChanged();
  void rowsAddedToList(int count);

 private:
  void removeSelected();
  void startCheck();
  void checkFinished(std::vector<ItemCheck> checks);
  void showChecks();
  void putChangedIntoList();
  void tell(const std::string& text);

  ItemList& items_;
  std::filesystem::path home_;
  UserDialogs* dialogs_ = nullptr;
  QLineEdit* search_;
  QTableWidget* entries_;
  QPushButton* removeButton_;
  QPushButton* checkButton_;
  QLabel* checkStatus_;
  QCheckBox* onlyChanged_;
  QTableWidget* checks_;
  QPushButton* toListButton_;
  std::vector<ItemCheck> lastChecks_;
  bool checkDone_ = true;
  bool checkAllowed_ = true;
  std::jthread checker_;
};

}  // namespace kestrune
