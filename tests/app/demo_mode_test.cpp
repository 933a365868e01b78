// The window's demo: the demo market started as a program of its own for a home of its own, the
// window set up for it, and no market left behind, however the window ends.
#include "app/demo_mode.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBrowser>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app/address_box.h"
#include "app/widget_dialogs.h"
#include "base/demo_launch.h"
#include "shell_fixture.h"
#include "web/fetch.h"

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>

#include "support/child_process.h"
#endif

namespace kestrune {
namespace {

namespace fs = std::filesystem;

bool marketAnswers(const std::string& address) {
  FetchOptions options;
  options.url = address;
  return !FetchTimed(options).body.empty();
}

#ifndef _WIN32
// Gone, or a zombie that nobody has reaped yet: either way it serves nothing.
bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t state = line.rfind(')');
  return state != std::string::npos && line.size() > state + 2 && line[state + 2] == 'Z';
}

bool endsWithin(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!processEnded(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}
#endif

class DemoModeTest : public testing::ShellTest {};

// What a new user sees: the start page in front saying what the demo is, the shop mode chosen
// with the demo shop in the box, so that "店铺采集" then "添加到列表" reads it.
TEST_F(DemoModeTest, TheWindowPointsAtTheDemoShop) {
#ifdef _WIN32
  GTEST_SKIP() << "the demo market program is built for Linux only";
#endif
  auto market = RunningDemoMarket::startInNewHome();
  ASSERT_TRUE(market) << market.error();
  const fs::path demoHome = (*market)->home();
  EXPECT_TRUE(fs::exists(demoHome / "options" / "endpoints.ini"));
  const QString shop = toQt((*market)->shopAddress());
  ASSERT_TRUE(shop.startsWith(QStringLiteral("http://127.0.0.1:")));
  EXPECT_TRUE(marketAnswers((*market)->shopAddress()));

  showDemo(*window, {toQt((*market)->itemAddress()), toQt((*market)->listAddress()), shop});
  EXPECT_EQ(window->pages()->currentIndex(), 0);
  EXPECT_EQ(window->intakeMode(), QStringLiteral("店铺"));
  EXPECT_EQ(window->addressBox()->text(), shop);
  auto* introduction = window->findChild<QPlainTextEdit*>(QStringLiteral("introduction"));
  ASSERT_NE(introduction, nullptr);
  EXPECT_TRUE(introduction->toPlainText().startsWith(demoNote(shop)));
  EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("（演示）")));
  // Choosing the shop mode again keeps the address.
  window->selectPage(4);
  EXPECT_EQ(window->addressBox()->text(), shop);
  // The help page's examples are the demo market's own addresses, which work here.
  auto* help = window->findChild<QTextBrowser*>(QStringLiteral("helpView"));
  ASSERT_NE(help, nullptr);
  for (const std::string& address : {(*market)->itemAddress(), (*market)->listAddress(), (*market)->shopAddress()}) {
    EXPECT_FALSE(address.empty());
    EXPECT_TRUE(help->toPlainText().contains(toQt(address))) << address;
  }

  const auto pid = (*market)->processId();
  market->reset();
#ifndef _WIN32
  EXPECT_TRUE(processEnded(static_cast<pid_t>(pid)));
#endif
  EXPECT_FALSE(fs::exists(demoHome));
}

