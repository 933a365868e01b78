/*
 * Answers the UserDialogs calls with Qt message boxes and file dialogs, modal over `parent_`. Text
 * and paths cross into Qt as UTF-8 through the conversion functions here. Each file dialog starts
 * in the folder the last `startIn` gave, and only the next dialog uses it, because
 * `takeStartFolder` empties it. File dialogs are switched to Qt's own widget dialog, and a proxy
 * model rewrites their size, type and date columns in the program's locale.
 */
#include "app/widget_dialogs.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include "base/utf8_path.h"

namespace kestrune {

namespace {

// The size, type and date columns of the file dialog's list as the program's locale writes them:
// the dialog's own model writes them in the system's locale, and its "Folder" has no Chinese in
// the translations Qt ships.
class ChineseFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  // Only the display text of columns 1 to 3 is rewritten, and only over a QFileSystemModel; names
  // in column 0 and every other role pass through unchanged.
  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr || index.column() < 1 || index.column() > 3) {
      return QIdentityProxyModel::data(index, role);
    }
    const QFileInfo info = files->fileInfo(mapToSource(index));
    const QLocale locale;
    switch (index.column()) {
      case 1:
        // Folders show no size; files show one decimal in the traditional 1024-based units, so
        // 1536 bytes reads as 1.5 KB.
        return info.isDir() ? QString() : locale.formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat);
      case 2:
        if (info.isDir()) return QStringLiteral("文件夹");
        // The suffix names the type: "report.txt" shows "txt 文件", and a name without a suffix
        // shows plain "文件".
        return info.suffix().isEmpty() ? QStringLiteral("文件") : info.suffix() + QStringLiteral(" 文件");
      default:
        // Column 3 is the last-modified date and time in the default locale's short form.
        return locale.toString(info.lastModified(), QLocale::ShortFormat);
    }
  }
};

// The program's own dialog, not the desktop's: that one speaks the desktop's language and not the
// program's, whatever the program's translations and locale say.
void makeProgramsOwn(QFileDialog& dialog) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The dialog owns the proxy, so it goes with the dialog.
  dialog.setProxyModel(new ChineseFileColumns(&dialog));
}

}  // namespace

// The explicit length keeps any embedded null bytes in the text.
QString toQt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string fromQt(const QString& text) { return text.toUtf8().toStdString(); }

std::filesystem::path pathFromQt(const QString& path) { return pathFromUtf8(fromQt(path)); }

QString pathToQt(const std::filesystem::path& path) { return toQt(pathText(path)); }

void WidgetDialogs::message(const std::string& text, const std::string& title) {
  QMessageBox::information(parent_, toQt(title), toQt(text));
}

bool WidgetDialogs::ask(const std::string& text, const std::string& title) {
  return QMessageBox::question(parent_, toQt(title), toQt(text)) == QMessageBox::Yes;
}

std::size_t WidgetDialogs::choose(const std::string& text, const std::string& title,
                                  const std::vector<std::string>& choices) {
  QMessageBox box(QMessageBox::Question, toQt(title), toQt(text), QMessageBox::NoButton, parent_);
  std::vector<QPushButton*> buttons;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    // Only the last choice gets the reject role, so in {"继续", "重新开始", "取消"} it is "取消".
    const bool last = i + 1 == choices.size();
    buttons.push_back(box.addButton(toQt(choices[i]), last ? QMessageBox::RejectRole
                                                           : QMessageBox::AcceptRole));
  }
  // With no choices, no box is shown and 0 comes back, though there is nothing at index 0.
  if (buttons.empty()) return 0;
  // Enter picks the first choice and Esc picks the last.
  box.setDefaultButton(buttons.front());
  box.setEscapeButton(buttons.back());
  box.exec();
  const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
  // A box closed without one of these buttons being clicked counts as the last choice, the same as
  // cancelling.
  return chosen == buttons.end() ? buttons.size() - 1
                                 : static_cast<std::size_t>(chosen - buttons.begin());
}

QString WidgetDialogs::takeStartFolder() {
  // Taking the folder empties `startFolder_`, so a `startIn` call serves one dialog only.
  std::filesystem::path folder = std::exchange(startFolder_, {});
  std::error_code ignored;
  // Climbs to the nearest folder that exists, stopping at the root. For "/home/a/b/c.txt", where
  // only "/home/a/b" exists, the result is "/home/a/b". A relative "x" climbs to an empty path,
  // which leaves the dialog's default folder.
  while (!folder.empty() && !std::filesystem::is_directory(folder, ignored) && folder.has_relative_path()) {
    folder = folder.parent_path();
  }
  return folder.empty() ? QString() : pathToQt(folder);
}

std::optional<std::filesystem::path> WidgetDialogs::chooseSaveFile(const std::string& title,
                                                                   const std::string& filter,
                                                                   const std::string& defaultSuffix) {
  QFileDialog dialog(parent_, toQt(title), takeStartFolder(), toQt(filter));
  makeProgramsOwn(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The suffix is added to a typed name that has none.
  dialog.setDefaultSuffix(toQt(defaultSuffix));
  // A cancelled dialog, or one with nothing selected, gives no path.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // Native separators are used, so a Windows path carries backslashes.
  return pathFromQt(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

std::optional<std::filesystem::path> WidgetDialogs::chooseOpenFile(const std::string& title,
                                                                   const std::string& filter) {
  QFileDialog dialog(parent_, toQt(title), takeStartFolder(), toQt(filter));
  makeProgramsOwn(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Only one file that already exists can be picked.
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return pathFromQt(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

}  // namespace kestrune
