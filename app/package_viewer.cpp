/*
 * Builds the window that lists a package's items and lets the user take items out or cut long
 * titles, then save. open reads the package through the core and turns each row into a
 * PackageItemModel::Item holding findings, SKUs, picture paths, price text and category.
 * PackageItemFilter sits between the model and the table: it hides removed rows, and rows without
 * findings when asked, and sorts by SortRole. Edits only flag items in the model; save gathers
 * those flags into PackageEdits, rewrites the file, deletes the pictures that belonged to removed
 * items, and reopens the file. Thumbnails are read lazily by a zero-interval timer that data()
 * starts.
 */
#include "app/package_viewer.h"

#include <QCheckBox>
#include <QColor>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <memory>
#include <system_error>

#include "acquire/row_import_check.h"
#include "app/widget_dialogs.h"
#include "base/atomic_file.h"
#include "base/utf8_path.h"

namespace kestrune {

namespace {

// Edge lengths in pixels for the list's thumbnails and the detail pane's pictures; readPicture
// shrinks each picture to fit a square of this size.
constexpr int ThumbnailSize = 48;
constexpr int DetailPictureSize = 120;
// Thumbnails kept at once: a few screenfuls, whatever the size of the package.
constexpr int ThumbnailsHeld = 300;
// Thumbnails read per turn of the event loop, so that scrolling never waits for a screenful.
constexpr int ThumbnailsPerTurn = 8;

// Parses the whole text as a double with from_chars. Empty text, a parse error or trailing
// characters give nullopt, so "8.8" yields 8.8 but "8.8元" and "" yield nothing.
std::optional<double> numberOf(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Returns the picture scaled to fit within size×size with its aspect ratio kept; a file that
// cannot be read gives a null QImage, which callers test for.
QImage readPicture(const std::filesystem::path& file, int size) {
  QImageReader reader(toQt(pathText(file)));
  // Picture files carry the package's own suffix, not their type's.
  reader.setDecideFormatFromContent(true);
  const QSize full = reader.size();
  // When the reader knows the full size up front, it decodes straight to the smaller size instead
  // of decoding the full image and shrinking it.
  if (full.isValid() && (full.width() > size || full.height() > size)) {
    reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  // Catches pictures whose size was unknown before decoding, so no image larger than size ever
  // comes back.
  if (!image.isNull() && (image.width() > size || image.height() > size)) {
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

// "8.80", or the range of the SKUs' or price ranges' prices: "5.00–7.00".
void describePrice(PackageItemModel::Item& item) {
  // Each parsable price is kept with its original text, in step, so the shown range keeps the
  // package's own spelling, such as "5.00" rather than 5.
  std::vector<double> prices;
  std::vector<std::string> texts;
  const auto take = [&](std::string_view text) {
    if (const auto value = numberOf(text)) {
      prices.push_back(*value);
      texts.emplace_back(text);
    }
  };
  // priceRanges, when present, wins over SKU prices. It is a backtick-separated list with the
  // price after each entry's first colon: "1:5.00`10:7.00" takes "5.00" and "7.00". Entries with
  // no colon or an unparsable price are skipped.
  if (!item.row.priceRanges.empty()) {
    std::string_view ranges = item.row.priceRanges;
    while (!ranges.empty()) {
      const std::size_t end = ranges.find('`');
      const std::string_view range = ranges.substr(0, end);
      const std::size_t colon = range.find(':');
      if (colon != std::string_view::npos) take(range.substr(colon + 1));
      // With no further backtick the last entry has just been taken, so the loop ends.
      ranges = end == std::string_view::npos ? std::string_view() : ranges.substr(end + 1);
    }
  } else {
    for (const PackageSku& sku : item.skus) take(sku.price);
  }
  // Nothing parsable: the row's own price text is shown as it stands, and it sorts as 0 when it is
  // not a number.
  if (prices.empty()) {
    item.price = toQt(item.row.price);
    item.sortPrice = numberOf(item.row.price).value_or(0);
    return;
  }
  // minmax_element gives the first minimum and the last maximum, and their positions index texts.
  // Equal ends show one price, so 5.00 and 5.00 give "5.00"; otherwise "5.00–7.00". Sorting uses
  // the low end.
  const auto [low, high] = std::minmax_element(prices.begin(), prices.end());
  const std::string& lowText = texts[static_cast<std::size_t>(low - prices.begin())];
  const std::string& highText = texts[static_cast<std::size_t>(high - prices.begin())];
  item.price = *low == *high ? toQt(lowText) : toQt(lowText + "–" + highText);
  item.sortPrice = *low;
}

// Joins the findings' words with a full-width semicolon and puts the 【会被拒绝】 mark in front of each
// refused one; no findings give an empty string.
QString findingsText(const std::vector<ImportFinding>& findings) {
  QStringList words;
  for (const ImportFinding& finding : findings) {
    words << (finding.severity == FindingSeverity::Refused ? QStringLiteral("【会被拒绝】") : QString()) +
                 toQt(finding.words);
  }
  return words.join(QStringLiteral("；"));
}

// A description's HTML as the text a reader sees.
QString descriptionText(const std::string& html) {
  // Qt's rich-text parser produces the plain text. Images in the HTML become object replacement
  // characters, which are dropped so they do not show as boxes.
  QString text = QTextDocumentFragment::fromHtml(toQt(html)).toPlainText();
  text.remove(QChar::ObjectReplacementCharacter);
  return text;
}

}  // namespace

// Each insert uses QCache's default cost of 1, so the limit counts pixmaps: at most ThumbnailsHeld
// are kept, and the least recently used go first. The zero-interval timer fires once per
// event-loop turn while rows wait.
PackageItemModel::PackageItemModel(QObject* parent) : QAbstractTableModel(parent) {
  thumbnails_.setMaxCost(ThumbnailsHeld);
  thumbnailTimer_.setInterval(0);
  connect(&thumbnailTimer_, &QTimer::timeout, this, &PackageItemModel::loadPendingThumbnails);
}

// Cached thumbnails and queued rows are keyed by row number, so they are dropped with the old
// items; otherwise they would show or load pictures for the wrong lines.
void PackageItemModel::setItems(std::vector<Item> items) {
  beginResetModel();
  items_ = std::move(items);
  thumbnails_.clear();
  pending_.clear();
  queued_.clear();
  endResetModel();
}

int PackageItemModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int PackageItemModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant PackageItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Vertical headers number the lines from 1; roles other than display text give nothing.
  if (orientation == Qt::Vertical) return section + 1;
  switch (section) {
    case Picture: return QStringLiteral("主图");
    case Title: return QStringLiteral("标题");
    case TitleLength: return QStringLiteral("长度");
    case Price: return QStringLiteral("价格");
    case SkuCount: return QStringLiteral("SKU");
    case Category: return QStringLiteral("类目");
    case Findings: return QStringLiteral("导入问题");
    default: return {};
  }
}

// Answers three kinds of role: the custom roles the filter and sorting use, the decoration that
// starts lazy thumbnail loading, and colours, tooltips and text. Rows past the end give an empty
// value.
QVariant PackageItemModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Item& item = items_[static_cast<std::size_t>(index.row())];
  // These two roles ignore the column, so the filter can ask column 0.
  if (role == HasFindingsRole) return !item.findings.empty();
  if (role == RemovedRole) return item.removed;
  const int length = static_cast<int>(importTitleLength(item.row.title));
  // Sort keys stay numeric, and Picture sorts by package order. Findings sort by count plus 1000
  // when any finding would be refused, so an item with one refused finding (1001) sorts after one
  // with three plain ones (3). Other columns sort by their display text.
  if (role == SortRole) {
    switch (index.column()) {
      case Picture: return index.row();
      case TitleLength: return length;
      case Price: return item.sortPrice;
      case SkuCount: return static_cast<int>(item.skus.size());
      case Findings:
        return static_cast<int>(item.findings.size()) + (refused(item.findings) ? 1000 : 0);
      default: return data(index, Qt::DisplayRole);
    }
  }
  // A cached thumbnail is returned at once. On a miss the row is queued once, with queued_
  // blocking duplicates from repeated paints, and nothing is shown until loadPendingThumbnails
  // reports the cell changed. data() is const, so the queues are mutable and the timer is started
  // through const_cast.
  if (role == Qt::DecorationRole && index.column() == Picture) {
    if (item.pictures.empty()) return {};
    if (const QPixmap* cached = thumbnails_.object(index.row())) return *cached;
    // Asked for only while in sight: read soon, a few at a time.
    if (queued_.insert(index.row()).second) {
      pending_.push_back(index.row());
      if (!thumbnailTimer_.isActive()) const_cast<QTimer&>(thumbnailTimer_).start();
    }
    return {};
  }
  // Titles longer than LongestImportTitle, as importTitleLength counts them, show their length in
  // red.
  if (role == Qt::ForegroundRole && index.column() == TitleLength && length > static_cast<int>(LongestImportTitle)) {
    return QColor(Qt::red);
  }
  if (role == Qt::ForegroundRole && index.column() == Findings && refused(item.findings)) return QColor(Qt::red);
  if (role == Qt::ToolTipRole && index.column() == Findings) return findingsText(item.findings);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case Title: return toQt(item.row.title);
    case TitleLength: return length;
    case Price: return item.price;
    case SkuCount: return static_cast<int>(item.skus.size());
    case Category: return item.category;
    case Findings: return findingsText(item.findings);
    default: return {};
  }
}

// Handles up to ThumbnailsPerTurn queued rows per timer tick, oldest first, and skips rows past
// the current item count. Each row leaves the queue before it is read, so a later data() call can
// queue it again. thumbnailsLoaded_ counts every read attempt, failed or not. The timer stops once
// the queue is empty, and data() starts it again on the next miss.
void PackageItemModel::loadPendingThumbnails() {
  for (int done = 0; done < ThumbnailsPerTurn && !pending_.empty(); ++done) {
    const int row = pending_.front();
    pending_.erase(pending_.begin());
    queued_.erase(row);
    if (row >= rowCount()) continue;
    // data() queues only rows that have pictures, so front() exists; it is the first main picture
    // when the item has one.
    const QImage image = readPicture(items_[static_cast<std::size_t>(row)].pictures.front(), ThumbnailSize);
    ++thumbnailsLoaded_;
    if (image.isNull()) continue;
    // A picture that cannot be read is asked for again only when its line comes back into sight.
    thumbnails_.insert(row, new QPixmap(QPixmap::fromImage(image)));
    // Only the picture cell is reported changed, so the view repaints just that decoration.
    const QModelIndex cell = index(row, Picture);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
  }
  if (pending_.empty()) thumbnailTimer_.stop();
}

// Only flags the item. It stays in items_ so that row numbers keep matching the package's rows,
// which save relies on to build removedRows.
void PackageItemModel::markRemoved(int row) {
  items_[static_cast<std::size_t>(row)].removed = true;
  emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// cutImportTitle decides the shorter title, and an unchanged result does nothing. Otherwise the
// title is replaced and marked for save, and any title-too-long finding is dropped so the Findings
// column and the filter stop counting it.
void PackageItemModel::cutTitle(int row) {
  Item& item = items_[static_cast<std::size_t>(row)];
  const std::string cut = cutImportTitle(item.row.title);
  if (cut == item.row.title) return;
  item.row.title = cut;
  item.titleCut = true;
  std::erase_if(item.findings, [](const ImportFinding& finding) { return finding.code == "title-too-long"; });
  emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void PackageItemFilter::setOnlyWithFindings(bool only) {
  onlyWithFindings_ = only;
  // Re-runs filterAcceptsRow on every row, so ticking the box shows or hides lines at once.
  invalidateFilter();
}

bool PackageItemFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
  // Removed items are always hidden; other items are hidden only when the box is on and they have
  // no findings.
  if (index.data(PackageItemModel::RemovedRole).toBool()) return false;
  return !onlyWithFindings_ || index.data(PackageItemModel::HasFindingsRole).toBool();
}

// The widget is a separate top-level window that is deleted when closed. Sorting goes through the
// proxy by SortRole.
PackageViewer::PackageViewer(UserDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs) {
  setObjectName(QStringLiteral("packageViewer"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(1000, 700);

  model_ = new PackageItemModel(this);
  filter_ = new PackageItemFilter(this);
  filter_->setSourceModel(model_);
  filter_->setSortRole(PackageItemModel::SortRole);

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("packageSummary"));
  summary_->setWordWrap(true);
  onlyProblems_ = new QCheckBox(QStringLiteral("只看有问题的"), this);
  onlyProblems_->setObjectName(QStringLiteral("onlyProblems"));
  removeButton_ = new QPushButton(QStringLiteral("删除所选宝贝"), this);
  removeButton_->setObjectName(QStringLiteral("removeItems"));
  cutTitleButton_ = new QPushButton(QStringLiteral("截断超长标题"), this);
  cutTitleButton_->setObjectName(QStringLiteral("cutTitles"));
  saveButton_ = new QPushButton(QStringLiteral("保存"), this);
  saveButton_->setObjectName(QStringLiteral("savePackage"));
  saveButton_->setEnabled(false);

  view_ = new QTableView(this);
  view_->setObjectName(QStringLiteral("packageItems"));
  view_->setModel(filter_);
  view_->setSortingEnabled(true);
  // Column -1 leaves the proxy in package order until the user clicks a header.
  view_->sortByColumn(-1, Qt::AscendingOrder);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setIconSize(QSize(ThumbnailSize, ThumbnailSize));
  view_->setWordWrap(false);
  // Fixed heights and widths: sizing to contents would read every line, thumbnails included.
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(ThumbnailSize + 4);
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view_->horizontalHeader()->setStretchLastSection(true);
  // One width for each column up to Category; Findings, the last column, stretches instead.
  const int widths[] = {ThumbnailSize + 8, 360, 44, 100, 44, 90};
  for (int column = 0; column < 6; ++column) view_->setColumnWidth(column, widths[column]);

  pictures_ = new QListWidget(this);
  pictures_->setObjectName(QStringLiteral("itemPictures"));
  pictures_->setViewMode(QListView::IconMode);
  pictures_->setIconSize(QSize(DetailPictureSize, DetailPictureSize));
  pictures_->setResizeMode(QListView::Adjust);
  pictures_->setMovement(QListView::Static);
  skuTable_ = new QTableWidget(0, 3, this);
  skuTable_->setObjectName(QStringLiteral("itemSkus"));
  skuTable_->setHorizontalHeaderLabels({QStringLiteral("销售属性"), QStringLiteral("价格"), QStringLiteral("数量")});
  skuTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  skuTable_->horizontalHeader()->setStretchLastSection(true);
  skuTable_->setColumnWidth(0, 220);
  description_ = new QPlainTextEdit(this);
  description_->setObjectName(QStringLiteral("itemDescription"));
  description_->setReadOnly(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(onlyProblems_);
  buttons->addStretch();
  buttons->addWidget(cutTitleButton_);
  buttons->addWidget(removeButton_);
  buttons->addWidget(saveButton_);
  auto* details = new QSplitter(Qt::Horizontal, this);
  details->addWidget(pictures_);
  details->addWidget(skuTable_);
  details->addWidget(description_);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(view_);
  split->addWidget(details);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addLayout(buttons);
  layout->addWidget(split, 1);

  connect(onlyProblems_, &QCheckBox::toggled, filter_, &PackageItemFilter::setOnlyWithFindings);
  connect(removeButton_, &QPushButton::clicked, this, &PackageViewer::removeSelected);
  connect(cutTitleButton_, &QPushButton::clicked, this, &PackageViewer::cutSelectedTitles);
  connect(saveButton_, &QPushButton::clicked, this, &PackageViewer::save);
  // The detail pane follows the selection, so each change rereads the first selected item's
  // pictures at detail size.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PackageViewer::showSelected);
}

// On failure the window keeps what it showed before. On success it replaces file, package and
// picture place, builds one Item per row with findings[i] matching row i, and resets the model,
// edit flag, title, summary and detail pane. save calls this again to reload what it wrote.
bool PackageViewer::open(const std::filesystem::path& file) {
  std::expected<PackageFile, std::string> read = readPackageFile(file);
  if (!read) {
    dialogs_.message("数据包打不开：\r\n" + pathText(file) + "\r\n" + read.error(), "提示");
    return false;
  }
  file_ = file;
  package_ = std::move(*read);
  place_ = picturePlaceOf(package_, file);
  std::vector<std::vector<ImportFinding>> findings = checkPackageRows(package_, file);

  std::vector<PackageItemModel::Item> items;
  items.reserve(package_.rows.size());
  for (std::size_t i = 0; i < package_.rows.size(); ++i) {
    PackageItemModel::Item item;
    item.row = importRowOf(package_, package_.rows[i]);
    item.findings = std::move(findings[i]);
    // An item whose SKUs cannot be read shows none, and the open does not fail.
    item.skus = skusOf(item.row).value_or(std::vector<PackageSku>{});
    // Main pictures come before sale-property pictures, so pictures.front() feeds the thumbnail.
    // Each name gets the package's picture suffix inside the picture folder.
    for (const PictureRole role : {PictureRole::Main, PictureRole::SaleProperty}) {
      for (const std::string& name : pictureNames(item.row.pictureList, role)) {
        item.pictures.push_back(place_.folder / pathFromUtf8(name + place_.suffix));
      }
    }
    describePrice(item);
    const std::string name = packageCategoryName(package_, item.row.categoryId);
    // Shows the id alone when the package gives no name for the category, otherwise the id and the
    // name.
    item.category = toQt(name.empty() ? item.row.categoryId : item.row.categoryId + " " + name);
    items.push_back(std::move(item));
  }
  model_->setItems(std::move(items));
  edited_ = false;
  saveButton_->setEnabled(false);
  setWindowTitle(QStringLiteral("数据包 - ") + toQt(pathText(file.filename())));
  refreshSummary();
  showSelected();
  return true;
}

// Counts only items that are not removed, so the numbers fall as soon as items are taken out,
// before saving. A missing picture folder is reported because every picture path points into it.
void PackageViewer::refreshSummary() {
  int shown = 0;
  int withFindings = 0;
  int refusedItems = 0;
  for (int row = 0; row < model_->rowCount(); ++row) {
    const PackageItemModel::Item& item = model_->item(row);
    if (item.removed) continue;
    ++shown;
    if (!item.findings.empty()) ++withFindings;
    if (refused(item.findings)) ++refusedItems;
  }
  QString text = toQt(pathText(file_)) + QStringLiteral("\n%1 个宝贝 · %2 个宝贝有导入问题 · %3 个会被拒绝")
                                             .arg(shown)
                                             .arg(withFindings)
                                             .arg(refusedItems);
  std::error_code error;
  // The error_code overload does not throw, and any error counts as no folder.
  if (!std::filesystem::is_directory(place_.folder, error)) {
    text += QStringLiteral("\n图片文件夹不存在：") + toQt(pathText(place_.folder)) +
            QStringLiteral("，宝贝的图片都看不到，导入时也会缺图");
  }
  if (edited_) text += QStringLiteral(" · 有改动，尚未保存");
  summary_->setText(text);
}

// Maps the selected lines through the proxy to model rows and sorts them, so front() is the lowest
// model row, not the first one clicked.
std::vector<int> PackageViewer::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
    rows.push_back(filter_->mapToSource(index).row());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void PackageViewer::showSelected() {
  // The detail widgets are cleared first, so an empty selection leaves an empty pane.
  pictures_->clear();
  skuTable_->setRowCount(0);
  description_->clear();
  const std::vector<int> rows = selectedRows();
  if (rows.empty()) return;
  const PackageItemModel::Item& item = model_->item(rows.front());
  // Pictures are read synchronously, one entry per file, named by file name; an unreadable picture
  // still gets an entry, with no icon.
  for (const std::filesystem::path& picture : item.pictures) {
    const QImage image = readPicture(picture, DetailPictureSize);
    auto* entry = new QListWidgetItem(toQt(pathText(picture.filename())), pictures_);
    if (!image.isNull()) entry->setIcon(QIcon(QPixmap::fromImage(image)));
  }
  skuTable_->setRowCount(static_cast<int>(item.skus.size()));
  for (std::size_t i = 0; i < item.skus.size(); ++i) {
    const PackageSku& sku = item.skus[i];
    // Trailing semicolons are dropped and inner ones shown as " / ", so "a;b;" becomes "a / b".
    std::string values = sku.values;
    while (values.ends_with(';')) values.pop_back();
    const int row = static_cast<int>(i);
    skuTable_->setItem(row, 0, new QTableWidgetItem(toQt(values).replace(QLatin1Char(';'), QStringLiteral(" / "))));
    skuTable_->setItem(row, 1, new QTableWidgetItem(toQt(sku.price)));
    skuTable_->setItem(row, 2, new QTableWidgetItem(toQt(sku.quantity)));
  }
  description_->setPlainText(descriptionText(item.row.description));
}

// Does nothing without a selection, or unless the user takes the first choice. Items are only
// flagged, since the file and pictures change only at save, and invalidate re-filters so the
// flagged lines vanish.
void PackageViewer::removeSelected() {
  const std::vector<int> rows = selectedRows();
  if (rows.empty()) return;
  const std::string question = "从数据包中删除所选的 " + std::to_string(rows.size()) +
                               " 个宝贝吗？\r\n保存时它们的图片也会从图片文件夹中删除。";
  if (dialogs_.choose(question, "提示", {"删除", "取消"}) != 0) return;
  for (int row : rows) model_->markRemoved(row);
  filter_->invalidate();
  edited_ = true;
  saveButton_->setEnabled(true);
  refreshSummary();
}

// Only titles longer than LongestImportTitle are cut, and the save button and the unsaved note
// come on only when at least one title was cut.
void PackageViewer::cutSelectedTitles() {
  bool changed = false;
  for (int row : selectedRows()) {
    if (importTitleLength(model_->item(row).row.title) <= LongestImportTitle) continue;
    model_->cutTitle(row);
    changed = true;
  }
  if (!changed) return;
  edited_ = true;
  saveButton_->setEnabled(true);
  refreshSummary();
}

// Walks the items in model order, so row numbers are the package's row indexes. Removed rows go to
// removedRows and their pictures are queued for deletion; kept rows with cut titles go to titles.
// The file is written before any picture is deleted, so a failed write leaves every picture in
// place.
bool PackageViewer::save() {
  PackageEdits edits;
  std::set<std::string> keptDescriptionFiles;
  std::vector<std::filesystem::path> goners;
  std::set<std::string> removedDescriptionFiles;
  for (int row = 0; row < model_->rowCount(); ++row) {
    const PackageItemModel::Item& item = model_->item(row);
    const auto index = static_cast<std::size_t>(row);
    const std::vector<std::string> described = descriptionPictureFiles(item.row.description);
    if (item.removed) {
      edits.removedRows.push_back(index);
      goners.insert(goners.end(), item.pictures.begin(), item.pictures.end());
      removedDescriptionFiles.insert(described.begin(), described.end());
    } else {
      if (item.titleCut) edits.titles[index] = item.row.title;
      keptDescriptionFiles.insert(described.begin(), described.end());
    }
  }
  // A description picture may be another item's too; it stays while a kept item shows it.
  for (const std::string& file : removedDescriptionFiles) {
    if (!keptDescriptionFiles.contains(file)) goners.push_back(place_.folder / pathFromUtf8(file));
  }
  if (const auto written = writeFileAtomically(file_, editedPackageBytes(package_, edits)); !written) {
    dialogs_.message("数据包没有保存：\r\n" + pathText(file_) + "\r\n" + written.error(), "提示");
    return false;
  }
  // Deletion errors are ignored, so a picture that is already gone or cannot be deleted does not
  // stop the reload.
  for (const std::filesystem::path& picture : goners) {
    std::error_code ignored;
    std::filesystem::remove(picture, ignored);
  }
  // Reloading clears the edit state; it returns false if the written file cannot be read back.
  return open(file_);
}

void PackageViewer::closeEvent(QCloseEvent* event) {
  // Choice 2 keeps the window open, and so does choice 0 when the save fails; choice 1 closes
  // without saving. An accepted close deletes the window through WA_DeleteOnClose.
  if (edited_) {
    const std::size_t answer =
        dialogs_.choose("数据包的改动还没有保存。保存吗？", "提示", {"保存", "不保存", "取消"});
    if (answer == 2 || (answer == 0 && !save())) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

PackageViewer* openPackageViewer(QWidget* parent, UserDialogs& dialogs, const std::filesystem::path& file) {
  // The unique_ptr deletes the window when the file cannot be opened, so a failed open leaves no
  // window behind.
  auto viewer = std::make_unique<PackageViewer>(dialogs, parent);
  if (!viewer->open(file)) return nullptr;
  viewer->show();
  viewer->raise();
  // From here the window is its parent's, and deletes itself when closed.
  return viewer.release();
}

void choosePackageToView(QWidget* parent, UserDialogs& dialogs) {
  const std::optional<std::filesystem::path> file =
      dialogs.chooseOpenFile("打开数据包", "数据包(*.csv);;所有文件(*)");
  // When no file comes back, nothing opens. A failed open has already told the user why.
  if (file) openPackageViewer(parent, dialogs, *file);
}

}  // namespace kestrune
