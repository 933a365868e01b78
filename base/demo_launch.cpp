#include "base/demo_launch.h"

#include <cstdlib>
#include <random>
#include <system_error>
#include <vector>

#include "base/profile_file.h"
#include "base/utf8_path.h"

namespace kestrune {
namespace {

// The market's program file: "demo-market" with the ending this system gives programs, which is
// the running program's own ("" on Linux, ".exe" on Windows).
std::filesystem::path marketFileName() {
  std::filesystem::path name = "demo-market";
  name += executablePath().extension();
  return name;
}

// What the market prints once it serves: "  item  <address>", "  shop  <address>" and
// "  list  <address>", in this order.
constexpr std::string_view ItemLinePrefix = "  item  ";
constexpr std::string_view ShopLinePrefix = "  shop  ";
constexpr std::string_view ListLinePrefix = "  list  ";

}  // namespace

std::filesystem::path demoMarketProgram() {
  if (const char* named = std::getenv("KESTRUNE_DEMO_MARKET"); named != nullptr && *named != '\0') {
    return pathFromUtf8(named);
  }
  std::error_code ignored;
  const std::filesystem::path beside = executablePath().parent_path() / marketFileName();
  if (std::filesystem::is_regular_file(beside, ignored)) return beside;
#ifdef KESTRUNE_DEMO_MARKET_BUILT
  return pathFromUtf8(KESTRUNE_DEMO_MARKET_BUILT);
#else
  return beside;
#endif
}

std::string whyNotADemoHome(const std::filesystem::path& home) {
  const std::filesystem::path options = home / "options";
  std::error_code error;
  const bool hasSettings = std::filesystem::exists(options / "options.ini", error);
  const bool hasEndpoints = std::filesystem::exists(options / "endpoints.ini", error);
  if (!hasSettings && !hasEndpoints) return {};
  // Only a demo market writes its own address there.
  const std::string detailHost =
      ProfileFile::load(options / "endpoints.ini").value("endpoints", "SourceDetailHost", "");
  if (hasEndpoints && detailHost.starts_with("127.0.0.1:")) return {};
  return "the folder " + pathText(home) + " is the home of real settings; the demo would point it at itself";
}

std::expected<std::filesystem::path, std::string> newTemporaryFolder(std::string_view stem) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected("no temporary folder: " + error.message());
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    std::string name(stem);
    static const char* digits = "0123456789abcdef";
    for (int i = 0; i < 12; ++i) name += digits[(value >> (4 * i)) & 15];
    const std::filesystem::path folder = temporary / pathFromUtf8(name);
    // create_directory is false for a name already taken, by anything: that one is passed over.
    if (std::filesystem::create_directory(folder, error)) return folder;
    if (error) return std::unexpected("cannot make a folder in " + pathText(temporary) + ": " + error.message());
  }
  return std::unexpected("cannot make a folder in " + pathText(temporary) + ": every name was taken");
}

std::expected<std::unique_ptr<RunningDemoMarket>, std::string> RunningDemoMarket::start(
    const std::filesystem::path& home) {
  const std::filesystem::path program = demoMarketProgram();
  std::error_code error;
  if (!std::filesystem::is_regular_file(program, error)) {
    return std::unexpected("the demo market program is missing: " + pathText(program));
  }
  auto started = startChildProgram(program, {"--home", pathText(home), "--until-input-closes"});
  if (!started) return std::unexpected("cannot start the demo market " + pathText(program) + ": " + started.error());

  std::unique_ptr<RunningDemoMarket> market(new RunningDemoMarket);
  market->market_ = std::move(*started);
  market->home_ = home;
  // The market prints its addresses once it serves; it ends with a message of its own on
  // standard error when it cannot.
  while (market->listAddress_.empty()) {
    auto line = market->market_->readLine();
    if (!line) return std::unexpected(std::string("the demo market did not start (its message is above)"));
    if (line->starts_with(ItemLinePrefix)) market->itemAddress_ = line->substr(ItemLinePrefix.size());
    if (line->starts_with(ShopLinePrefix)) market->shopAddress_ = line->substr(ShopLinePrefix.size());
    if (line->starts_with(ListLinePrefix)) market->listAddress_ = line->substr(ListLinePrefix.size());
  }
  return market;
}

}  // namespace kestrune

namespace kestrune {

std::expected<std::unique_ptr<RunningDemoMarket>, std::string> RunningDemoMarket::startInNewHome() {
  auto home = newTemporaryFolder("kestrune-demo-home-");
  if (!home) return std::unexpected(home.error());
  auto market = start(*home);
  if (!market) {
    std::error_code ignored;
    std::filesystem::remove_all(*home, ignored);
    return market;
  }
  (*market)->ownsHome_ = true;
  return market;
}

RunningDemoMarket::~RunningDemoMarket() {
  market_.reset();
  if (ownsHome_) {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
}

}  // namespace kestrune
