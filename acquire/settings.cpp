#include "acquire/settings.h"

#include "acquire/package_kinds.h"
#include "base/program_home.h"
#include "base/text.h"

namespace kestrune {
namespace {

constexpr std::string_view PictureSection = "DL_PIC";
constexpr std::string_view SaveSection = "SAVE";
constexpr std::string_view PriceSection = "PRICE";
constexpr std::string_view TitleSection = "TITLE";
constexpr std::string_view Checked = "真";
constexpr std::string_view Unchecked = "假";
// The settings file holds one line per key, so the mapping list's line breaks are stored as this.
constexpr std::string_view StoredLineBreak = "###";

// CR LF, and a lone CR or LF as well, becomes the stored marker: a raw line break would end the
// profile line and turn the rest of the list into stray lines of the file.
std::string encodeLineBreaks(std::string_view text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      result.append(StoredLineBreak);
    } else {
      result.push_back(text[i]);
    }
  }
  return result;
}

std::string withoutLineBreaks(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != '\r' && c != '\n') result.push_back(c);
  }
  return result;
}

// Each part of the stored rule on its own: a bad factor does not cost the user a good ending.
PriceRule readPriceRule(const ProfileFile& profile, std::vector<PriceRuleError>* ignored) {
  PriceRule rule;
  auto note = [&](PriceRuleError error) {
    if (ignored) ignored->push_back(error);
  };
  const std::string factor = profile.value(PriceSection, "factor", "");
  if (!factor.empty()) {
    const std::optional<Decimal> value = parseDecimal(factor);
    if (!value) {
      note(PriceRuleError::factorNotANumber);
    } else if (value->millionths <= 0) {
      note(PriceRuleError::factorNotPositive);
    } else {
      rule.factor = *value;
    }
  }
  const std::string add = profile.value(PriceSection, "add", "");
  if (!add.empty()) {
    const std::optional<Decimal> value = parseDecimal(add);
    if (value) {
      rule.add = *value;
    } else {
      note(PriceRuleError::addNotANumber);
    }
  }
  const std::string ending = profile.value(PriceSection, "ending", "");
  if (!ending.empty()) {
    const std::optional<PriceEnding> value = priceEndingFromWord(ending);
    if (value) {
      rule.ending = *value;
    } else {
      note(PriceRuleError::endingUnknown);
    }
  }
  return rule;
}

}  // namespace

std::filesystem::path settingsFile(const std::filesystem::path& home) {
  return optionsFolder(home) / "options.ini";
}

Settings readSettings(const ProfileFile& profile, const Settings& before,
                      std::vector<PriceRuleError>* ignored) {
  Settings settings = before;
  auto read = [&](std::string_view section, std::string_view key) {
    return profile.value(section, key, "");
  };
  settings.downloadDescriptionPictures = read(PictureSection, "download") == Checked;
  settings.customSalePropsToStandard = read(PictureSection, "zdyz") == Checked;
  auto linkMode = read(PictureSection, "qcl");
  if (linkMode.empty() || linkMode == "2") {
    settings.linkMode = LinkMode::RemoveLinks;
  } else if (linkMode == "1") {
    settings.linkMode = LinkMode::KeepLinks;
  } else if (linkMode == "3") {
    settings.linkMode = LinkMode::ReplaceLinks;
  }
  settings.replacementLink = read(PictureSection, "qcllr");
  const std::optional<std::string> mappingList = profile.value(PictureSection, "pp");
  settings.attributeMappingList = mappingList
                                      ? ReplaceAll(*mappingList, StoredLineBreak, "\r\n")
                                      : Settings{}.attributeMappingList;
  settings.packageChoice = kindOfSettingsWord(read(SaveSection, "type")).value_or(DefaultOutputKind);
  settings.priceRule = readPriceRule(profile, ignored);
  settings.titleRemovals = ReplaceAll(read(TitleSection, "remove"), StoredLineBreak, "\r\n");
  settings.titleReplacements = ReplaceAll(read(TitleSection, "replace"), StoredLineBreak, "\r\n");
  return settings;
}

std::expected<void, SaveSettingsError> writeSettingsFile(const std::filesystem::path& file,
                                                         const Settings& settings) {
  if (settings.linkMode == LinkMode::ReplaceLinks && settings.replacementLink.empty()) {
    return std::unexpected(SaveSettingsError{SaveSettingsError::MissingReplacementLink, {}});
  }
  auto profile = ProfileFile::load(file);
  auto checkText = [](bool checked) { return checked ? Checked : Unchecked; };
  profile.setValue(PictureSection, "download", checkText(settings.downloadDescriptionPictures));
  profile.setValue(PictureSection, "zdyz", checkText(settings.customSalePropsToStandard));
  profile.setValue(PictureSection, "qcl", std::to_string(static_cast<int>(settings.linkMode)));
  if (settings.linkMode == LinkMode::ReplaceLinks) {
    profile.setValue(PictureSection, "qcllr", withoutLineBreaks(settings.replacementLink));
  }
  profile.setValue(PictureSection, "pp", encodeLineBreaks(settings.attributeMappingList));
  profile.setValue(SaveSection, "type", std::string(packageKind(settings.packageChoice).settingsWord));
  profile.setValue(PriceSection, "factor", decimalText(settings.priceRule.factor));
  profile.setValue(PriceSection, "add", decimalText(settings.priceRule.add));
  profile.setValue(PriceSection, "ending", std::string(priceEndingWord(settings.priceRule.ending)));
  profile.setValue(TitleSection, "remove", encodeLineBreaks(settings.titleRemovals));
  profile.setValue(TitleSection, "replace", encodeLineBreaks(settings.titleReplacements));
  if (auto error = profile.save(file)) {
    return std::unexpected(SaveSettingsError{SaveSettingsError::WriteFailed, *error});
  }
  return {};
}

Settings SettingsSnapshot::current() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void SettingsSnapshot::setCurrent(Settings settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

void SettingsSnapshot::update(const std::function<void(Settings&)>& change) {
  std::lock_guard lock(mutex_);
  change(settings_);
}

OutputKind SettingsSnapshot::outputKind() const {
  std::lock_guard lock(mutex_);
  return outputKind_;
}

void SettingsSnapshot::setOutputKind(OutputKind kind) {
  std::lock_guard lock(mutex_);
  outputKind_ = kind;
}

}  // namespace kestrune
