#include "app/widget_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace kestrune {

QString toQt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string fromQt(const QString& text) { return text.toUtf8().toStdString(); }

std::filesystem::path pathFromQt(const QString& path) {
#ifdef _WIN32
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(path.toUtf8().toStdString());
#endif
}

QString pathToQt(const std::filesystem::path& path) {
#ifdef _WIN32
  return QString::fromStdWString(path.wstring());
#else
  return QString::fromUtf8(path.string());
#endif
}

void WidgetDialogs::message(const std::string& text, const std::string& title) {
  QMessageBox::information(parent_, toQt(title), toQt(text));
}

bool WidgetDialogs::ask(const std::string& text, const std::string& title) {
  return QMessageBox::question(parent_, toQt(title), toQt(text)) == QMessageBox::Yes;
}

QString WidgetDialogs::takeStartFolder() {
  std::filesystem::path folder = std::exchange(startFolder_, {});
  std::error_code ignored;
  while (!folder.empty() && !std::filesystem::is_directory(folder, ignored) && folder.has_relative_path()) {
    folder = folder.parent_path();
  }
  return folder.empty() ? QString() : pathToQt(folder);
}

// The program's own dialogs, not the desktop's: those speak the desktop's language and not the
// program's, whatever the program's translations and locale say.
std::optional<std::filesystem::path> WidgetDialogs::chooseSaveFile(const std::string& title,
                                                                   const std::string& filter,
                                                                   const std::string& defaultSuffix) {
  QFileDialog dialog(parent_, toQt(title), takeStartFolder(), toQt(filter));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(toQt(defaultSuffix));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return pathFromQt(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

std::optional<std::filesystem::path> WidgetDialogs::chooseOpenFile(const std::string& title,
                                                                   const std::string& filter) {
  QString file = QFileDialog::getOpenFileName(parent_, toQt(title), takeStartFolder(), toQt(filter), nullptr,
                                              QFileDialog::DontUseNativeDialog);
  if (file.isEmpty()) return std::nullopt;
  return pathFromQt(QDir::toNativeSeparators(file));
}

}  // namespace kestrune
