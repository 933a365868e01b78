/*
 * Mirrors the item list into two files under the options folder. As an ItemList observer, every
 * change except a selection schedules a single-shot timer on this object's thread, and flush
 * writes rows and name when either differs from what was last written. restore, run at start-up,
 * seeds writtenRows_ and writtenName_ with what the files already hold and then appends the kept
 * rows, so when the list started empty the flush this triggers finds the files unchanged. The
 * destructor detaches from the list before its final flush.
 */
#include "app/list_keeper.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/atomic_file.h"
#include "base/program_home.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "items/item_list_file.h"

namespace kestrune {

ListKeeper::ListKeeper(ItemList& list, std::filesystem::path home, std::shared_ptr<LogSink> log, QObject* parent)
    : QObject(parent), list_(list), home_(std::move(home)), log_(std::move(log)) {
  // Single-shot and not restarted while it runs (see changed), so a burst of changes is written at
  // most 200 ms after its first change.
  writeTimer_.setSingleShot(true);
  writeTimer_.setInterval(WriteDelayMs);
  connect(&writeTimer_, &QTimer::timeout, this, &ListKeeper::flush);
  list_.addObserver(this);
}

ListKeeper::~ListKeeper() {
  // Detached first, so nothing the list does during the last flush reaches an object being
  // destroyed.
  list_.removeObserver(this);
  flush();
}

std::filesystem::path ListKeeper::listFile(const std::filesystem::path& home) {
  return optionsFolder(home) / "list.txt";
}

std::filesystem::path ListKeeper::nameFile(const std::filesystem::path& home) {
  return optionsFolder(home) / "list-name.txt";
}

int ListKeeper::restore() {
  const std::filesystem::path file = listFile(home_);
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return 0;
  auto rows = readItemListFile(file);
  if (!rows) {
    // Written over, the list would be lost for good; set aside, the user can still look at it.
    const std::filesystem::path aside = optionsFolder(home_) / "list-unreadable.txt";
    // If the rename fails, the error code is kept and the log says the file is still in place; the
    // list starts empty either way.
    std::filesystem::rename(file, aside, error);
    appendLogLine(log_.get(), "  上次的宝贝列表无法读取（" + rows.error() + "），列表从空开始；原文件" +
                                  (error ? "仍在 " + pathText(file) : "已改名为 " + pathText(aside)) + "\r\n",
                  LogLineKind::Outcome);
    return 0;
  }
  std::ifstream nameIn(nameFile(home_), std::ios::binary);
  std::string name;
  // A name is a line of a title; anything longer is not one this program wrote.
  name.resize(4096);
  nameIn.read(name.data(), static_cast<std::streamsize>(name.size()));
  name.resize(static_cast<std::size_t>(nameIn.gcount()));
  name = Trim(name);

  // Seeded from the rows' own file bytes, so the append below, which notifies this observer, does
  // not rewrite identical files.
  writtenRows_ = itemListFileBytes(*rows);
  writtenName_ = name;
  const int count = static_cast<int>(rows->size());
  list_.appendRows(std::move(*rows));
  if (count > 0) list_.setName(std::move(name));
  if (count > 0) {
    appendLogLine(log_.get(), "  上次的宝贝列表已恢复：" + std::to_string(count) + " 个宝贝\r\n");
  }
  return count;
}

void ListKeeper::changed() {
  QMetaObject::invokeMethod(
      this, [this] { if (!writeTimer_.isActive()) writeTimer_.start(); }, Qt::QueuedConnection);
}

void ListKeeper::flush() {
  // Stopped so that a direct call, on exit or in the destructor, also cancels a pending timeout.
  writeTimer_.stop();
  const std::string rows = itemListFileBytes(list_.rows());
  const std::string name = list_.name();
  // Compared as file bytes: a row changed and changed back within the delay writes nothing.
  if (rows == writtenRows_ && name == writtenName_) return;
  std::error_code ignored;
  std::filesystem::create_directories(optionsFolder(home_), ignored);
  std::expected<void, std::string> written = writeFileAtomically(listFile(home_), rows);
  std::filesystem::path failedFile = listFile(home_);
  if (written) {
    // The name is written only after the rows succeed; failedFile follows whichever write was
    // tried last.
    written = writeFileAtomically(nameFile(home_), name);
    failedFile = nameFile(home_);
  }
  if (!written) {
    // Said once until a write succeeds again; the next change tries again.
    if (!failureSaid_) {
      appendLogLine(log_.get(), "  宝贝列表没有保存到 " + pathText(failedFile) + "（" + written.error() +
                                    "），程序退出后列表将不会恢复\r\n",
                    LogLineKind::Outcome);
    }
    failureSaid_ = true;
    return;
  }
  failureSaid_ = false;
  writtenRows_ = rows;
  writtenName_ = name;
}

}  // namespace kestrune
