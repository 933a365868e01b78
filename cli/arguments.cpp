/*
 * Turns the words of the kestrune-cli command line into an Arguments record, or into a one-line
 * error, and holds the help texts that --help prints. parseArguments walks the words once, left to
 * right. The global flags --help, --version and --home are taken where they are allowed, and the
 * first bare word picks the command. Each later flag is matched only against the commands that
 * take it. After the walk come the checks that need the whole line: help wins over any missing
 * piece, then each command's required file, address or combination is checked.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "acquire/package_kinds.h"

namespace kestrune::cli {

namespace {

// The general help, which helpText returns for an empty or unknown command name; its usage lines
// give each command's main options, and the per-command texts below give more of them.
constexpr const char* Overview =
    "usage: kestrune-cli [--home DIR] generate --list FILE [--out PACKAGE] [--kind taobao|business]\n"
    "                    [--resume|--restart] [--price-factor F] [--price-add A]\n"
    "                    [--price-ending none|0.90|0.99|0.00] [--report REPORT] [--quiet]\n"
    "       kestrune-cli [--home DIR] add [--mode item|list|shop] [--pages FROM-TO] [--quiet]\n"
    "                    --list FILE ADDRESS\n"
    "       kestrune-cli [--home DIR] check [--since DAYS] [--list FILE] [--report FILE]\n"
    "       kestrune-cli [--home DIR] history [--json]\n"
    "       kestrune-cli [--home DIR] login\n"
    "       kestrune-cli demo [--out DIR] [--layout classic|component|current|mixed]\n"
    "       kestrune-cli check-package [--json] PACKAGE\n"
    "       kestrune-cli --help | --version\n"
    "\n"
    "Commands:\n"
    "  generate   copy the items of a list file into one import package\n"
    "  add        append the items an address names to a list file\n"
    "  check      read the pages of copied items again and report what the suppliers changed\n"
    "  history    list the items copied before, newest first\n"
    "  login      sign in to the marketplace in your browser, for the commands of this home\n"
    "  demo       copy the shop of the built-in demo market into a package, to see it work\n"
    "  check-package  check every row of a package against what the shop tool's import refuses\n"
    "\n"
    "  --home DIR  the program home, whose options/ folder holds the settings, endpoints and\n"
    "              sign-in cookies (default: $KESTRUNE_HOME, else the folder of this program)\n"
    "\n"
    "Exit status: 0 when the work was done, 1 when it could not be done, 2 for a usage error\n"
    "or bad input. \"kestrune-cli COMMAND --help\" tells more about a command.\n";

// Help for generate; the limits it names (factor above 0, not both --resume and --restart, the
// --outer-id and --kind words) are the ones the generate branches of parseArguments turn into
// usage errors.
constexpr const char* GenerateHelp =
    "usage: kestrune-cli [--home DIR] generate --list FILE [--out PACKAGE] [--kind taobao|business]\n"
    "                    [--resume|--restart] [--price-factor F] [--price-add A]\n"
    "                    [--price-ending none|0.90|0.99|0.00] [--report REPORT] [--quiet]\n"
    "                    [--new-only] [--outer-id offer|none] [--partial-skus]\n"
    "\n"
    "Copies every item of the list FILE into one import package, as the window's \"生成数据包\"\n"
    "does: five workers, the settings of options/options.ini, the sign-in cookies of the home.\n"
    "\n"
    "  --list FILE     the item list file (\"name||id||price||address\" lines, GBK)\n"
    "  --out PACKAGE   the package file; \".csv\" is added to a name without extension. Its\n"
    "                  pictures go into a folder of the same name beside it. Default: a new\n"
    "                  file in the folder \"Kestrune生成数据包\" on the desktop. It may name\n"
    "                  neither FILE nor FILE.failed.txt\n"
    "  --kind KIND     taobao (Taobao Assistant 5.x) or business (Business Assistant); default:\n"
    "                  the kind chosen in the settings\n"
    "  --resume        go on from an unfinished earlier run of the same list and package: the\n"
    "                  items it finished are taken from its journal, not fetched again\n"
    "  --restart       start afresh even when an earlier run of the package did not finish\n"
    "  --price-factor F, --price-add A, --price-ending E\n"
    "                  this run's price rule, each in place of the settings' (\"价格与标题\"):\n"
    "                  every price of the package becomes price x F + A (F above 0, A may be\n"
    "                  negative), then rounded to cents (E none) or raised to the nearest price\n"
    "                  ending in .90, .99 or .00 (E 0.90, 0.99 or 0.00). A price that is no\n"
    "                  number stays as the page gives it\n"
    "  --report REPORT write a JSON report of the run: start, end, package, counts and one\n"
    "                  entry per item (done or failed and why, pictures stored, seconds taken)\n"
    "  --quiet         of the operation log, show only the items that failed and how the run\n"
    "                  ended\n"
    "  --new-only      leave out the items copied before into a package of the same kind (the\n"
    "                  setting \"跳过已复制过的宝贝\" for this run); the log counts them\n"
    "  --outer-id offer|none\n"
    "                  offer: the 商家编码 column carries the source offer id, so an order leads\n"
    "                  back to the supplier's item; none: it stays empty. Default: the settings\n"
    "  --partial-skus  an item some of whose SKUs its category cannot take is copied with the\n"
    "                  others (the setting \"销售属性对应不上时：只复制对应上的规格\" for this run);\n"
    "                  without it such an item fails when a SKU it would lose sells at a price\n"
    "                  that no copied SKU has\n"
    "\n"
    "The operation log goes to standard error as it happens, with a status line under it when\n"
    "standard error is a terminal; the package path is printed on standard output. Items that\n"
    "failed are written to FILE.failed.txt, a list file to run again (generate --list\n"
    "FILE.failed.txt). Ctrl-C stops the run: no package is written, and the items finished so\n"
    "far stay in a journal beside the package (PACKAGE.journal) for --resume. When such a\n"
    "journal is found and neither --resume nor --restart is given, nothing is done (status 2).\n"
    "Exit status: 0 when the package holds every item, 3 when it was written without some of\n"
    "them (those in FILE.failed.txt), 1 when no package was written, no item could be copied or\n"
    "the report could not be written, 2 for a usage error or a list file that cannot be read.\n";

// Help for add; parseArguments checks only that --pages is two page numbers from 1 around a dash
// and refuses it in item mode, not the page counts named here.
constexpr const char* AddHelp =
    "usage: kestrune-cli [--home DIR] add [--mode item|list|shop] [--pages FROM-TO] [--quiet]\n"
    "                    [--new-only] --list FILE ADDRESS\n"
    "\n"
    "Appends the items that ADDRESS names to the list FILE (created when missing), as the\n"
    "window's \"添加到列表\" does.\n"
    "\n"
    "  --mode MODE      item: ADDRESS is one item's page (default); list: a category or search\n"
    "                   list of a shop; shop: a shop's home page\n"
    "  --pages FROM-TO  the listing pages to read when a listing has more than 35 pages (at\n"
    "                   most 36 pages at a time)\n"
    "  --list FILE      the item list file to append to\n"
    "  --quiet          of the operation log, show only refusals and how the reading ended\n"
    "  --new-only       leave out the items copied before into a package of the kind the settings\n"
    "                   choose\n"
    "\n"
    "Items copied before are named on standard error with the date they were copied.\n"
    "Exit status: 0 when items were added, 1 when none were, 2 for a usage error or bad input.\n";

// Help for check; --since is read by pageNumber, so DAYS must be a whole number from 1.
constexpr const char* CheckHelp =
    "usage: kestrune-cli [--home DIR] check [--since DAYS] [--list FILE] [--report FILE]\n"
    "\n"
    "Reads the detail page of every item copied before (the latest copy of each, pages only, no\n"
    "pictures, paced as a run is) and compares it with what the page said when the item was last\n"
    "copied into a package: price (per SKU), stock, SKUs added or gone, item gone, page not\n"
    "readable now.\n"
    "\n"
    "  --since DAYS    only the items copied in the last DAYS days\n"
    "  --list FILE     write the changed and gone items into the list FILE, to copy them again\n"
    "  --report FILE   the JSON report, one entry per item (default: standard output)\n"
    "\n"
    "A short summary goes to standard error. \"Changed\" always means changed since the item was\n"
    "last copied: copying it again takes a new snapshot.\n"
    "Exit status: 0 when the check ran, changed items or not; 1 when it could not run.\n";

constexpr const char* HistoryHelp =
    "usage: kestrune-cli [--home DIR] history [--json]\n"
    "\n"
    "Lists the items copied before, newest first: when, offer id, outcome, package kind, title\n"
    "and package file, one item a line (tab-separated); with --json, as a JSON array.\n"
    "Entries of a run whose package was never written are marked \"unwritten\".\n";

constexpr const char* LoginHelp =
    "usage: kestrune-cli [--home DIR] login\n"
    "\n"
    "Opens a browser window on the marketplace's sign-in page, as the window's \"登录\" does, with\n"
    "a browser profile of the home's own (browser-profile/ in the home; your everyday profile\n"
    "is never touched). Sign in there, then close the browser window or press Enter here: the\n"
    "marketplace's cookies go into the home's cookie store, which generate and add then use,\n"
    "and the browser closes. The browser is Microsoft Edge, Google Chrome or Chromium, the\n"
    "first found, or the one [browser] path of options/endpoints.ini names.\n"
    "\n"
    "Exit status: 0 when a sign-in came back, 1 when none did or no browser could be used.\n";

// Help for demo; parseArguments refuses --home with demo and checks --layout against DemoLayouts.
constexpr const char* DemoHelp =
    "usage: kestrune-cli demo [--out DIR] [--layout classic|component|current|mixed]\n"
    "\n"
    "Shows the whole tool at work without an account: starts the built-in demo market on\n"
    "127.0.0.1, reads its shop as \"add --mode shop\" does and copies the items into a package\n"
    "with their pictures as \"generate\" does. It uses a home of its own, made for the demo and\n"
    "removed after it: the settings, sign-ins and lists of your own home are never touched.\n"
    "\n"
    "  --out DIR  the folder for the package (demo-package.csv and its picture folder);\n"
    "             default: a new folder in the system's temporary folder\n"
    "  --layout LAYOUT\n"
    "             how the demo market lays out its item pages: classic (the marketplace's old\n"
    "             page, the default), component or current (its two newer pages), or mixed\n"
    "             (each item in one of the three, the same one every time)\n"
    "\n"
    "The package path is printed on standard output.\n"
    "Exit status: 0 when the package was written, 1 when it was not, 2 for a usage error.\n";

// Help for check-package; the first bare word after the command becomes PACKAGE and a second one
// is refused as unexpected.
constexpr const char* CheckPackageHelp =
    "usage: kestrune-cli check-package [--json] PACKAGE\n"
    "\n"
    "Checks every row of the package file PACKAGE (Taobao Assistant or Business Assistant,\n"
    "made by this program here or elsewhere) and its picture folder beside it against what the\n"
    "marketplace refuses at import: title length, category, main pictures, picture files,\n"
    "prices, quantities and SKUs, description length and its local pictures. The README lists\n"
    "the checks and their limits.\n"
    "\n"
    "  --json  print the findings as JSON: counts, and per row with findings its number, title\n"
    "          and warnings (code, words, refused)\n"
    "\n"
    "Exit status: 0 when no row would be refused (hints may remain), 1 when a row would be\n"
    "refused, 2 for a usage error or a file that is no readable package.\n";

// The detail-page layouts the demo market serves (its /demo/detail-layout route).
constexpr std::string_view DemoLayouts[] = {"classic", "component", "current", "mixed"};

// A value given as "--flag VALUE" or "--flag=VALUE".
struct Flag {
  // The flag as written, or the part before the first '=' of a "--name=value" word.
  std::string name;
  // Set only for the "--name=value" form, and then possibly empty ("--out="); the flags that take
  // no value are matched only when it is unset.
  std::optional<std::string> inlineValue;
};

// Splits at the first '=' only for words that start with "--": "--out=a=b.csv" gives name "--out"
// and value "a=b.csv", while "-h=x" or a bare "key=v" stays whole and falls to the option or
// positional branches.
Flag splitFlag(const std::string& word) {
  const std::size_t equals = word.find('=');
  if (word.starts_with("--") && equals != std::string::npos) {
    return {word.substr(0, equals), word.substr(equals + 1)};
  }
  return {word, std::nullopt};
}

// Reads the whole text as a decimal int from 1 up: "12" gives 12, while "", "0", "-3", "+3", "12a"
// and a number beyond int all give nothing, the last through from_chars' out-of-range error.
std::optional<int> pageNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

// Splits at the first dash and needs a page number on each side: "2-36" gives {2, 36}; "5", "-5"
// and "1-2-3" give nothing, the last because "2-3" leaves text after the 2.
std::optional<PageRange> pageRange(const std::string& text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) return std::nullopt;
  const std::optional<int> from = pageNumber(std::string_view(text).substr(0, dash));
  const std::optional<int> to = pageNumber(std::string_view(text).substr(dash + 1));
  if (!from || !to) return std::nullopt;
  return PageRange{*from, *to};
}

}  // namespace

// Matches the command name exactly; an empty name, as parseArguments gives for --help without a
// command, or any other word gets the overview.
std::string helpText(const std::string& command) {
  if (command == "generate") return GenerateHelp;
  if (command == "add") return AddHelp;
  if (command == "demo") return DemoHelp;
  if (command == "login") return LoginHelp;
  if (command == "check") return CheckHelp;
  if (command == "history") return HistoryHelp;
  if (command == "check-package") return CheckPackageHelp;
  return Overview;
}

ParsedArguments parseArguments(const std::vector<std::string>& words) {
  ParsedArguments parsed;
  Arguments arguments;
  // Set by the first bare word; every branch after the !commandName branch dereferences it, which
  // is sound because that branch catches each word seen while it is still unset.
  std::optional<std::string> commandName;
  // Recorded rather than acted on, so --help may come before or after the command name; a
  // malformed word anywhere on the line still makes the error win.
  bool help = false;

  for (std::size_t i = 0; i < words.size(); ++i) {
    const Flag flag = splitFlag(words[i]);
    // Takes the inline value, else consumes the next word whatever it looks like: "--list --quiet"
    // sets the list file to "--quiet". At the end of the line it gives nothing.
    auto value = [&]() -> std::optional<std::string> {
      if (flag.inlineValue) return flag.inlineValue;
      if (i + 1 < words.size()) return words[++i];
      return std::nullopt;
    };
    // parsed.arguments is still empty at every call, so a returned error never comes with
    // arguments.
    auto fail = [&](std::string error) {
      parsed.error = std::move(error);
      return parsed;
    };
    // Fails on a missing or empty value and then leaves into unchanged; the next word is consumed
    // even when it is empty.
    auto takeValue = [&](std::string& into) -> bool {
      const std::optional<std::string> given = value();
      if (!given || given->empty()) return false;
      into = *given;
      return true;
    };

    if (flag.name == "--help" || flag.name == "-h") {
      help = true;
    } else if (flag.name == "--version" && !commandName) {
      arguments.command = Command::Version;
      parsed.arguments = arguments;
      return parsed;
    } else if (flag.name == "--home") {
      if (!takeValue(arguments.home)) return fail("--home needs a folder");
    } else if (!commandName) {
      if (words[i].starts_with("-")) return fail("unknown option '" + words[i] + "'");
      if (words[i] != "generate" && words[i] != "add" && words[i] != "demo" && words[i] != "login" &&
          words[i] != "check" && words[i] != "history" && words[i] != "check-package") {
        return fail("unknown command '" + words[i] + "'");
      }
      commandName = words[i];
    } else if (flag.name == "--out" && *commandName == "demo") {
      if (!takeValue(arguments.outFile)) return fail("--out needs a folder");
    } else if (flag.name == "--layout" && *commandName == "demo") {
      // The result of takeValue goes unchecked: a missing or empty value leaves detailLayout as it
      // was, which when still empty fails the lookup below.
      takeValue(arguments.detailLayout);
      if (std::ranges::find(DemoLayouts, arguments.detailLayout) == std::end(DemoLayouts)) {
        return fail("--layout must be classic, component, current or mixed");
      }
    } else if (flag.name == "--new-only" && !flag.inlineValue && (*commandName == "generate" || *commandName == "add")) {
      arguments.newOnly = true;
    } else if (flag.name == "--partial-skus" && !flag.inlineValue && *commandName == "generate") {
      arguments.partialSkus = true;
    } else if (flag.name == "--outer-id" && *commandName == "generate") {
      std::string word;
      // A missing value leaves word empty, which the test below refuses; outerIdIsOfferId becomes
      // true for offer and false for none, and stays unset when the flag is absent.
      takeValue(word);
      if (word != "offer" && word != "none") return fail("--outer-id must be offer or none");
      arguments.outerIdIsOfferId = word == "offer";
    } else if (flag.name == "--json" && !flag.inlineValue &&
               (*commandName == "history" || *commandName == "check-package")) {
      arguments.json = true;
    } else if (flag.name == "--since" && *commandName == "check") {
      std::string days;
      takeValue(days);
      // Reuses pageNumber: "7" passes, "0" and "7d" fail.
      arguments.sinceDays = pageNumber(days);
      if (!arguments.sinceDays) return fail("--since must be a number of days from 1");
    } else if (flag.name == "--report" && *commandName == "check") {
      if (!takeValue(arguments.reportFile)) return fail("--report needs a file");
    } else if (flag.name == "--list" && *commandName != "demo" && *commandName != "history") {
      if (!takeValue(arguments.listFile)) return fail("--list needs a file");
    } else if (flag.name == "--out" && *commandName == "generate") {
      if (!takeValue(arguments.outFile)) return fail("--out needs a package file");
    } else if (flag.name == "--report" && *commandName == "generate") {
      if (!takeValue(arguments.reportFile)) return fail("--report needs a file");
    } else if ((flag.name == "--resume" || flag.name == "--restart") && !flag.inlineValue &&
               *commandName == "generate") {
      // Repeating the same choice is accepted; only the two different ones together fail, in
      // either order.
      const ResumeChoice choice = flag.name == "--resume" ? ResumeChoice::Continue : ResumeChoice::Restart;
      if (arguments.resume && *arguments.resume != choice) return fail("give --resume or --restart, not both");
      arguments.resume = choice;
    } else if (flag.name == "--quiet" && !flag.inlineValue) {
      arguments.quiet = true;
    } else if (flag.name == "--kind" && *commandName == "generate") {
      std::string kind;
      takeValue(kind);
      arguments.kind = kindOfReportWord(kind);
      // The error lists the report word of each kind that allPackageKinds gives, joined by " or ",
      // so it follows that table rather than a fixed text.
      if (!arguments.kind) {
        std::string words;
        for (const PackageKind* known : allPackageKinds()) {
          if (!words.empty()) words += " or ";
          words += known->reportWord;
        }
        return fail("--kind must be " + words);
      }
    } else if (flag.name == "--price-factor" && *commandName == "generate") {
      std::string factor;
      takeValue(factor);
      arguments.priceFactor = parseDecimal(factor);
      // A factor of zero or below fails, as does a word parseDecimal cannot read; the test reads
      // the millionths field of the parsed value.
      if (!arguments.priceFactor || arguments.priceFactor->millionths <= 0) {
        return fail("--price-factor must be a number above 0, such as 1.5");
      }
    } else if (flag.name == "--price-add" && *commandName == "generate") {
      std::string add;
      takeValue(add);
      // Unlike the factor, any readable value passes here, negative ones included.
      arguments.priceAdd = parseDecimal(add);
      if (!arguments.priceAdd) return fail("--price-add must be a number, such as 5 or -2.5");
    } else if (flag.name == "--price-ending" && *commandName == "generate") {
      std::string ending;
      takeValue(ending);
      // priceEndingFromWord decides which words pass; a missing value is tried as the empty word.
      arguments.priceEnding = priceEndingFromWord(ending);
      if (!arguments.priceEnding) return fail("--price-ending must be none, 0.90, 0.99 or 0.00");
    } else if (flag.name == "--mode" && *commandName == "add") {
      if (!takeValue(arguments.mode) ||
          (arguments.mode != "item" && arguments.mode != "list" && arguments.mode != "shop")) {
        return fail("--mode must be item, list or shop");
      }
    } else if (flag.name == "--pages" && *commandName == "add") {
      std::string pages;
      // A missing or empty value leaves pages as it was, unset on a first --pages, so the test
      // below fails; a well-formed value replaces it, and a malformed one clears it and fails.
      if (takeValue(pages)) arguments.pages = pageRange(pages);
      if (!arguments.pages) return fail("--pages must be FROM-TO, two page numbers from 1");
    } else if (words[i].starts_with("-") && words[i] != "-") {
      return fail("unknown option '" + words[i] + "' for " + *commandName);
    } else if (*commandName == "check-package" && arguments.packageFile.empty()) {
      arguments.packageFile = words[i];
    } else if (*commandName == "add" && arguments.address.empty()) {
      arguments.address = words[i];
    } else {
      return fail("unexpected argument '" + words[i] + "'");
    }
  }

  // Help is answered before any required piece is checked, so "generate --help" needs no --list.
  if (help) {
    arguments.command = Command::Help;
    arguments.helpFor = commandName.value_or("");
    parsed.arguments = arguments;
    return parsed;
  }
  if (!commandName) {
    parsed.error = "no command given";
    return parsed;
  }
  // Demo runs in a home of its own, so a --home given anywhere on the line is refused rather than
  // ignored.
  if (*commandName == "demo") {
    if (!arguments.home.empty()) {
      parsed.error = "demo uses a home of its own; --home does not apply";
      return parsed;
    }
    arguments.command = Command::Demo;
    parsed.arguments = arguments;
    return parsed;
  }
  // Login, check and history need nothing more; their optional flags were checked in the loop.
  if (*commandName == "login") {
    arguments.command = Command::Login;
    parsed.arguments = arguments;
    return parsed;
  }
  if (*commandName == "check" || *commandName == "history") {
    arguments.command = *commandName == "check" ? Command::Check : Command::History;
    parsed.arguments = arguments;
    return parsed;
  }
  if (*commandName == "check-package") {
    if (arguments.packageFile.empty()) {
      parsed.error = "check-package needs a PACKAGE file";
      return parsed;
    }
    arguments.command = Command::CheckPackage;
    parsed.arguments = arguments;
    return parsed;
  }
  // Only generate and add reach this point, and both need --list.
  if (arguments.listFile.empty()) {
    parsed.error = *commandName + " needs --list FILE";
    return parsed;
  }
  if (*commandName == "generate") {
    arguments.command = Command::Generate;
  } else {
    arguments.command = Command::Add;
    if (arguments.address.empty()) {
      parsed.error = "add needs an ADDRESS";
      return parsed;
    }
    // mode defaults to item, so --pages without --mode list or --mode shop is refused.
    if (arguments.pages && arguments.mode == "item") {
      parsed.error = "--pages applies to list and shop modes only";
      return parsed;
    }
  }
  parsed.arguments = arguments;
  return parsed;
}

}  // namespace kestrune::cli
