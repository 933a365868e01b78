// kestrune-cli: the command-line front end over the same core as the window program, for shop
// keepers who drive the copying from scripts and scheduled jobs.
#include <exception>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/add_command.h"
#include "cli/arguments.h"
#include "cli/check_package_command.h"
#include "cli/console.h"
#include "cli/demo_command.h"
#include "cli/generate_command.h"
#include "cli/history_commands.h"
#include "cli/login_command.h"
#include "web/fetch.h"
#include "web/shared_cookie_store.h"
#include "base/platform_console.h"
#include "base/program_home.h"
#include "base/utf8_path.h"

int main(int argc, char** argv) {
  using namespace kestrune;
  using namespace kestrune::cli;

  useUtf8Console();
  const std::vector<std::string> words = commandLineArguments(argc, argv);
  const ParsedArguments parsed = parseArguments(words);
  if (!parsed.arguments) {
    tell(parsed.error);
    std::cerr << "Try 'kestrune-cli --help'.\n";
    return BadInput;
  }
  const Arguments& arguments = *parsed.arguments;
  switch (arguments.command) {
    case Command::Help:
      std::cout << helpText(arguments.helpFor);
      return Done;
    case Command::Version:
      std::cout << "kestrune-cli " << KESTRUNE_VERSION << "\n";
      return Done;
    default:
      break;
  }
  // A package is checked by itself, without a home.
  if (arguments.command == Command::CheckPackage) {
    try {
      return runCheckPackage(arguments);
    } catch (const std::exception& error) {
      return fail(NotDone, error.what());
    }
  }
  // Before the home is looked at: the demo makes one of its own.
  if (arguments.command == Command::Demo) {
    try {
      return runDemo(arguments);
    } catch (const std::exception& error) {
      return fail(NotDone, error.what());
    }
  }

  const std::filesystem::path home = resolveProgramHome(arguments.home);
  std::error_code error;
  if (!std::filesystem::is_directory(home, error)) {
    return fail(BadInput, "the program home " + pathText(home) + " is no folder");
  }
  configureWebAccess(home);
  // A sign-in that cannot be kept is worth a line on the terminal.
  sharedCookieStore()->setLog(std::make_shared<StandardErrorLog>());

  try {
    if (arguments.command == Command::Generate) return runGenerate(arguments, home);
    if (arguments.command == Command::Login) return runLogin(arguments, home);
    if (arguments.command == Command::History) return runHistory(arguments, home);
    if (arguments.command == Command::Check) return runCheck(arguments, home);
    return runAdd(arguments, home);
  } catch (const std::exception& error) {
    // The commands report their own failures; this is for what the system throws at them.
    return fail(NotDone, error.what());
  }
}
