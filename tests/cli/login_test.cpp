// kestrune-cli login, the real program with a real browser (Debian's chromium, visible on a
// virtual display the test starts): the browser opens with the home's own profile, a program
// killed at once takes its browser with it, a browser that goes ends the sign-in with what it
// brought, and a machine without a browser is told which browsers serve (Windows under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/platform_environment.h"
#include "support/browser_processes.h"
#include "support/child_process.h"
#include "tools/demo-market/market.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ChildResult;

class LoginCommand : public ::testing::Test {
 protected:
  LoginCommand() {
    home = fs::temp_directory_path() /
           ("kestrune-login-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(home / "run");
    market.start();
    if (auto error = market.writeEndpoints(home)) ADD_FAILURE() << *error;
  }
  ~LoginCommand() override {
    market.stop();
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  std::string profile() const { return (home / "browser-profile").string(); }

  demo::DemoMarket market;
  fs::path home;
};

TEST_F(LoginCommand, WithoutABrowserItSaysWhichBrowsersServe) {
  // None on the PATH, where Linux looks; Wine has none installed where Windows looks.
  const std::filesystem::path path = environmentPath("PATH");
  setEnvironmentPath("PATH", home);
  ChildProcess child(KESTRUNE_CLI_PATH, {"--home", home.string(), "login"}, home / "run");
  setEnvironmentPath("PATH", path);
  const ChildResult result = child.wait(std::chrono::seconds(60));
  EXPECT_EQ(result.status, 1);
  for (const char* said : {"no browser was found", "Microsoft Edge", "Google Chrome", "Chromium",
                           "go on without a sign-in"}) {
    EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
  }
}

#ifndef _WIN32

// A display of the test's own for the visible browser.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const fs::path& folder) {
    for (int attempt = 0; attempt < 20 && !ready_; ++attempt) {
      number_ = 300 + static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 600);
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number_))) continue;
      server_ = std::make_unique<ChildProcess>("/usr/bin/Xvfb",
                                               std::vector<std::string>{":" + std::to_string(number_), "-screen", "0",
                                                                        "1280x800x24", "-nolisten", "tcp"},
                                               folder);
      for (int wait = 0; wait < 100 && !ready_; ++wait) {
        ready_ = fs::exists("/tmp/.X11-unix/X" + std::to_string(number_));
        std::this_thread::sleep_for(50ms);
      }
    }
    if (ready_) setenv("DISPLAY", (":" + std::to_string(number_)).c_str(), 1);
  }
  ~VirtualDisplay() { unsetenv("DISPLAY"); }
  bool ready() const { return ready_; }

 private:
  int number_ = 0;
  bool ready_ = false;
  std::unique_ptr<ChildProcess> server_;
};

// Waits until a browser process of the home's profile runs; its processes.
std::vector<int> browserOf(const std::string& profile) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto found = testing::processesNaming(profile);
    if (!found.empty()) return found;
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

TEST_F(LoginCommand, AProgramKilledAtOnceTakesItsBrowserWithIt) {
  fs::create_directories(home / "display");
  VirtualDisplay display(home / "display");
  ASSERT_TRUE(display.ready());
  ChildProcess child(KESTRUNE_CLI_PATH, {"--home", home.string(), "login"}, home / "run");
  ASSERT_FALSE(browserOf(profile()).empty()) << child.errorSoFar();
  // Until the browser has answered, the program is still starting it.
  for (int wait = 0; wait < 300 && child.errorSoFar().find("sign in in the browser") == std::string::npos; ++wait) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(child.errorSoFar().find("sign in in the browser window"), std::string::npos) << child.errorSoFar();
  child.killAtOnce();
  EXPECT_TRUE(testing::noProcessNaming(profile(), 10s)) << "a browser process outlived kill -9 of its program";
}

TEST_F(LoginCommand, ABrowserThatGoesEndsTheSignInWithWhatItBrought) {
  fs::create_directories(home / "display");
  VirtualDisplay display(home / "display");
  ASSERT_TRUE(display.ready());
  ChildProcess child(KESTRUNE_CLI_PATH, {"--home", home.string(), "login"}, home / "run");
  ASSERT_FALSE(browserOf(profile()).empty()) << child.errorSoFar();
  for (int wait = 0; wait < 300 && child.errorSoFar().find("sign in in the browser") == std::string::npos; ++wait) {
    std::this_thread::sleep_for(100ms);
  }
  // The user quits the browser without signing in.
  const std::vector<int> ofProfile = testing::processesNaming(profile());
  for (int process : testing::processesNaming("--remote-debugging-pipe")) {
    if (std::find(ofProfile.begin(), ofProfile.end(), process) != ofProfile.end()) ::kill(process, SIGTERM);
  }
  const ChildResult result = child.wait(std::chrono::seconds(30));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("not signed in?"), std::string::npos) << result.err;
  EXPECT_TRUE(testing::noProcessNaming(profile()));
}

#endif

}  // namespace
}  // namespace kestrune
