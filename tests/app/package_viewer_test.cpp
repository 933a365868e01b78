// The package viewer over a package the demo shop's run wrote: opened from the completion
// window, with thumbnails, the SKU table and the filter; an item removed and saved; a save without
// edits giving the same bytes; and a package without its picture folder or cut off.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/completion_window.h"
#include "app/item_list_panel.h"
#include "app/main_window.h"
#include "app/package_viewer.h"
#include "app/settings_page.h"
#include "app/widget_dialogs.h"
#include "app/window_generation.h"
#include "shell_fixture.h"
#include "tools/demo-market/market.h"
#include "web/fetch.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PackageViewerTest : public testing::ShellTest {
 protected:
  PackageViewerTest() {
    market.start();
    EXPECT_FALSE(market.writeEndpoints(home.path()).has_value());
    configureWebAccess(home.path());
    generation = std::make_unique<WindowGeneration>(*window, settings, home.path());
    generation->setLoginOpener([] {});
  }
  ~PackageViewerTest() override {
    generation.reset();
    market.stop();
  }

  // The demo shop's first items copied into `package` through the window, as a user does.
  void makePackage() {
    for (const char* id : {"520000000001", "520000000002", "520000000003", "520000000004"}) {
      items.appendRow(std::string("宝贝") + id, "", market.itemUrl(id), id);
    }
    window->savePathBox()->setText(pathToQt(package));
    // The colour goes under the target's colour property, as a shipped settings file has it.
    window->settingsPage()->attributeMappingList()->setPlainText(QStringLiteral("颜色==颜色分类\n"));
    QTest::mouseClick(window->listPanel()->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::settleUntil(
        [&] { return generation->completionWindow() && generation->completionWindow()->isVisible(); }, 60000));
  }

  demo::DemoMarket market;
  std::unique_ptr<WindowGeneration> generation;
  fs::path package = home.path() / "demo.csv";
};

int rowTitled(const PackageItemModel& model, const std::string& start) {
  for (int row = 0; row < model.rowCount(); ++row) {
    if (model.item(row).row.title.starts_with(start)) return row;
  }
  return -1;
}

