/*
 * Builds the splash window and the exit question with fixed sizes and geometry set by hand instead
 * of layouts, so each child's place is given in pixels inside its fixed window. The splash shows a
 * picture above a status line and a progress bar without text. The exit dialog accepts on 确 定 and
 * rejects on 取 消, which is the default button, so Enter declines.
 */
#include "app/shell_windows.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/artwork.h"

namespace kestrune {

SplashWindow::SplashWindow(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("splashWindow"));
  setFixedSize(460, 334);
  auto* picture = new QLabel(this);
  // The picture fills the top 280 of the window's 334 pixels; the status line and the bar share
  // the strip below it.
  picture->setGeometry(0, 0, 460, 280);
  picture->setPixmap(splashPicture(QSize(460, 280)));
  status_ = new QLabel(this);
  status_->setGeometry(70, 285, 320, 16);
  status_->setAlignment(Qt::AlignCenter);
  progress_ = new QProgressBar(this);
  progress_->setGeometry(16, 304, 427, 24);
  // setProgress takes a percent; QProgressBar ignores values outside this 0 to 100 range.
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
}

void SplashWindow::setStatus(const QString& text) { status_->setText(text); }

void SplashWindow::setProgress(int percent) { progress_->setValue(percent); }

ExitConfirmWindow::ExitConfirmWindow(QWidget* parent, const QString& question) : QDialog(parent) {
  setObjectName(QStringLiteral("exitConfirmWindow"));
  setWindowTitle(QStringLiteral("退出程序？"));
  setFixedSize(273, 163);
  auto* icon = new QLabel(this);
  icon->setGeometry(16, 27, 40, 40);
  icon->setPixmap(questionPicture(40));
  question_ = new QLabel(question, this);
  question_->setObjectName(QStringLiteral("exitQuestion"));
  question_->setWordWrap(true);
  question_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The question's box is 64 pixels high and word-wrapped, so a longer warning takes several lines
  // beside the icon.
  question_->setGeometry(72, 16, 190, 64);
  confirm_ = new QPushButton(QStringLiteral("确 定"), this);
  confirm_->setObjectName(QStringLiteral("confirmExit"));
  confirm_->setGeometry(88, 89, 72, 26);
  cancel_ = new QPushButton(QStringLiteral("取 消"), this);
  cancel_->setObjectName(QStringLiteral("cancelExit"));
  cancel_->setGeometry(168, 90, 72, 26);
  cancel_->setDefault(true);
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace kestrune
