#include "app/widget_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include "app/start_up.h"
#include "shell_fixture.h"

namespace kestrune {
namespace {

// The standard dialogs speak Chinese, and a save dialog asks before it replaces a file, as every
// desktop program does.
TEST(WidgetDialogsTest, SaveDialogsConfirmReplacingAndSpeakChinese) {
  QApplication& application = testing::testApplication();
  ASSERT_TRUE(installChineseTranslations(application));

  WidgetDialogs dialogs(nullptr);
  bool confirmsOverwrite = false;
  QString cancelCaption;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
      if (QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel)) cancelCaption = cancel->text();
    }
    dialog->reject();
  });
  EXPECT_FALSE(dialogs.chooseSaveFile("导出宝贝列表", "宝贝列表文件(*.txt)", "txt").has_value());
  EXPECT_TRUE(confirmsOverwrite);
  EXPECT_EQ(cancelCaption, QStringLiteral("取消"));
}

}  // namespace
}  // namespace kestrune
