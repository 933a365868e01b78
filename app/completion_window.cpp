#include "app/completion_window.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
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
  setFixedSize(320, 240);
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
  failedCaption_ = new QLabel(QStringLiteral("没有放进数据包的宝贝（已留在列表中，可再次生成）："), this);
  failedCaption_->setWordWrap(true);
  failedItems_ = new QPlainTextEdit(this);
  failedItems_->setObjectName(QStringLiteral("failedItems"));
  failedItems_->setReadOnly(true);
  failedItems_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  failedCaption_->hide();
  failedItems_->hide();
  openFolderButton_ = new QPushButton(QStringLiteral("打开数据包所在文件夹"), this);
  openFolderButton_->setObjectName(QStringLiteral("openPackageFolder"));
  importProblems_ = new QLabel(this);
  importProblems_->setObjectName(QStringLiteral("importProblems"));
  importProblems_->hide();
  viewPackageButton_ = new QPushButton(QStringLiteral("查看数据包"), this);
  viewPackageButton_->setObjectName(QStringLiteral("viewPackage"));
  for (QWidget* widget : std::initializer_list<QWidget*>{heading_, total_, success_, failure_, importProblems_,
                                                         failedCaption_, failedItems_, path_}) {
    layout->addWidget(widget);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(viewPackageButton_);
  buttons->addWidget(openFolderButton_);
  layout->addLayout(buttons);
  connect(viewPackageButton_, &QPushButton::clicked, this, [this] { emit viewPackageRequested(packagePath_); });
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

void CompletionWindow::setFailedItems(const QStringList& lines) {
  failedItems_->setPlainText(lines.join(QLatin1Char('\n')));
  failedCaption_->setVisible(!lines.isEmpty());
  failedItems_->setVisible(!lines.isEmpty());
  // Room for the list and its reasons only when there is one.
  if (lines.isEmpty()) {
    setFixedSize(320, 240);
  } else {
    setFixedSize(480, 380);
  }
}

void CompletionWindow::setImportProblems(int items) {
  importProblems_->setText(QStringLiteral("导入问题： %1 个宝贝有导入问题").arg(items));
  importProblems_->setVisible(items > 0);
}

void CompletionWindow::openPackageFolder() {
  const QString folder = QFileInfo(packagePath_).absolutePath();
  if (!openFolder_ || !openFolder_(folder)) emit folderNotOpened(QDir::toNativeSeparators(folder));
}

}  // namespace kestrune
