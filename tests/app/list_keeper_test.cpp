// The item list kept in the home: written as it changes (so a crash or a kill loses nothing
// that was shown), brought back at the next start, and never written over when it cannot be read.
#include "app/list_keeper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/program_home.h"
#include "items/item_list_file.h"
#include "shell_fixture.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ListKeeperTest : public ::testing::Test {
 protected:
  ListKeeperTest() { testing::testApplication(); }
  // Waits until the kept file holds the list as it stands.
  bool keptAsItStands(const ItemList& list) {
    return testing::settleUntil(
        [&] { return fileBytes(ListKeeper::listFile(home.path())) == itemListFileBytes(list.rows()); }, 5000);
  }

  testing::TemporaryHome home;
  std::shared_ptr<MemoryLogSink> log = std::make_shared<MemoryLogSink>();
};

TEST_F(ListKeeperTest, TheListIsKeptAsItChangesAndComesBackAtTheNextStart) {
  ItemList list;
  auto keeper = std::make_unique<ListKeeper>(list, home.path(), log);
  list.appendRow("女式T恤 || 夏季", "9.90", "https://detail.example/1", "520000000001");
  list.appendRow("", "", "", "520000000002");
  list.appendRow("第三", "", "https://detail.example/3", "520000000003");
  list.setName("义乌市凯斯特伦日用百货商行");
  ASSERT_TRUE(keptAsItStands(list));
  list.setSelection({1});
  list.deleteSelectedRows();
  ASSERT_TRUE(keptAsItStands(list));
  ASSERT_TRUE(testing::settleUntil(
      [&] { return fileBytes(ListKeeper::nameFile(home.path())) == "义乌市凯斯特伦日用百货商行"; }, 5000));
  // What a kill leaves now is what the next start finds: the keeper going away adds nothing.
  const std::vector<ItemRow> shown = list.rows();
  const std::string keptBeforeExit = fileBytes(ListKeeper::listFile(home.path()));
  keeper.reset();
  EXPECT_EQ(fileBytes(ListKeeper::listFile(home.path())), keptBeforeExit);

  ItemList next;
  ListKeeper nextKeeper(next, home.path(), log);
  EXPECT_EQ(nextKeeper.restore(), 2);
  ASSERT_EQ(next.rowCount(), 2);
  EXPECT_EQ(next.rows()[0].name, listFileRow(shown[0]).name);
  EXPECT_EQ(next.rows()[1].id, "520000000003");
  EXPECT_EQ(next.name(), "义乌市凯斯特伦日用百货商行");
  EXPECT_NE(log->lines().back().find("上次的宝贝列表已恢复：2 个宝贝"), std::string::npos);

  // An emptied list is kept empty, and has no name.
  next.clearRows();
  ASSERT_TRUE(keptAsItStands(next));
  EXPECT_EQ(fileBytes(ListKeeper::listFile(home.path())), "");
  ItemList third;
  EXPECT_EQ(ListKeeper(third, home.path(), log).restore(), 0);
  EXPECT_EQ(third.name(), "");
}

TEST_F(ListKeeperTest, AKeptListThatCannotBeReadIsSetAsideNotWrittenOver) {
  fs::create_directories(ListKeeper::listFile(home.path()));  // a folder where the file should be
  fs::create_directories(ListKeeper::listFile(home.path()) / "inside");
  ItemList list;
  ListKeeper keeper(list, home.path(), log);
  EXPECT_EQ(keeper.restore(), 0);
  const fs::path aside = optionsFolder(home.path()) / "list-unreadable.txt";
  EXPECT_TRUE(fs::is_directory(aside / "inside"));
  ASSERT_FALSE(log->lines().empty());
  EXPECT_NE(log->lines().back().find("上次的宝贝列表无法读取"), std::string::npos) << log->lines().back();
  EXPECT_NE(log->lines().back().find("list-unreadable.txt"), std::string::npos) << log->lines().back();
  list.appendRow("新", "", "", "1");
  EXPECT_TRUE(keptAsItStands(list));
}

}  // namespace
}  // namespace kestrune
