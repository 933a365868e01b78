// The small window that tells the user a run is done and how it went: how many items were
// queued, copied and lost, what the import checks found on them by kind, how many were copied
// with only some of their SKUs, which ones the package lacks and why, where the package lies, and
// a button that opens its folder. It never blocks the main window and opens centred over it, where
// the user is looking.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "acquire/run_events.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kestrune {

class CompletionWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CompletionWindow(QWidget* parent = nullptr);

  // Fills in the counts and the package path, places the window and shows it (again) without
  // blocking.
  void showCounts(int totalItems, int successCount, int failureCount, const QString& packagePath);
  // The items the package lacks, one line each with why (before showCounts); none hides the list.
  void setFailedItems(const QStringList& lines);
  // The items by kind of import finding, and those copied with only some of their SKUs (before
  // showCounts); a line with no items is hidden.
  void setFindings(const FindingCounts& findings);

  // How a folder is opened; the desktop's default handler unless replaced (tests do). False when
  // nothing could open it.
  void setFolderOpener(std::function<bool(const QString&)> opener) { openFolder_ = std::move(opener); }

  QLabel* heading() const { return heading_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* successLabel() const { return success_; }
  QLabel* failureLabel() const { return failure_; }
  QLabel* pathLabel() const { return path_; }
  QLabel* failedCaption() const { return failedCaption_; }
  QPlainTextEdit* failedItemsView() const { return failedItems_; }
  QPushButton* openFolderButton() const { return openFolderButton_; }
  QLabel* importProblemsLabel() const { return importProblems_; }
  QLabel* partialSkusLabel() const { return partialSkus_; }
  QPushButton* viewPackageButton() const { return viewPackageButton_; }

 signals:
  // The package's folder could not be opened; the user is to be told where it is.
  void folderNotOpened(const QString& folder);
  // "查看数据包": the package is to be opened in the viewer.
  void viewPackageRequested(const QString& packagePath);

 private:
  void openPackageFolder();
  // Fixes the window's size to what it shows: wider with the list of failed items, taller when
  // the lines above wrap.
  void fitSize();

  QLabel* heading_;
  QLabel* total_;
  QLabel* success_;
  QLabel* failure_;
  QLabel* path_;
  QLabel* failedCaption_;
  QPlainTextEdit* failedItems_;
  QPushButton* openFolderButton_;
  QLabel* importProblems_;
  QLabel* partialSkus_;
  QPushButton* viewPackageButton_;
  QString packagePath_;
  std::function<bool(const QString&)> openFolder_;
};

}  // namespace kestrune
