// The item list kept in the program home, so that it is there again after 退出系统, a crash or a
// kill: options/list.txt holds the rows as a list file ("导出列表" writes the same format, so the
// file can also be imported elsewhere) and options/list-name.txt the list's name. Each is
// rewritten whole, atomically, a moment after the list changes. What a finished run leaves in the
// list (the items that failed) is what is kept.
#pragma once

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>

#include "items/item_list.h"
#include "base/operation_log.h"

namespace kestrune {

class ListKeeper : public QObject, private ItemListObserver {
  Q_OBJECT

 public:
  // Changes within this time are written together: a harvest appends rows one by one.
  static constexpr int WriteDelayMs = 200;

  // Starts keeping `list`; lines about the kept file go to `log`.
  ListKeeper(ItemList& list, std::filesystem::path home, std::shared_ptr<LogSink> log,
             QObject* parent = nullptr);
  // Writes what is still pending.
  ~ListKeeper() override;

  static std::filesystem::path listFile(const std::filesystem::path& home);
  static std::filesystem::path nameFile(const std::filesystem::path& home);

  // Appends the kept rows (and takes the kept name) into the list, at start-up; returns how many
  // rows came back. A kept file that cannot be read is set aside under another name (the log
  // says which), never written over.
  int restore();

 public slots:
  // Writes now whatever changed since the last write.
  void flush();

 private:
  void rowsAppended(int, const std::vector<ItemRow>&) override { changed(); }
  void rowsRemoved(const std::vector<int>&) override { changed(); }
  void rowChanged(int, const ItemRow&) override { changed(); }
  void selectionChanged(const std::vector<int>&) override {}
  void nameChanged(const std::string&) override { changed(); }
  // Any thread: the write happens on this object's thread.
  void changed();

  ItemList& list_;
  std::filesystem::path home_;
  std::shared_ptr<LogSink> log_;
  QTimer writeTimer_;
  // What the files hold now, so that a change that changes nothing writes nothing.
  std::string writtenRows_;
  std::string writtenName_;
  bool failureSaid_ = false;
};

}  // namespace kestrune
