#include "base/program_home.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/platform.h"
#include "base/utf8_path.h"

namespace kestrune {
namespace {

void setVariable(const char* name, const std::filesystem::path& value) {
#ifdef _WIN32
  _wputenv_s(std::wstring(name, name + std::char_traits<char>::length(name)).c_str(), value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

TEST(ProgramHome, ArgumentWinsOverEnvironmentWhichWinsOverExecutableFolder) {
  auto temporary = std::filesystem::temp_directory_path();
  setVariable("KESTRUNE_HOME", temporary / pathFromUtf8("环境"));
  EXPECT_EQ(resolveProgramHome(pathText(temporary / "from-arg")), temporary / "from-arg");
  EXPECT_EQ(resolveProgramHome(pathText(temporary / pathFromUtf8("店铺"))),
            temporary / pathFromUtf8("店铺"));
  EXPECT_EQ(resolveProgramHome(""), temporary / pathFromUtf8("环境"));
  setVariable("KESTRUNE_HOME", "");
  auto fallback = resolveProgramHome("");
  // Without either, the folder of the running program (this test program) is the home.
  EXPECT_TRUE(std::filesystem::exists(fallback / executablePath().filename())) << fallback;
  EXPECT_EQ(optionsFolder(temporary), temporary / "options");
}

}  // namespace
}  // namespace kestrune
