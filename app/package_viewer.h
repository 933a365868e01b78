// The package viewer ("打开数据包", and "查看数据包" of the completion window): any package of
// either kind, read from its file and picture folder, one line per item with its first main
// picture, title, price, SKUs, category and import findings; the selected item's pictures, SKU
// table and description below. The user may take items out or cut long titles and save: the file
// is rewritten whole and atomically, with nothing else of it changed. Reading, checking and
// rewriting the package are the core's; this window only shows them.
#pragma once

#include <QAbstractTableModel>
#include <QCache>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <set>
#include <vector>

#include "base/user_dialogs.h"
#include "package/import_checks.h"
#include "package/package_file.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTableWidget;

namespace kestrune {

// The items of a package as the viewer's list shows them. Thumbnails are read only for the lines
// the view asks for (those in sight), a few at a time, and only so many are kept, so a package
// of a thousand items opens at once and holds no more pictures than a screenful.
class PackageItemModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { Picture, Title, TitleLength, Price, SkuCount, Category, Findings, ColumnCount };
  static constexpr int SortRole = Qt::UserRole;
  static constexpr int HasFindingsRole = Qt::UserRole + 1;
  static constexpr int RemovedRole = Qt::UserRole + 2;

  struct Item {
    ImportRow row;
    std::vector<ImportFinding> findings;
    std::vector<PackageSku> skus;
    std::vector<std::filesystem::path> pictures;  // main pictures first, then sale values'
    QString price;
    double sortPrice = 0;
    QString category;
    bool removed = false;
    bool titleCut = false;
  };

  explicit PackageItemModel(QObject* parent = nullptr);

  void setItems(std::vector<Item> items);
  const Item& item(int row) const { return items_[static_cast<std::size_t>(row)]; }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void markRemoved(int row);
  void cutTitle(int row);
  // Thumbnails read so far and held now (the tests look).
  int thumbnailsLoaded() const { return thumbnailsLoaded_; }
  int thumbnailsHeld() const { return thumbnails_.count(); }

 private:
  void loadPendingThumbnails();

  std::vector<Item> items_;
  mutable QCache<int, QPixmap> thumbnails_;
  mutable std::vector<int> pending_;
  mutable std::set<int> queued_;
  QTimer thumbnailTimer_;
  int thumbnailsLoaded_ = 0;
};

// Hides the removed items, and with "只看有问题的" those without findings.
class PackageItemFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void setOnlyWithFindings(bool only);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  bool onlyWithFindings_ = false;
};

class PackageViewer : public QWidget {
  Q_OBJECT

 public:
  PackageViewer(UserDialogs& dialogs, QWidget* parent = nullptr);

  // Reads the package and its picture folder and shows them; false, after telling the user why,
  // when the file is no package this program can read.
  bool open(const std::filesystem::path& file);

  PackageItemModel* model() const { return model_; }
  PackageItemFilter* filter() const { return filter_; }
  QTableView* itemView() const { return view_; }
  QCheckBox* onlyProblemsBox() const { return onlyProblems_; }
  QPushButton* removeButton() const { return removeButton_; }
  QPushButton* cutTitleButton() const { return cutTitleButton_; }
  QPushButton* saveButton() const { return saveButton_; }
  QLabel* summaryLabel() const { return summary_; }
  QListWidget* pictureView() const { return pictures_; }
  QTableWidget* skuTable() const { return skuTable_; }
  QPlainTextEdit* descriptionView() const { return description_; }

 public slots:
  // Takes the selected items out, after asking: their pictures go from the folder at the save.
  void removeSelected();
  // Cuts the selected items' titles to what the marketplace shows.
  void cutSelectedTitles();
  // Rewrites the package with the changes; pictures of removed items no kept item names go too.
  bool save();

 private:
  void showSelected();
  void refreshSummary();
  std::vector<int> selectedRows() const;
  void closeEvent(QCloseEvent* event) override;

  UserDialogs& dialogs_;
  std::filesystem::path file_;
  PackageFile package_;
  PicturePlace place_;
  bool edited_ = false;
  PackageItemModel* model_;
  PackageItemFilter* filter_;
  QTableView* view_;
  QCheckBox* onlyProblems_;
  QPushButton* removeButton_;
  QPushButton* cutTitleButton_;
  QPushButton* saveButton_;
  QLabel* summary_;
  QListWidget* pictures_;
  QTableWidget* skuTable_;
  QPlainTextEdit* description_;
};

// Opens a viewer window over `parent` for `file`; the window deletes itself when closed. Null
// when the file could not be read (the user has been told why).
PackageViewer* openPackageViewer(QWidget* parent, UserDialogs& dialogs, const std::filesystem::path& file);

// "打开数据包": asks for a package file and opens a viewer for it.
void choosePackageToView(QWidget* parent, UserDialogs& dialogs);

}  // namespace kestrune
