// The command line of kestrune-cli: which command to run and with what, checked for form only
// (a flag the command does not know, a value missing or malformed). Whether the named files and
// addresses are any good is for the commands to find out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "acquire/run_events.h"
#include "acquire/settings.h"
#include "items/harvest.h"

namespace kestrune::cli {

enum class Command { Help, Version, Generate, Add, Demo, Login, History, Check, CheckPackage };

struct Arguments {
  Command command = Command::Help;
  std::string home;  // --home; empty leaves the choice to KESTRUNE_HOME or the program's folder
  std::string helpFor;  // "generate", "add" or "demo" after "COMMAND --help"; empty for the overview
  bool quiet = false;   // --quiet: of the log, only failures and how the work ended

  // generate
  std::string listFile;
  std::string outFile;  // demo: the folder of the package
  std::optional<OutputKind> kind;
  std::string reportFile;  // --report: the JSON report of the run
  // --resume or --restart: what to do with an unfinished earlier run of the same package;
  // without either such a run stops the command.
  std::optional<ResumeChoice> resume;
  // --price-factor, --price-add, --price-ending: this run's price rule, each over the settings'
  std::optional<Decimal> priceFactor;
  std::optional<Decimal> priceAdd;
  std::optional<PriceEnding> priceEnding;

  // generate and add: --new-only leaves out the items copied before into a package of the kind
  std::optional<bool> newOnly;
  // generate: --outer-id offer|none, what goes into the 商家编码 column
  std::optional<bool> outerIdIsOfferId;
  // generate: --partial-skus, an item copies with the SKUs its category takes (the setting
  // "销售属性对应不上时：只复制对应上的规格" for this run)
  bool partialSkus = false;

  // history and check-package: --json; check: --since DAYS (also listFile, reportFile)
  bool json = false;
  std::optional<int> sinceDays;

  // add (also listFile)
  std::string mode = "item";  // item, list or shop
  std::optional<PageRange> pages;
  std::string address;

  // check-package
  std::string packageFile;

  // demo: --layout, the layout of the demo market's detail pages (classic, component, current or
  // mixed); empty leaves the market's own (classic)
  std::string detailLayout;
};

struct ParsedArguments {
  std::optional<Arguments> arguments;
  std::string error;  // one line naming the problem when arguments is empty
};

ParsedArguments parseArguments(const std::vector<std::string>& words);

// The text of --help: the overview, or the help of one command.
std::string helpText(const std::string& command);

}  // namespace kestrune::cli
