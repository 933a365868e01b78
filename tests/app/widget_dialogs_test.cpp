#include "app/widget_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QAbstractItemModel>
#include <QFileDialog>
#include <QListView>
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

// The program's own dialog, not the desktop's: Chinese in its dates and sizes too, and opening
// in the folder the command asked for (the nearest existing one when it is not there yet).
TEST(WidgetDialogsTest, FileDialogsAreTheProgramsOwnInChineseAndStartWhereAsked) {
  QApplication& application = testing::testApplication();
  ASSERT_TRUE(installChineseTranslations(application));
  EXPECT_EQ(QLocale().language(), QLocale::Chinese);
  testing::TemporaryHome home;

  WidgetDialogs dialogs(nullptr);
  std::filesystem::create_directories(home.path() / "lists");
  struct Seen {
    bool own = false;
    QString folder;
    QString folderType;  // what the list says of the folder "lists"
  };
  auto look = [](Seen& seen) {
    QTimer::singleShot(0, [&seen] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen.own = dialog->testOption(QFileDialog::DontUseNativeDialog);
      seen.folder = dialog->directory().absolutePath();
      // The list fills in the background.
      auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
      ASSERT_NE(list, nullptr);
      QAbstractItemModel* files = list->model();
      testing::settleUntil([&] {
        const QModelIndex folder = list->rootIndex();
        for (int row = 0; row < files->rowCount(folder); ++row) {
          if (files->index(row, 0, folder).data().toString() != QStringLiteral("lists")) continue;
          seen.folderType = files->index(row, 2, folder).data().toString();
          return true;
        }
        return false;
      }, 3000);
      dialog->reject();
    });
  };
  Seen save;
  look(save);
  dialogs.startIn(home.path() / "not yet" / "there");
  EXPECT_FALSE(dialogs.chooseSaveFile("数据包保存位置", "逗号分隔符文件(*.csv)", "csv").has_value());
  EXPECT_TRUE(save.own);
  EXPECT_EQ(pathFromQt(save.folder), home.path());  // compared as paths: Qt writes / for Windows' \\ separators
  EXPECT_EQ(save.folderType, QStringLiteral("文件夹"));

  Seen open;
  look(open);
  dialogs.startIn(home.path());
  EXPECT_FALSE(dialogs.chooseOpenFile("导入宝贝列表", "宝贝列表文件(*.txt)").has_value());
  EXPECT_EQ(pathFromQt(open.folder), home.path());
}

}  // namespace
}  // namespace kestrune
