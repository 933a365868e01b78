/*
 * Tests for writeFileAtomically and createNewFile. The fixture gives each test its own temporary
 * folder with an "out" subfolder, and removes it afterwards. The cases check that a replacement
 * leaves one file and no leftovers, and that a failed write reports an error and leaves nothing
 * behind. They also check that UTF-8 names built with pathFromUtf8 reach disk unchanged, that a
 * write succeeds while a reader briefly holds the target open, and, off Windows, how symbolic
 * links at the target are handled.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8_path.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Reads the file back as raw bytes with no newline translation. If the file cannot be opened, the
// result is an empty string.
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AtomicFile : public ::testing::Test {
 protected:
  // The steady_clock tick count in the folder name keeps separate runs apart. Tests write into
  // "out", so the entry counts taken there see only their own files.
  AtomicFile()
      : folder_(fs::temp_directory_path() /
                ("kestrune-atomic-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
    fs::create_directories(folder_ / "out");
  }
  // The error_code overload keeps a failed cleanup from throwing out of the destructor.
  ~AtomicFile() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path folder_;
};

TEST_F(AtomicFile, ReplacesTheFileAndLeavesNothingElse) {
  const fs::path target = folder_ / "out" / "包.csv";
  ASSERT_TRUE(writeFileAtomically(target, "old"));
  ASSERT_TRUE(writeFileAtomically(target, "new"));
  EXPECT_EQ(fileText(target), "new");
  // One entry means no temporary file is left after the two writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "out"), {}), 1);

  // A folder at the name cannot be replaced: the error says why and nothing is left behind.
  fs::create_directories(folder_ / "out" / "taken");
  const auto failed = writeFileAtomically(folder_ / "out" / "taken", "x");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  // The two entries are the earlier target and the "taken" folder, so nothing was added by the
  // failed write.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "out"), {}), 2);
  // The parent folder does not exist, and the write fails instead of creating it.
  EXPECT_FALSE(writeFileAtomically(folder_ / "missing" / "a.txt", "x"));
}

TEST_F(AtomicFile, ChineseNamesReachTheFileSystemAsTheyAre) {
  const fs::path folder = folder_ / pathFromUtf8("店铺 数据包");
  fs::create_directories(folder);
  ASSERT_TRUE(writeFileAtomically(folder / pathFromUtf8("女式T恤.csv"), "x"));
  std::vector<std::string> names;
  // pathText turns each name back into UTF-8, so the comparison with the literal checks the exact
  // bytes on disk.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(pathText(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"女式T恤.csv"});
  EXPECT_EQ(fileText(folder / pathFromUtf8("女式T恤.csv")), "x");
}

TEST_F(AtomicFile, ReplacesAFileThatAnotherWorkerHoldsOpenForAMoment) {
  // Windows refuses to replace a file while someone reads it; the write waits for the reader.
  const fs::path target = folder_ / "out" / pathFromUtf8("列表.txt");
  ASSERT_TRUE(writeFileAtomically(target, "old"));
  auto reader = std::make_unique<std::ifstream>(target, std::ios::binary);
  ASSERT_TRUE(reader->is_open());
  // The reader is closed on another thread after 200 ms, while the main thread is already inside
  // the write.
  std::thread closer([&reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader.reset();
  });
  const auto written = writeFileAtomically(target, "new");
  closer.join();
  // On failure, the returned error text is added to the test message.
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(fileText(target), "new");
}

#ifndef _WIN32
TEST_F(AtomicFile, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
  const fs::path outside = folder_ / "outside.txt";
  { std::ofstream(outside) << "precious"; }
  const fs::path target = folder_ / "out" / "options.ini";
  fs::create_symlink(outside, target);

  ASSERT_TRUE(writeFileAtomically(target, "written", FileAccess::OwnerOnly));
  // The outside file is unchanged, so the write did not follow the link.
  EXPECT_EQ(fileText(outside), "precious");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(fileText(target), "written");
  // OwnerOnly leaves exactly owner read and write among the permission bits.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AtomicFile, NewFilesNeverOpenWhatStandsAtTheirName) {
  // Whatever name a new file gets, it is one nobody planted: links at the names the program used
  // to use are left alone, and two files of one stem never share a name.
  const fs::path outside = folder_ / "outside.txt";
  { std::ofstream(outside) << "precious"; }
  // A link is planted at the stem's plain name before either file is created.
  fs::create_symlink(outside, folder_ / "out" / ".kestrune-write-check");
  auto first = createNewFile(folder_ / "out", ".kestrune-write-check", FileAccess::Default);
  auto second = createNewFile(folder_ / "out", ".kestrune-write-check", FileAccess::Default);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
  ASSERT_TRUE(first->write("x"));
  EXPECT_EQ(fileText(outside), "precious");
}
#endif

}  // namespace
}  // namespace kestrune
