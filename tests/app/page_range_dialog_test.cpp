/*
 * Checks the page range dialog built with 80: it opens with empty boxes, a hidden message line and
 * a fixed question. On confirm, a refused pair keeps it open and shows one of two messages.
 * Neither close() nor reject() dismisses it, and only an accepted pair hides it with an Accepted
 * result and the numbers in range().
 */
#include "app/page_range_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "shell_fixture.h"

namespace kestrune {
namespace {

TEST(PageRangeDialogTest, ShowsTheQuestion) {
  testing::testApplication();
  PageRangeDialog dialog(80);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("待列出宝贝数量太多！"));
  EXPECT_TRUE(dialog.fromBox()->text().isEmpty());
  EXPECT_TRUE(dialog.toBox()->text().isEmpty());
  // Nothing typed yet, nothing to warn about.
  dialog.show();
  EXPECT_FALSE(dialog.messageLine()->isVisible());
  EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("确定"));
  auto* text = dialog.findChild<QLabel*>(QStringLiteral("pageRangeText"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), QStringLiteral("一次性列出宝贝太多有可能引起阿里锁定IP！请输入本次列出的宝贝的起始和"
                                         "结尾页码！建议间隔不超过35页！\r\n"));
}

TEST(PageRangeDialogTest, RefusesBadRangesAndTheCloseBox) {
  testing::testApplication();
  PageRangeDialog dialog(80);
  dialog.show();
  struct Entry {
    const char* from;
    const char* to;
    const char* message;
  };
  // An order or gap fault (10 to 46 is one page over the gap) gets the first message. A page out
  // of bounds, 80 included, or text that is not a number gets the second.
  const Entry refused[] = {
      {"10", "46", "超始页大于结束页或间隔大于35页！请修改！"},
      {"45", "10", "超始页大于结束页或间隔大于35页！请修改！"},
      {"0", "20", "起始页或结束页输入有误！请修改！"},
      {"90", "95", "起始页或结束页输入有误！请修改！"},
      {"80", "80", "起始页或结束页输入有误！请修改！"},
      {"abc", "", "起始页或结束页输入有误！请修改！"},
  };
  for (const Entry& entry : refused) {
    dialog.fromBox()->setText(QString::fromUtf8(entry.from));
    dialog.toBox()->setText(QString::fromUtf8(entry.to));
    dialog.confirmButton()->click();
    EXPECT_TRUE(dialog.isVisible()) << entry.from << "-" << entry.to;
    EXPECT_TRUE(dialog.messageLine()->isVisible());
    EXPECT_EQ(dialog.messageLine()->text(), QString::fromUtf8(entry.message));
  }
  // The close box is refused, so the user must give a valid range.
  EXPECT_FALSE(dialog.close());
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());

  // 10 to 45 is exactly 35 apart, the widest gap accepted.
  dialog.fromBox()->setText(QStringLiteral("10"));
  dialog.toBox()->setText(QStringLiteral("45"));
  dialog.confirmButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.messageLine()->isHidden());
  EXPECT_EQ(dialog.range().from, 10);
  EXPECT_EQ(dialog.range().to, 45);
}

}  // namespace
}  // namespace kestrune
