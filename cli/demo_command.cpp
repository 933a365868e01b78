#include "cli/demo_command.h"

#include <iostream>
#include <memory>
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

// The demo home holds the market's endpoints, the settings and the list; the package goes
// elsewhere, so it outlives the home.
class RemovedFolder {
 public:
  explicit RemovedFolder(fs::path folder) : folder_(std::move(folder)) {}
  ~RemovedFolder() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  const fs::path& path() const { return folder_; }

 private:
  fs::path folder_;
};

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
  auto homeFolder = newTemporaryFolder("kestrune-demo-home-");
  if (!homeFolder) return fail(NotDone, homeFolder.error());
  const RemovedFolder home(*homeFolder);

  auto market = RunningDemoMarket::start(home.path());
  if (!market) return fail(NotDone, market.error());
  configureWebAccess(home.path());
  sharedCookieStore()->setLog(std::make_shared<StandardErrorLog>());

  tell("demo: reading the demo shop " + (*market)->shopAddress());
  Arguments add;
  add.mode = "shop";
  add.quiet = true;
  add.listFile = pathText(home.path() / "demo-shop.txt");
  add.address = (*market)->shopAddress();
  if (const int status = runAdd(add, home.path()); status != Done) return status;

  Arguments generate;
  generate.quiet = true;
  generate.listFile = add.listFile;
  generate.outFile = pathText(packageFolder / "demo-package.csv");
  tell("demo: making the package " + generate.outFile);
  const int status = runGenerate(generate, home.path());
  if (status == Done) {
    tell("demo: done. The package and its picture folder are in " + pathText(packageFolder));
  }
  return status;
}

}  // namespace kestrune::cli
