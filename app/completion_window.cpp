#include "app/completion_window.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "app/desktop_open.h"

namespace kestrune {

CompletionWindow::CompletionWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("completionWindow"));
  setWindowTitle(QStringLiteral("复制完成！"));
  setWindowModality(Qt::NonModal);
  setFixedSize(320, 200);
  auto* layout = new QVBoxLayout(this);
  heading_ = new QLabel(QStringLiteral("复制已经完成："), this);
  total_ = new QLabel(this);
  success_ = new QLabel(this);
  failure_ = new QLabel(this);
  path_ = new QLabel(this);
  path_->setObjectName(QStringLiteral("packagePath"));
  path_->setWordWrap(true);
  // The path can be selected and copied, for a user who opens the folder another way.
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  openFolderButton_ = new QPushButton(QStringLiteral("打开数据包所在文件夹"), this);
  openFolderButton_->setObjectName(QStringLiteral("openPackageFolder"));
  for (QWidget* widget : std::initializer_list<QWidget*>{heading_, total_, success_, failure_, path_}) {
    layout->addWidget(widget);
  }
  layout->addWidget(openFolderButton_, 0, Qt::AlignRight);
  openFolder_ = [](const QString& folder) { return openWithDesktop(QUrl::fromLocalFile(folder)); };
  connect(openFolderButton_, &QPushButton::clicked, this, &CompletionWindow::openPackageFolder);
}

void CompletionWindow::showCounts(int totalItems, int successCount, int failureCount,
                                  const QString& packagePath) {
  total_->setText(QStringLiteral("下载总数： ") + QString::number(totalItems));
  success_->setText(QStringLiteral("成功下载： ") + QString::number(successCount));
  failure_->setText(QStringLiteral("下载失败： ") + QString::number(failureCount));
  packagePath_ = packagePath;
  path_->setText(QStringLiteral("数据包：") + QDir::toNativeSeparators(packagePath));
  // Over the main window, centred on it, where the user is looking; without one, on the screen.
  const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
  QRect area = over && over->isVisible() ? over->frameGeometry() : QRect();
  if (area.isEmpty()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  }
  if (!area.isEmpty()) move(area.center() - QPoint(width() / 2, height() / 2));
  show();
  raise();
}

void CompletionWindow::openPackageFolder() {
  const QString folder = QFileInfo(packagePath_).absolutePath();
  if (!openFolder_ || !openFolder_(folder)) emit folderNotOpened(QDir::toNativeSeparators(folder));
}

}  // namespace kestrune
