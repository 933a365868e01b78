// What a generation run does with the history of copied items: it counts the listed items copied
// before and leaves them out when the user wants only new ones, writes each item as it is done,
// and marks the run's entries once its package is written. A history that cannot be opened or
// written costs the run nothing but its entries; the log says why, once.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "acquire/copy_history.h"
#include "base/operation_log.h"
#include "items/item_list.h"
#include "package/item_record.h"

namespace kestrune {

class RunHistory {
 public:
  // The home's history, or null (after a log line saying why) when it cannot be had.
  static std::unique_ptr<RunHistory> open(const std::filesystem::path& home, LogSink* log);
  // The offer ids of the list that went into a written package of `kind` before; none when the
  // history cannot be read.
  static std::set<std::string> copiedInList(const std::filesystem::path& home, const ItemList& list, OutputKind kind);

  // How many listed items were copied into a package of `kind` before.
  int copiedCount(const ItemList& list, OutputKind kind);
  // Logs that count, and whether those items are left out.
  void tellCopied(int count, bool leftOut);
  // Removes those items from the list.
  void leaveOutCopied(ItemList& list, OutputKind kind);
  // Writes a finished item (packaged or not) with the snapshot of its page. Any thread.
  void recordItem(const ItemRecord& record, const std::string& address, OutputKind kind,
                  const std::string& packagePath);
  void packageWritten(const std::string& packagePath);

 private:
  RunHistory(std::unique_ptr<CopyHistory> history, LogSink* log) : history_(std::move(history)), log_(log) {}
  std::vector<int> copiedRows(const ItemList& list, OutputKind kind);
  void tellFailure(const std::string& error);

  std::unique_ptr<CopyHistory> history_;
  LogSink* log_;
  std::atomic<bool> failed_{false};
};

}  // namespace kestrune
