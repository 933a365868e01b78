/*
 * Builds the copied-items page. It has a searchable, sortable table of the copy history, reread
 * from the history file under the home folder on every refresh, and a second table for supplier
 * checks. Removing asks through the dialogs, deletes by the entry ids stored in each row's first
 * cell, rereads the table and emits historyChanged. A check runs checkSuppliers on a std::jthread
 * over the latest copies and posts its progress and final results back to the page's thread. There
 * checkFinished keeps the results in lastChecks_ and showChecks draws them. Changed items can then
 * be appended to the item list, skipping offers it already holds.
 */
#include "app/history_page.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "app/widget_dialogs.h"
#include "base/utf8_path.h"

namespace kestrune {

namespace {

// The entry's history id, kept in the first cell of its row.
constexpr int EntryIdRole = Qt::UserRole + 1;

// Formats in the local time zone, to the minute; 0 seconds gives "1970-01-01 00:00" when local
// time is UTC.
QString dateText(std::int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A value outside the four named verdicts falls through the switch and yields an empty string.
QString verdictText(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::Unchanged: return QStringLiteral("没有变化");
    case CheckVerdict::Changed: return QStringLiteral("有变化");
    case CheckVerdict::Gone: return QStringLiteral("货源已没有");
    case CheckVerdict::Unreadable: return QStringLiteral("页面读不到");
  }
  return {};
}

// "价格 8.80 → 9.90（黑色>500ml）；库存 120 → 7（红色>M）".
QString changeText(const ItemCheck& check) {
  // Only a Changed verdict lists differences; any other verdict shows the check's reason text as
  // it stands.
  if (check.verdict != CheckVerdict::Changed) return toQt(check.reason);
  QStringList parts;
  // Each change becomes "what before → now", with the SKU key in full-width brackets when one is
  // given; an empty side still prints, left blank.
  const auto change = [&](const char* what, const std::string& before, const std::string& now, const std::string& key) {
    QString part = QString::fromUtf8(what) + QLatin1Char(' ') + toQt(before) + QStringLiteral(" → ") + toQt(now);
    if (!key.empty()) part += QStringLiteral("（") + toQt(key) + QStringLiteral("）");
    parts << part;
  };
  // A whole-item field is listed when either side is non-empty, so a price that appeared or
  // vanished still shows. Parts keep this order: price, wholesale ranges, SKU prices, stock, SKU
  // stock, added SKUs, gone SKUs, pictures.
  if (!check.priceBefore.empty() || !check.priceNow.empty()) change("价格", check.priceBefore, check.priceNow, "");
  if (!check.rangesBefore.empty() || !check.rangesNow.empty()) change("批发价", check.rangesBefore, check.rangesNow, "");
  for (const SkuChange& sku : check.skuPrices) change("价格", sku.before, sku.now, sku.key);
  if (!check.quantityBefore.empty() || !check.quantityNow.empty()) change("库存", check.quantityBefore, check.quantityNow, "");
  for (const SkuChange& sku : check.skuQuantities) change("库存", sku.before, sku.now, sku.key);
  for (const std::string& key : check.skusAdded) parts << QStringLiteral("新增SKU（") + toQt(key) + QStringLiteral("）");
  for (const std::string& key : check.skusGone) parts << QStringLiteral("SKU已没有（") + toQt(key) + QStringLiteral("）");
  if (check.picturesChanged) parts << QStringLiteral("主图有变");
  return parts.join(QStringLiteral("；"));
}

// Shared setup for both tables: whole-row selection, no editing, no row numbers, 20-pixel rows, no
// wrapping, and the last column stretched to the view's edge.
QTableWidget* table(const QStringList& headers, const char* name, QWidget* parent) {
  auto* view = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  view->setObjectName(QString::fromLatin1(name));
  view->setHorizontalHeaderLabels(headers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(20);
  view->setWordWrap(false);
  view->horizontalHeader()->setStretchLastSection(true);
  return view;
}

}  // namespace

// Stacks a search row, the history table, a check status row and the check table; the history
// table gets three parts of the spare height to the check table's two.
HistoryPage::HistoryPage(ItemList& items, std::filesystem::path home, QWidget* parent)
    : QWidget(parent), items_(items), home_(std::move(home)) {
  setObjectName(QStringLiteral("historyPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 4, 8, 6);

  auto* top = new QHBoxLayout;
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("historySearch"));
  search_->setPlaceholderText(QStringLiteral("按标题或宝贝ID查找"));
  search_->setClearButtonEnabled(true);
  removeButton_ = new QPushButton(QStringLiteral("删除记录"), this);
  removeButton_->setObjectName(QStringLiteral("historyRemoveButton"));
  checkButton_ = new QPushButton(QStringLiteral("检查货源"), this);
  checkButton_->setObjectName(QStringLiteral("checkSuppliersButton"));
  checkButton_->setToolTip(QStringLiteral("重新读取已复制宝贝的货源页面（不下载图片），看价格、库存和SKU有没有变"));
  top->addWidget(search_, 1);
  top->addWidget(removeButton_);
  top->addWidget(checkButton_);
  column->addLayout(top);

  entries_ = table({QStringLiteral("复制时间"), QStringLiteral("宝贝ID"), QStringLiteral("标题"),
                    QStringLiteral("数据包类型"), QStringLiteral("结果"), QStringLiteral("数据包")},
                   "historyTable", this);
  // Extended selection lets several entries go at once. Sorting means on-screen order differs from
  // the history's, which is why each row carries its entry id.
  entries_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  entries_->setSortingEnabled(true);
  entries_->horizontalHeader()->resizeSection(0, 112);
  entries_->horizontalHeader()->resizeSection(2, 200);
  column->addWidget(entries_, 3);

  auto* checkRow = new QHBoxLayout;
  checkStatus_ = new QLabel(this);
  checkStatus_->setObjectName(QStringLiteral("checkStatus"));
  onlyChanged_ = new QCheckBox(QStringLiteral("只看有变化的"), this);
  onlyChanged_->setObjectName(QStringLiteral("onlyChanged"));
  // Checked by default, so Unchanged results stay hidden until the box is cleared; Gone and
  // Unreadable results always show.
  onlyChanged_->setChecked(true);
  toListButton_ = new QPushButton(QStringLiteral("有变化的放入列表"), this);
  toListButton_->setObjectName(QStringLiteral("changedToListButton"));
  toListButton_->setToolTip(QStringLiteral("把有变化的宝贝放进采集列表，重新生成数据包"));
  // Stays off until a finished check has found at least one changed item.
  toListButton_->setEnabled(false);
  checkRow->addWidget(checkStatus_, 1);
  checkRow->addWidget(onlyChanged_);
  checkRow->addWidget(toListButton_);
  column->addLayout(checkRow);

  checks_ = table({QStringLiteral("宝贝ID"), QStringLiteral("标题"), QStringLiteral("结果"), QStringLiteral("变化")},
                  "checkTable", this);
  checks_->horizontalHeader()->resizeSection(1, 200);
  column->addWidget(checks_, 2);

  connect(search_, &QLineEdit::textChanged, this, &HistoryPage::refresh);
  connect(removeButton_, &QPushButton::clicked, this, &HistoryPage::removeSelected);
  connect(checkButton_, &QPushButton::clicked, this, &HistoryPage::startCheck);
  // Toggling redraws lastChecks_ without checking again.
  connect(onlyChanged_, &QCheckBox::toggled, this, &HistoryPage::showChecks);
  connect(toListButton_, &QPushButton::clicked, this, &HistoryPage::putChangedIntoList);
}

HistoryPage::~HistoryPage() = default;

void HistoryPage::setCheckAllowed(bool allowed) {
  // The button stays off while a check runs even if checks become allowed; checkFinished turns it
  // back on from the flag stored here.
  checkAllowed_ = allowed;
  checkButton_->setEnabled(allowed && !checking());
}

void HistoryPage::tell(const std::string& text) {
  if (dialogs_) dialogs_->message(text, "提示");
}

void HistoryPage::refresh() {
  // The file is opened anew on each refresh, so changes made by a run or a removal show up.
  auto opened = CopyHistory::open(historyFileIn(home_));
  // Sorting is off while rows are filled: with it on, each setItem could re-sort the table and
  // later cells would land in the wrong row. It goes back on once every cell is set.
  entries_->setSortingEnabled(false);
  entries_->setRowCount(0);
  // On failure the table stays empty and the reason goes to the status line, not a dialog.
  if (!opened) {
    checkStatus_->setText(QStringLiteral("历史记录打不开：") + toQt(opened.error()));
    return;
  }
  // A damaged history was moved aside and a new one started; the user learns where the old file
  // went, and the page carries on with the new one.
  if (!opened->movedAside.empty()) {
    tell("已复制宝贝的历史记录已损坏（" + opened->damage + "），已移到\r\n" + pathText(opened->movedAside) +
         "\r\n重新开始记录。");
  }
  auto entries = opened->history->entries(fromQt(search_->text().trimmed()));
  if (!entries) {
    checkStatus_->setText(QStringLiteral("历史记录读不出：") + toQt(entries.error()));
    return;
  }
  entries_->setRowCount(static_cast<int>(entries->size()));
  for (int row = 0; row < static_cast<int>(entries->size()); ++row) {
    const CopiedItem& item = (*entries)[static_cast<std::size_t>(row)];
    // Any outcome other than Packaged shows as failed; an unwritten package adds its note to
    // either outcome.
    QString outcome = item.outcome == CopyOutcome::Packaged ? QStringLiteral("已复制") : QStringLiteral("失败");
    if (!item.packageWritten) outcome += QStringLiteral("（数据包未生成）");
    const QString cells[] = {dateText(item.copiedAt), toQt(item.offerId), toQt(item.title),
                             item.kind == OutputKind::TaobaoAssistant ? QStringLiteral("淘宝助理") : QStringLiteral("商机助理"), outcome, toQt(item.packagePath)};
    for (int column = 0; column < 6; ++column) {
      auto* cell = new QTableWidgetItem(cells[column]);
      cell->setToolTip(cells[column]);
      // Only the first cell keeps the id; removeSelected reads it from column 0, so it stays
      // correct after the user sorts.
      if (column == 0) cell->setData(EntryIdRole, QVariant::fromValue<qlonglong>(item.entryId));
      entries_->setItem(row, column, cell);
    }
  }
  entries_->setSortingEnabled(true);
}

void HistoryPage::removeSelected() {
  std::vector<std::int64_t> ids;
  // selectedRows gives one index per fully selected row, so a row counts once however many of its
  // cells are selected.
  for (const QModelIndex& index : entries_->selectionModel()->selectedRows()) {
    ids.push_back(entries_->item(index.row(), 0)->data(EntryIdRole).toLongLong());
  }
  if (ids.empty()) {
    tell("请先在表中选中要删除的记录。");
    return;
  }
  // Without dialogs there is no one to ask, so nothing is removed.
  if (!dialogs_ || !dialogs_->ask("删除选中的 " + std::to_string(ids.size()) +
                                      " 条记录？删除后这些宝贝不再算作已复制过。",
                                  "提示")) {
    return;
  }
  auto opened = CopyHistory::open(historyFileIn(home_));
  if (!opened) return tell("历史记录打不开：" + opened.error());
  // The table is reread only after a successful removal; historyChanged lets other views reread
  // too.
  if (auto removed = opened->history->remove(ids); !removed) return tell("记录没有删除：" + removed.error());
  refresh();
  emit historyChanged();
}

void HistoryPage::startCheck() {
  // A click while a worker runs, or while checks are not allowed, does nothing.
  if (checking() || !checkAllowed_) return;
  auto opened = CopyHistory::open(historyFileIn(home_));
  if (!opened) return tell("历史记录打不开：" + opened.error());
  auto copies = opened->history->latestCopies();
  if (!copies) return tell("历史记录读不出：" + copies.error());
  // An empty history starts no worker and leaves both buttons as they were.
  if (copies->empty()) return tell("还没有复制过的宝贝，生成数据包后再来检查货源。");
  checkButton_->setEnabled(false);
  toListButton_->setEnabled(false);
  // With the thread joinable and this false, checking() stays true until checkFinished runs.
  checkDone_ = false;
  checkStatus_->setText(QStringLiteral("正在检查货源：0/%1").arg(copies->size()));
  // checking() was false, so any earlier worker has already posted its result; this only waits for
  // its thread to return before the handle is reused.
  if (checker_.joinable()) checker_.join();
  // The copies move into the worker, which owns them. The stop token is what destroying the
  // jthread triggers, so a check ends with the page.
  checker_ = std::jthread([this, copies = std::move(*copies)](std::stop_token stop) {
    std::vector<ItemCheck> checks = checkSuppliers(copies, home_, stop, [this](const ItemCheck&, int done, int total) {
      // Progress arrives on the worker thread, so the label is touched only through a queued call
      // on the page's thread; with 12 copies it runs from "0/12" to "12/12".
      QMetaObject::invokeMethod(
          this, [this, done, total] { checkStatus_->setText(QStringLiteral("正在检查货源：%1/%2").arg(done).arg(total)); },
          Qt::QueuedConnection);
    });
    // A stopped check posts no result, since stop is only requested when the page is going away.
    if (stop.stop_requested()) return;
    QMetaObject::invokeMethod(this, [this, checks = std::move(checks)]() mutable { checkFinished(std::move(checks)); },
                              Qt::QueuedConnection);
  });
}

void HistoryPage::checkFinished(std::vector<ItemCheck> checks) {
  checkDone_ = true;
  checkButton_->setEnabled(checkAllowed_);
  lastChecks_ = std::move(checks);
  int counts[4] = {0, 0, 0, 0};
  // Counts are indexed by the verdict's numeric value; the status text reads slot 0 as unchanged,
  // 1 changed, 2 gone, 3 unreadable.
  for (const ItemCheck& check : lastChecks_) ++counts[static_cast<int>(check.verdict)];
  checkStatus_->setText(QStringLiteral("检查了 %1 个宝贝：没有变化 %2，有变化 %3，货源已没有 %4，页面读不到 %5")
                            .arg(lastChecks_.size())
                            .arg(counts[0])
                            .arg(counts[1])
                            .arg(counts[2])
                            .arg(counts[3]));
  // Only changed items can go to the list, so the button needs at least one.
  toListButton_->setEnabled(counts[1] > 0);
  showChecks();
}

void HistoryPage::showChecks() {
  checks_->setRowCount(0);
  for (const ItemCheck& check : lastChecks_) {
    if (onlyChanged_->isChecked() && check.verdict == CheckVerdict::Unchanged) continue;
    const int row = checks_->rowCount();
    checks_->insertRow(row);
    const QString cells[] = {toQt(check.copied.offerId), toQt(check.copied.title), verdictText(check.verdict),
                             changeText(check)};
    for (int column = 0; column < 4; ++column) {
      auto* cell = new QTableWidgetItem(cells[column]);
      cell->setToolTip(cells[column]);
      checks_->setItem(row, column, cell);
    }
  }
}

void HistoryPage::putChangedIntoList() {
  std::vector<ItemRow> rows;
  // Offers already in the list are skipped, so an item is not listed twice; three changed items
  // with one already listed append two rows and report 2.
  for (ItemRow& row : rowsToCopyAgain(lastChecks_)) {
    if (!items_.holdsOffer(row.id)) rows.push_back(std::move(row));
  }
  if (!rows.empty()) items_.appendRows(rows);
  // The signal and the message come even when nothing was added, with a count of 0.
  emit rowsAddedToList(static_cast<int>(rows.size()));
  tell(std::to_string(rows.size()) + " 个有变化的宝贝已放入采集列表，生成数据包即可按货源现在的样子重新复制。");
}

}  // namespace kestrune
