#include "base/program_home.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/platform_environment.h"
#include "base/platform_process.h"
#include "base/utf8_path.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// The rule over every combination of what chooses the home, with and without the user's
// application data (Windows and Linux): --home, then KESTRUNE_HOME, then the program's folder
// for a portable copy or where there is no application data, else the application data.
TEST(ProgramHome, ArgumentThenEnvironmentThenPortableCopyThenApplicationData) {
  const fs::path root = fs::temp_directory_path() / pathFromUtf8("kestrune-home-test 店铺");
  fs::remove_all(root);
  const fs::path installed = root / "installed";
  const fs::path portable = root / pathFromUtf8("便携");
  fs::create_directories(installed);
  fs::create_directories(portable);
  std::ofstream(portable / kPortableMarker) << "";
  const fs::path appData = root / "AppData" / "Roaming";
  const fs::path argument = root / pathFromUtf8("参数");
  const fs::path environment = root / pathFromUtf8("环境");

  struct Case {
    bool portableCopy;
    bool withArgument;
    bool withEnvironment;
    bool withApplicationData;
    fs::path expected;
  };
  const Case cases[] = {
      {false, false, false, true, appData / "KestruneTrellisor"},
      {true, false, false, true, portable},
      {false, true, false, true, argument},
      {true, true, false, true, argument},
      {false, false, true, true, environment},
      {true, false, true, true, environment},
      {false, true, true, true, argument},
      {true, true, true, true, argument},
      {false, false, false, false, installed},
      {true, false, false, false, portable},
      {false, false, true, false, environment},
      {false, true, true, false, argument},
  };
  for (const Case& c : cases) {
    HomeSurroundings surroundings;
    surroundings.programFolder = c.portableCopy ? portable : installed;
    if (c.withEnvironment) surroundings.environmentHome = environment;
    if (c.withApplicationData) surroundings.applicationData = appData;
    const std::string homeArgument = c.withArgument ? pathText(argument) : "";
    EXPECT_EQ(programHomeIn(homeArgument, surroundings), c.expected)
        << "portable " << c.portableCopy << ", --home " << c.withArgument << ", KESTRUNE_HOME "
        << c.withEnvironment << ", application data " << c.withApplicationData;
  }
  // A relative --home is taken from the working folder.
  EXPECT_EQ(programHomeIn("relative", {}), fs::absolute("relative"));
  fs::remove_all(root);
}

// The system's own surroundings: KESTRUNE_HOME is read, and without it the home is the test
// program's folder on Linux and under the user's application data on Windows (the shell's
// folder is the one %APPDATA% names there; Linux has neither).
TEST(ProgramHome, ResolvedFromThisSystem) {
  const fs::path chosen = fs::temp_directory_path() / pathFromUtf8("环境");
  setEnvironmentPath("KESTRUNE_HOME", chosen);
  EXPECT_EQ(resolveProgramHome(""), chosen);
  setEnvironmentPath("KESTRUNE_HOME", "");
  const fs::path applicationData = userApplicationDataFolder();
  EXPECT_EQ(applicationData, environmentPath("APPDATA"));
  const fs::path expected = applicationData.empty() ? executablePath().parent_path()
                                                    : applicationData / kApplicationDataHome;
  EXPECT_EQ(resolveProgramHome(""), expected);
  EXPECT_EQ(optionsFolder(chosen), chosen / "options");
}

}  // namespace
}  // namespace kestrune
