#include "base/platform_environment.h"
#include "base/platform_process.h"
#include "base/platform_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sched.h>

#include <cstdlib>
#include <future>
#include <thread>
#endif

namespace kestrune {
namespace {

#ifndef _WIN32
// Runs in a child process (the death-test machinery forks), so the test program keeps its
// processors. A thread that already runs must be restricted too, not only the calling one.
void restrictAndCheckOtherThread() {
  std::promise<void> restricted;
  std::promise<int> count;
  std::thread other([&] {
    restricted.get_future().wait();
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    count.set_value(CPU_COUNT(&set));
  });
  bool ok = restrictToFirstProcessor();
  restricted.set_value();
  int processors = count.get_future().get();
  other.join();
  std::exit(ok && processors == 1 ? 0 : 1);
}

TEST(PlatformTest, RestrictsEveryThreadToOneProcessor) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(restrictAndCheckOtherThread(), ::testing::ExitedWithCode(0), "");
}
#endif

// Counts the objects alive, so the test sees each thread's object made once and ended with it.
struct Counted {
  static inline std::atomic<int> alive{0};
  int uses = 0;
  Counted() { ++alive; }
  ~Counted() { --alive; }
};

TEST(PlatformTest, EachThreadKeepsItsOwnObjectUntilItEnds) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> uses(kThreads);
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([n, &uses] {
      for (int k = 0; k < 100; ++k) ++threadObject<Counted>().uses;
      uses[n] = threadObject<Counted>().uses;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Counted::alive.load(), 0) << "every thread's object ends with its thread";
  for (int n = 0; n < kThreads; ++n) EXPECT_EQ(uses[n], 100) << "thread " << n;

  // Threads that start and end many times over (as the workers of every run do) keep working.
  for (int round = 0; round < 50; ++round) {
    std::thread([] { threadObject<Counted>().uses++; }).join();
  }
  EXPECT_EQ(Counted::alive.load(), 0);
}

TEST(PlatformTest, DesktopIsTheChosenFolderOrTheSystemsOwn) {
  const auto root = std::filesystem::temp_directory_path() / "kestrune-desktop-test";
  setEnvironmentPath("KESTRUNE_DESKTOP", (root / "chosen").string());
  EXPECT_EQ(desktopFolder(), root / "chosen");
  setEnvironmentPath("KESTRUNE_DESKTOP", "");
  EXPECT_NE(desktopFolder(), root / "chosen");
#ifndef _WIN32
  // Linux: the desktop line of the user's folder list, under the home it names.
  std::filesystem::create_directories(root / "config");
  std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n";
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string savedHome = home ? home : "";
  const std::string savedConfig = config ? config : "";
  setEnvironmentPath("HOME", (root / "user").string());
  setEnvironmentPath("XDG_CONFIG_HOME", (root / "config").string());
  EXPECT_EQ(desktopFolder(), root / "user" / "桌面");
  setEnvironmentPath("HOME", savedHome);
  setEnvironmentPath("XDG_CONFIG_HOME", savedConfig);
#endif
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kestrune
