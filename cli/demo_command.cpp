#include "cli/demo_command.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/demo_launch.h"
#include "base/utf8_path.h"
#include "cli/add_command.h"
#include "cli/console.h"
#include "cli/generate_command.h"
#include "web/fetch.h"
#include "web/shared_cookie_store.h"

namespace kestrune::cli {

namespace fs = std::filesystem;

namespace {

// The market program lays out its item pages as it is told over its own route, before the shop
// is read. The error names what failed.
std::optional<std::string> chooseDetailLayout(const std::string& shopAddress, const std::string& layout) {
  FetchOptions options;
  options.url = shopAddress + (shopAddress.ends_with("/") ? "" : "/") + "demo/detail-layout?layout=" + layout;
  const FetchResult answer = FetchTimed(options);
  if (answer.status == 200) return std::nullopt;
  return "the demo market did not take the layout " + layout + ": " +
         (answer.error.empty() ? "HTTP " + std::to_string(answer.status) : answer.error);
}

}  // namespace

int runDemo(const Arguments& arguments) {
  fs::path packageFolder;
  if (!arguments.outFile.empty()) {
    packageFolder = fs::absolute(pathFromUtf8(arguments.outFile));
  } else {
    auto made = newTemporaryFolder("kestrune-demo-package-");
    if (!made) return fail(NotDone, made.error());
    packageFolder = *made;
  }
  // The demo home holds the market's endpoints, the settings and the list, and goes with the
  // market; the package goes elsewhere, so it outlives the home.
  auto market = RunningDemoMarket::startInNewHome();
  if (!market) return fail(NotDone, market.error());
  const fs::path& home = (*market)->home();
  configureWebAccess(home);
  sharedCookieStore()->setLog(std::make_shared<StandardErrorLog>());
  if (!arguments.detailLayout.empty()) {
    if (auto error = chooseDetailLayout((*market)->shopAddress(), arguments.detailLayout)) return fail(NotDone, *error);
    tell("demo: item pages in the " + arguments.detailLayout + " layout");
  }

  tell("demo: reading the demo shop " + (*market)->shopAddress());
  Arguments add;
  add.mode = "shop";
  add.quiet = true;
  add.listFile = pathText(home / "demo-shop.txt");
  add.address = (*market)->shopAddress();
  if (const int status = runAdd(add, home); status != Done) return status;

  Arguments generate;
  generate.quiet = true;
  generate.listFile = add.listFile;
  generate.outFile = pathText(packageFolder / "demo-package.csv");
  // Each demo serves its shop afresh; what a stopped demo left in the folder is not gone on from.
  generate.resume = ResumeChoice::Restart;
  tell("demo: making the package " + generate.outFile);
  const int status = runGenerate(generate, home);
  // The shop holds an item its category search finds no category for: the package lacks it,
  // and the status says so, as for any list.
  if (status == Done || status == PartlyDone) {
    tell("demo: done. The package and its picture folder are in " + pathText(packageFolder));
  }
  return status;
}

}  // namespace kestrune::cli
