/*
 * Wraps a CopyHistory store for one generation run. open logs and returns null when the store
 * cannot be opened, and logs when a damaged file was moved aside. copiedRows matches the listed
 * ids against the store's marks for a package kind, and the count and the removal build on it.
 * recordItem and packageWritten write through the store. The first failure sets an atomic flag
 * that ends every later write and logs only once.
 */
#include "acquire/run_history.h"

#include <ctime>

#include "acquire/supplier_check.h"
#include "base/utf8_path.h"

namespace kestrune {

namespace {

std::vector<std::string> listedIds(const ItemList& list) {
  std::vector<std::string> ids;
  // One id per row, in row order, empty ids included, so copiedAmong sees the whole list in one
  // call.
  for (int row = 0; row < list.rowCount(); ++row) ids.push_back(list.rowText(row, IdColumn));
  return ids;
}

}  // namespace

std::unique_ptr<RunHistory> RunHistory::open(const std::filesystem::path& home, LogSink* log) {
  auto opened = CopyHistory::open(historyFileIn(home));
  if (!opened) {
    appendLogLine(log, "  已复制宝贝的历史记录打不开：" + opened.error() + "，这次生成不记入历史\r\n",
                  LogLineKind::Outcome);
    return nullptr;
  }
  if (!opened->movedAside.empty()) {
    appendLogLine(log, "  已复制宝贝的历史记录已损坏（" + opened->damage + "），已移到 " +
                           pathText(opened->movedAside) + "，重新开始记录\r\n",
                  LogLineKind::Outcome);
  }
  return std::unique_ptr<RunHistory>(new RunHistory(std::move(opened->history), log));
}

std::set<std::string> RunHistory::copiedInList(const std::filesystem::path& home, const ItemList& list,
                                               OutputKind kind) {
  auto opened = CopyHistory::open(historyFileIn(home));
  // Unlike open, this gives up silently: any open or read error yields an empty set.
  if (!opened) return {};
  auto marks = opened->history->copiedAmong(listedIds(list), kind);
  std::set<std::string> ids;
  if (marks) {
    for (const auto& [id, mark] : *marks) ids.insert(id);
  }
  return ids;
}

std::vector<int> RunHistory::copiedRows(const ItemList& list, OutputKind kind) {
  std::vector<int> rows;
  auto marks = history_->copiedAmong(listedIds(list), kind);
  // A failed read is handled like a failed write: it is logged once and history is switched off,
  // and the caller sees no copied rows.
  if (!marks) {
    tellFailure(marks.error());
    return rows;
  }
  for (int row = 0; row < list.rowCount(); ++row) {
    // Rows are scanned again rather than mapped from ids, so duplicate ids in the list each yield
    // their own row.
    if (marks->contains(list.rowText(row, IdColumn))) rows.push_back(row);
  }
  return rows;
}

int RunHistory::copiedCount(const ItemList& list, OutputKind kind) {
  return static_cast<int>(copiedRows(list, kind).size());
}

void RunHistory::tellCopied(int count, bool leftOut) {
  // When none were found and none are left out, there is nothing to say.
  if (count == 0 && !leftOut) return;
  appendLogLine(log_, "  列表中以前复制过（同类数据包）的宝贝：" + std::to_string(count) + " 个" +
                          (leftOut ? "，跳过不再复制\r\n" : "，这次照样复制\r\n"),
                LogLineKind::Outcome);
}

void RunHistory::leaveOutCopied(ItemList& list, OutputKind kind) {
  const std::vector<int> rows = copiedRows(list, kind);
  if (rows.empty()) return;
  // Rows come from copiedRows on this same list, so the indices are valid for the selection that
  // deleteSelectedRows removes.
  list.setSelection(rows);
  list.deleteSelectedRows();
}

void RunHistory::recordItem(const ItemRecord& record, const std::string& address, OutputKind kind,
                            const std::string& packagePath) {
  // After the first failure, nothing more is written for the rest of this run.
  if (failed_) return;
  CopiedItem item;
  item.offerId = record.offerId;
  item.address = address;
  // Falls back to the list's name when the page gave no title.
  item.title = record.title.empty() ? record.listName : record.title;
  item.kind = kind;
  item.packagePath = packagePath;
  item.copiedAt = std::time(nullptr);
  // Failed items are written too, with their reason, so only the outcome field separates them from
  // packaged ones.
  item.outcome = record.importable() ? CopyOutcome::Packaged : CopyOutcome::Failed;
  item.failureReason = record.failureReason;
  // A snapshot is taken only when page text was fetched.
  if (!record.pageText.empty()) item.snapshot = snapshotOfOffer(record.offer);
  if (auto written = history_->record(item); !written) tellFailure(written.error());
}

void RunHistory::packageWritten(const std::string& packagePath) {
  if (failed_) return;
  if (auto marked = history_->markPackageWritten(packagePath); !marked) tellFailure(marked.error());
}

void RunHistory::tellFailure(const std::string& error) {
  // exchange returns the old value, so among threads that fail together only the first logs.
  if (failed_.exchange(true)) return;
  appendLogLine(log_, "  已复制宝贝的历史记录写入失败：" + pathText(history_->file()) + "（" + error +
                          "），这次生成不再记入历史\r\n",
                LogLineKind::Outcome);
}

}  // namespace kestrune
