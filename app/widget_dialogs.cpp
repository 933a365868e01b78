#include "app/widget_dialogs.h"

#include <algorithm>

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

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

std::size_t WidgetDialogs::choose(const std::string& text, const std::string& title,
                                  const std::vector<std::string>& choices) {
  QMessageBox box(QMessageBox::Question, toQt(title), toQt(text), QMessageBox::NoButton, parent_);
  std::vector<QPushButton*> buttons;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const bool last = i + 1 == choices.size();
    buttons.push_back(box.addButton(toQt(choices[i]), last ? QMessageBox::RejectRole
                                                           : QMessageBox::AcceptRole));
  }
  if (buttons.empty()) return 0;
  box.setDefaultButton(buttons.front());
  box.setEscapeButton(buttons.back());
  box.exec();
  const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
  return chosen == buttons.end() ? buttons.size() - 1
                                 : static_cast<std::size_t>(chosen - buttons.begin());
}

std::optional<std::filesystem::path> WidgetDialogs::chooseSaveFile(const std::string& title,
                                                                   const std::string& filter,
                                                                   const std::string& defaultSuffix) {
  QFileDialog dialog(parent_, toQt(title), QString(), toQt(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(toQt(defaultSuffix));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return pathFromQt(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

std::optional<std::filesystem::path> WidgetDialogs::chooseOpenFile(const std::string& title,
                                                                   const std::string& filter) {
  QString file = QFileDialog::getOpenFileName(parent_, toQt(title), QString(), toQt(filter));
  if (file.isEmpty()) return std::nullopt;
  return pathFromQt(QDir::toNativeSeparators(file));
}

}  // namespace kestrune
