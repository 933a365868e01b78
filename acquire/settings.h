// The user's options for copying and packaging: the record the stages read, its place in
// options/options.ini, and the thread-safe snapshot through which worker threads and the
// command-line program see the values the user has set, saved or not. Widgets live elsewhere.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/profile_file.h"
#include "package/output_kind.h"
#include "package/price_rule.h"

namespace kestrune {

// What the end of a run does with links in descriptions ("qcl" in the settings file).
enum class LinkMode { KeepLinks = 1, RemoveLinks = 2, ReplaceLinks = 3 };

// What the run does with a title longer than the marketplace shows ("overlong" under [TITLE]).
enum class TitleOverflow { Cut, KeepAndWarn };

struct Settings {
  // Stored in the file.
  bool downloadDescriptionPictures = false;
  bool customSalePropsToStandard = false;
  LinkMode linkMode = LinkMode::RemoveLinks;
  std::string replacementLink;
  // Lines "source name==target name", each ended by CR LF. The source marketplace calls the
  // colour 颜色 and the target categories 颜色分类: without this line no colour would survive.
  std::string attributeMappingList = "颜色==颜色分类\r\n";
  // The package radio buttons as they stand now; a run's OutputKind is the snapshot's
  // outputKind(), which follows this value only on load and save.
  OutputKind packageChoice = DefaultOutputKind;
  // The shop's own prices and titles ([PRICE] and [TITLE]); as shipped they change no package.
  PriceRule priceRule;
  // Words to remove from titles, and "old==new" replacements: lines separated by CR LF.
  std::string titleRemovals;
  std::string titleReplacements;
  // The daily round: leave out of a run the items copied before into a package of the same kind
  // (跳过已复制过的宝贝), and put the source offer id into the 商家编码 column (商家编码写入货源ID).
  // As shipped both are off, so a run does what it always did.
  bool skipCopiedItems = false;
  bool outerIdIsOfferId = false;
  // An item some of whose SKUs the target category cannot take is copied with the SKUs that it
  // can take ("销售属性对应不上时：只复制对应上的规格"); off, such an item fails whenever a SKU it
  // loses sells at a price no written SKU has.
  bool partialSkus = false;
  // 标题超长时: a title the marketplace would cut is cut by the run, or kept and reported.
  TitleOverflow titleOverflow = TitleOverflow::KeepAndWarn;

  // Held in memory only, fresh at every start.
  std::string savePath;  // the save-path box's text (its hint until a path is chosen)
  std::string outputFolder;
  std::string packageBaseName;
  bool loginPromptShown = false;
};

// options/options.ini inside a program home.
std::filesystem::path settingsFile(const std::filesystem::path& home);

// The stored options read over `before`: missing keys give the defaults, except that an unknown
// "qcl" value keeps before.linkMode. A mapping list the file holds, even an empty one, is the
// user's; only a file without the key gets the default list. Memory-only fields are taken from
// `before`. A stored price factor, amount or ending that is no good gives that part's default,
// never a package; `ignored` (when given) names each such part, so the front end can say so.
Settings readSettings(const ProfileFile& profile, const Settings& before,
                      std::vector<PriceRuleError>* ignored = nullptr);

// The stored options that are free text, for naming the one that could not be saved.
enum class TextSetting { replacementLink, attributeMappingList, titleRemovals, titleReplacements };

// Why the options were not saved.
struct SaveSettingsError {
  enum Kind { MissingReplacementLink, CharacterNotInGbk, WriteFailed } kind = WriteFailed;
  std::string message;  // for WriteFailed: a message naming the file
  // For CharacterNotInGbk: the text, and its first character that GBK lacks.
  TextSetting setting = TextSetting::replacementLink;
  std::string character;
};

// Writes the stored options into the file, keeping its other sections and keys, so that each
// reads back exactly as it was: quotes, blanks, "#" and line breaks included. Nothing at all is
// written when links are to be replaced and no replacement is given, or when a text holds a
// character the GBK file cannot hold (earlier versions read the file as GBK, so it stays GBK).
// "qcllr" is written only in ReplaceLinks mode, so the last replacement survives a switch to
// another mode.
std::expected<void, SaveSettingsError> writeSettingsFile(const std::filesystem::path& file,
                                                         const Settings& settings);
// The same into a profile held in memory; on an error the profile is as it was.
std::expected<void, SaveSettingsError> storeSettings(ProfileFile& profile, const Settings& settings);

// The options as the controls show them right now, shared between the window (which updates it
// on every change) and the threads of a run (which read it when they need a value).
class SettingsSnapshot {
 public:
  Settings current() const;
  void setCurrent(Settings settings);
  // Changes some fields in one step, so writers of different fields never undo each other.
  void update(const std::function<void(Settings&)>& change);
  // The package kind of runs; changes only when the settings are loaded or saved.
  OutputKind outputKind() const;
  void setOutputKind(OutputKind kind);

 private:
  mutable std::mutex mutex_;
  Settings settings_;
  OutputKind outputKind_ = DefaultOutputKind;
};

}  // namespace kestrune