#ifndef _WIN32
// The program itself with --demo: the market answers while the window runs, and ends when the
// window is killed without a chance to end it.
TEST(DemoProgramTest, TheMarketEndsWhenTheWindowIsKilled) {
  testing::TemporaryHome folder;
  pid_t marketPid = 0;
  std::string shop;
  std::string demoHome;
  {
    testing::ChildProcess window(KESTRUNE_APP_PATH, {"--demo"}, folder.path());
    const std::regex line(R"(kestrune: demo market serving (\S+) \(process (\d+)\), demo home (\S+))");
    std::smatch found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string output;
    while (!std::regex_search(output = window.outputSoFar(), found, line)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << window.errorSoFar();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    shop = found[1];
    marketPid = static_cast<pid_t>(std::stol(found[2]));
    demoHome = found[3];
    EXPECT_TRUE(demoHome.starts_with(fs::temp_directory_path().string())) << demoHome;
    EXPECT_TRUE(marketAnswers(shop)) << shop;
    EXPECT_FALSE(processEnded(marketPid));
    // Leaving this block kills the window outright.
  }
  EXPECT_TRUE(endsWithin(marketPid, std::chrono::seconds(10)));
  EXPECT_FALSE(marketAnswers(shop));
  std::error_code ignored;
  fs::remove_all(demoHome, ignored);
}

// `--demo --home DIR` runs the demo on DIR and leaves it there afterwards; a folder holding real
// settings is refused before anything is written into it.
TEST(DemoProgramTest, DemoOnANamedHomeUsesIt) {
  testing::TemporaryHome folder;
  const fs::path demoHome = folder.path() / "demo";
  {
    testing::ChildProcess window(KESTRUNE_APP_PATH, {"--demo", "--home", demoHome.string()}, folder.path());
    const std::regex line(R"(kestrune: demo market serving (\S+) \(process \d+\), demo home (\S+))");
    std::smatch found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string output;
    while (!std::regex_search(output = window.outputSoFar(), found, line)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << window.errorSoFar();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(found[2], demoHome.string());
    EXPECT_TRUE(marketAnswers(found[1]));
  }
  EXPECT_TRUE(fs::exists(demoHome / "options" / "endpoints.ini"));
  // Used by a demo before: it may be again.
  EXPECT_EQ(whyNotADemoHome(demoHome), "");
  EXPECT_EQ(whyNotADemoHome(folder.path() / "new"), "");
  fs::create_directories(folder.path() / "real" / "options");
  std::ofstream(folder.path() / "real" / "options" / "options.ini") << "[SAVE]\r\ntype=5\r\n";
  EXPECT_NE(whyNotADemoHome(folder.path() / "real"), "");
}

// One program per home: a second start on the same home brings the first one's window forward
// and ends; once the first is killed outright, its lock and socket do not keep the next start
// from running.
TEST(SingleWindowTest, ASecondStartBringsTheFirstForwardAndAKilledOneBlocksNothing) {
  testing::TemporaryHome folder;
  const fs::path home = folder.path() / "home";
  // Whether the program holds the home's lock: the system's table of file locks says so.
  auto holdsHome = [&](const testing::ChildProcess& program) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      struct stat file{};
      if (::stat((home / "options" / "window.lock").c_str(), &file) == 0) {
        std::ifstream locks("/proc/locks");
        std::string line;
        const std::string inode = ":" + std::to_string(file.st_ino) + " ";
        const std::string pid = " " + std::to_string(program.processId()) + " ";
        while (std::getline(locks, line)) {
          if (line.find("FLOCK") != std::string::npos && line.find(pid) != std::string::npos &&
              line.find(inode) != std::string::npos) {
            return true;
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  auto secondStart = [&](const char* name) {
    fs::create_directories(folder.path() / name);
    testing::ChildProcess second(KESTRUNE_APP_PATH, {"--home", home.string()}, folder.path() / name);
    return second.wait(std::chrono::seconds(60));
  };

  auto first = std::make_unique<testing::ChildProcess>(KESTRUNE_APP_PATH, std::vector<std::string>{"--home", home.string()},
                                                       folder.path());
  ASSERT_TRUE(holdsHome(*first)) << first->errorSoFar();
  testing::ChildResult second = secondStart("second");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("its window was brought to the front"), std::string::npos) << second.out << second.err;
  first->killAtOnce();

  fs::create_directories(folder.path() / "third");
  testing::ChildProcess third(KESTRUNE_APP_PATH, {"--home", home.string()}, folder.path() / "third");
  ASSERT_TRUE(holdsHome(third)) << third.errorSoFar();
  const testing::ChildResult fourth = secondStart("fourth");
  EXPECT_EQ(fourth.status, 0) << fourth.err << third.errorSoFar();
  EXPECT_NE(fourth.out.find("its window was brought to the front"), std::string::npos) << fourth.out;
}
#endif

}  // namespace
}  // namespace kestrune