TEST_F(PackageViewerTest, TheDemoPackageShowsItsItemsAndSavesWhatTheUserChanged) {
  makePackage();
  CompletionWindow* done = generation->completionWindow();
  // The run counts what the viewer counts: the long title of the children's set. Every item
  // keeps all its SKUs.
  EXPECT_TRUE(done->importProblemsLabel()->isVisibleTo(done));
  EXPECT_EQ(done->importProblemsLabel()->text(), QStringLiteral("导入问题：标题过长 1 个宝贝"));
  EXPECT_FALSE(done->partialSkusLabel()->isVisibleTo(done));
  const std::string original = fileBytes(package);

  QTest::mouseClick(done->viewPackageButton(), Qt::LeftButton);
  auto* viewer = window->findChild<PackageViewer*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  PackageItemModel* model = viewer->model();
  ASSERT_EQ(model->rowCount(), 4);
  EXPECT_NE(viewer->summaryLabel()->text().indexOf(QStringLiteral("4 个宝贝 · 1 个宝贝有导入问题 · 0 个会被拒绝")), -1)
      << viewer->summaryLabel()->text().toStdString();

  // Thumbnails come as the lines are shown.
  ASSERT_TRUE(testing::settleUntil([&] { return model->thumbnailsHeld() == 4; }));
  QTableView* view = viewer->itemView();
  EXPECT_FALSE(view->model()->index(0, PackageItemModel::Picture).data(Qt::DecorationRole).value<QPixmap>().isNull());

  // The T-shirt: its pictures, its SKUs with price and quantity, and its description.
  const int tee = rowTitled(*model, "女式纯棉短袖T恤");
  ASSERT_GE(tee, 0);
  view->selectRow(viewer->filter()->mapFromSource(model->index(tee, 0)).row());
  testing::settle();
  EXPECT_GE(viewer->pictureView()->count(), 5);
  ASSERT_GT(viewer->skuTable()->rowCount(), 1);
  EXPECT_FALSE(viewer->skuTable()->item(0, 1)->text().isEmpty());
  EXPECT_FALSE(viewer->skuTable()->item(0, 2)->text().isEmpty());
  EXPECT_FALSE(viewer->descriptionView()->toPlainText().isEmpty());
  EXPECT_EQ(viewer->descriptionView()->toPlainText().indexOf(QLatin1Char('<')), -1);

  // Only the item with a finding, then all again.
  QTest::mouseClick(viewer->onlyProblemsBox(), Qt::LeftButton);
  ASSERT_EQ(view->model()->rowCount(), 1);
  EXPECT_TRUE(view->model()->index(0, PackageItemModel::Title).data().toString().startsWith(QStringLiteral("儿童T恤")));
  QTest::mouseClick(viewer->onlyProblemsBox(), Qt::LeftButton);
  EXPECT_EQ(view->model()->rowCount(), 4);

  // Sorted by SKU count, the cup (two colours in two sizes) comes last, the T-shirt before it.
  view->sortByColumn(PackageItemModel::SkuCount, Qt::AscendingOrder);
  EXPECT_EQ(viewer->filter()->mapToSource(view->model()->index(3, 0)).row(), rowTitled(*model, "304不锈钢保温杯"));
  EXPECT_EQ(viewer->filter()->mapToSource(view->model()->index(2, 0)).row(), tee);

  // A save without edits gives the same bytes.
  EXPECT_FALSE(viewer->saveButton()->isEnabled());
  ASSERT_TRUE(viewer->save());
  EXPECT_EQ(fileBytes(package), original);

  // The T-shirt goes, after the question, with its pictures; the rest of the file stays.
  std::vector<fs::path> teePictures = model->item(rowTitled(*model, "女式纯棉短袖T恤")).pictures;
  ASSERT_FALSE(teePictures.empty());
  view->selectRow(viewer->filter()->mapFromSource(model->index(rowTitled(*model, "女式纯棉短袖T恤"), 0)).row());
  dialogs.choice = 1;  // 取消
  QTest::mouseClick(viewer->removeButton(), Qt::LeftButton);
  EXPECT_EQ(view->model()->rowCount(), 4);
  EXPECT_NE(dialogs.notices.back().text.find("删除所选的 1 个宝贝"), std::string::npos);
  dialogs.choice = 0;  // 删除
  QTest::mouseClick(viewer->removeButton(), Qt::LeftButton);
  EXPECT_EQ(view->model()->rowCount(), 3);
  for (const fs::path& picture : teePictures) EXPECT_TRUE(fs::exists(picture)) << "before the save";
  // The long title is cut too.
  view->selectAll();
  QTest::mouseClick(viewer->cutTitleButton(), Qt::LeftButton);
  ASSERT_TRUE(viewer->saveButton()->isEnabled());
  QTest::mouseClick(viewer->saveButton(), Qt::LeftButton);
  for (const fs::path& picture : teePictures) EXPECT_FALSE(fs::exists(picture)) << picture;

  // Opened again from the file: three items, none with a finding, the others' bytes unchanged.
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(rowTitled(*model, "女式纯棉短袖T恤"), -1);
  EXPECT_NE(viewer->summaryLabel()->text().indexOf(QStringLiteral("3 个宝贝 · 0 个宝贝有导入问题")), -1);
  const auto read = readPackageFile(package);
  ASSERT_TRUE(read);
  for (const PackageFileRow& row : read->rows) {
    const std::string bytes = fileBytes(package).substr(row.offset, row.length);
    if (read->field(row, "title").starts_with("儿童T恤")) continue;
    EXPECT_NE(original.find(bytes), std::string::npos) << read->field(row, "title");
  }
  viewer->close();
}

TEST_F(PackageViewerTest, APackageWithoutItsPicturesOrCutOffIsToldNotCrashedOn) {
  makePackage();
  const fs::path pictures = packagePictureFolder(package);
  fs::rename(pictures, home.path() / "moved");
  dialogs.files.push_back(package);
  QTest::mouseClick(window->openPackageButton(), Qt::LeftButton);
  auto* viewer = window->findChild<PackageViewer*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->model()->rowCount(), 4);
  EXPECT_NE(viewer->summaryLabel()->text().indexOf(QStringLiteral("图片文件夹不存在")), -1);
  EXPECT_NE(viewer->summaryLabel()->text().indexOf(QStringLiteral("4 个会被拒绝")), -1);
  testing::settle();
  EXPECT_EQ(viewer->model()->thumbnailsHeld(), 0);
  viewer->close();
  testing::settle();

  const std::string whole = fileBytes(package);
  std::ofstream(package, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() - 40);
  const std::size_t noticesBefore = dialogs.notices.size();
  dialogs.files.push_back(package);
  QTest::mouseClick(window->openPackageButton(), Qt::LeftButton);
  EXPECT_EQ(window->findChild<PackageViewer*>(), nullptr);
  ASSERT_EQ(dialogs.notices.size(), noticesBefore + 1);
  EXPECT_NE(dialogs.notices.back().text.find("数据包不完整"), std::string::npos) << dialogs.notices.back().text;
}

}  // namespace
}  // namespace kestrune
