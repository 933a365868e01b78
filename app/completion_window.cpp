/*
 * Builds a small non-modal window that stays on top and reports a finished run. Callers fill it
 * with setFailedItems and setFindings first, then call showCounts, which stores the package path,
 * sizes the window through fitSize according to which optional parts are shown, centres it and
 * shows it. Both buttons work from that stored path: one emits viewPackageRequested with it, and
 * the other opens its folder through a replaceable opener and emits folderNotOpened when that
 * fails.
 */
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
#include <algorithm>

#include "app/desktop_open.h"
#include "app/finding_kinds.h"

namespace kestrune {

CompletionWindow::CompletionWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("completionWindow"));
  setWindowTitle(QStringLiteral("复制完成！"));
  setWindowModality(Qt::NonModal);
  // The starting size matches what fitSize gives when no failed-item list is shown.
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
  importProblems_->setWordWrap(true);
  importProblems_->hide();
  partialSkus_ = new QLabel(this);
  partialSkus_->setObjectName(QStringLiteral("partialSkus"));
  partialSkus_->hide();
  viewPackageButton_ = new QPushButton(QStringLiteral("查看数据包"), this);
  viewPackageButton_->setObjectName(QStringLiteral("viewPackage"));
  // Stacked top to bottom in this order; the optional labels and the list take no room while
  // hidden.
  for (QWidget* widget : std::initializer_list<QWidget*>{heading_, total_, success_, failure_, importProblems_,
                                                         partialSkus_, failedCaption_, failedItems_, path_}) {
    layout->addWidget(widget);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(viewPackageButton_);
  buttons->addWidget(openFolderButton_);
  layout->addLayout(buttons);
  // Sends the path stored by the latest showCounts, which is an empty string before the first
  // call.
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
  fitSize();
  // Over the main window, centred on it, where the user is looking; without one, on the screen.
  const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
  QRect area = over && over->isVisible() ? over->frameGeometry() : QRect();
  if (area.isEmpty()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  }
  // For example, an area centred on (800, 450) and a 320 by 240 window give a top-left corner of
  // (640, 330); with neither a visible main window nor a screen, the window keeps its position.
  if (!area.isEmpty()) move(area.center() - QPoint(width() / 2, height() / 2));
  show();
  raise();
}

// Must come before showCounts, because fitSize reads the list's hidden state that this sets.
void CompletionWindow::setFailedItems(const QStringList& lines) {
  failedItems_->setPlainText(lines.join(QLatin1Char('\n')));
  failedCaption_->setVisible(!lines.isEmpty());
  failedItems_->setVisible(!lines.isEmpty());
}

void CompletionWindow::setFindings(const FindingCounts& findings) {
  const QString kinds = findingKindsText(findings.itemsByCode);
  importProblems_->setText(QStringLiteral("导入问题：") + kinds);
  // Hidden when no finding code was counted, since findingKindsText then returns an empty string.
  importProblems_->setVisible(!kinds.isEmpty());
  partialSkus_->setText(QStringLiteral("只复制了部分规格： %1 个宝贝").arg(findings.itemsWithSkusLeftOut));
  partialSkus_->setVisible(findings.itemsWithSkusLeftOut > 0);
}

void CompletionWindow::fitSize() {
  // The labels' sizes hold once the style has been applied to them, which a first show does.
  ensurePolished();
  // Room for the list and its reasons only when there is one; the list gives up height to wrapped
  // lines above it before the window grows.
  const bool list = !failedItems_->isHidden();
  const int width = list ? 480 : 320;
  // Grows past the base height when wrapped lines need more: with the list shown and a layout that
  // needs 420 pixels at width 480, the window becomes 480 by 420.
  const int height = std::max(list ? 380 : 240, layout()->totalMinimumHeightForWidth(width));
  setFixedSize(width, height);
}

void CompletionWindow::openPackageFolder() {
  // absolutePath drops the file name, so a package at a/b/pack gives the folder a/b.
  const QString folder = QFileInfo(packagePath_).absolutePath();
  // A missing opener counts as a failure, so the user is still told where the folder is.
  if (!openFolder_ || !openFolder_(folder)) emit folderNotOpened(QDir::toNativeSeparators(folder));
}

}  // namespace kestrune
