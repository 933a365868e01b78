#include "acquire/settings.h"

#include "acquire/package_kinds.h"
#include "base/encoding.h"
#include "base/program_home.h"
#include "base/text.h"

namespace kestrune {
namespace {

constexpr std::string_view PictureSection = "DL_PIC";
constexpr std::string_view SaveSection = "SAVE";
constexpr std::string_view PriceSection = "PRICE";
constexpr std::string_view TitleSection = "TITLE";
constexpr std::string_view HistorySection = "HISTORY";
constexpr std::string_view Checked = "真";
constexpr std::string_view Unchecked = "假";
// The settings file holds one line per key, so the lists' line breaks are stored as this.
constexpr std::string_view StoredLineBreak = "###";
// Beside a key whose text its usual form cannot hold exactly, the exact text, under this suffix.
constexpr std::string_view ExactSuffix = ".exact";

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

std::string decodeLineBreaks(std::string_view stored) { return ReplaceAll(stored, StoredLineBreak, "\r\n"); }

std::string withoutLineBreaks(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != '\r' && c != '\n') result.push_back(c);
  }
  return result;
}

std::string asStored(std::string_view stored) { return std::string(stored); }

// How a text key has always been written and read. Earlier versions of the program, and files
// they wrote, know only this form.
struct StoredForm {
  std::string (*write)(std::string_view text);
  std::string (*read)(std::string_view stored);
};
constexpr StoredForm ListForm{encodeLineBreaks, decodeLineBreaks};
constexpr StoredForm LineForm{withoutLineBreaks, asStored};

// The exact text: "%", CR and LF as "%25", "%0D" and "%0A"; everything else as it is.
std::string escapeExact(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == '%') {
      result += "%25";
    } else if (c == '\r') {
      result += "%0D";
    } else if (c == '\n') {
      result += "%0A";
    } else {
      result += c;
    }
  }
  return result;
}

std::string unescapeExact(std::string_view stored) {
  std::string result;
  for (size_t i = 0; i < stored.size(); ++i) {
    const std::string_view next = stored.substr(i, 3);
    if (next == "%25" || next == "%0D" || next == "%0A") {
      result += next == "%25" ? '%' : next == "%0D" ? '\r' : '\n';
      i += 2;
    } else {
      result += stored[i];
    }
  }
  return result;
}

// The key holds the text in its usual form, always, so that earlier versions read what they
// always did. Where that form loses something ("#" beside a line break runs into the "###" of
// the break; a lone CR or LF), the exact text goes beside it, and is removed again when the form
// is exact.
void storeText(ProfileFile& profile, std::string_view section, std::string_view key, std::string_view text,
               StoredForm form) {
  const std::string usual = form.write(text);
  profile.setValue(section, key, usual);
  const std::string exactKey = std::string(key) + std::string(ExactSuffix);
  if (form.read(usual) == text) {
    profile.removeValue(section, exactKey);
  } else {
    profile.setValue(section, exactKey, escapeExact(text));
  }
}

// The exact text is believed only while the key still holds its usual form: a version that knows
// nothing of it may have written the key since, and then the key is the user's last word.
std::optional<std::string> readText(const ProfileFile& profile, std::string_view section, std::string_view key,
                                    StoredForm form) {
  const std::optional<std::string> usual = profile.value(section, key);
  if (!usual) return std::nullopt;
  if (auto exact = profile.value(section, std::string(key) + std::string(ExactSuffix))) {
    std::string text = unescapeExact(*exact);
    if (form.write(text) == *usual) return text;
  }
  return form.read(*usual);
}

// The first character of `text` that the GBK settings file cannot hold, if any.
std::optional<std::string> firstCharacterGbkLacks(std::string_view text) {
  if (GbkToUtf8(Utf8ToGbk(text)) == text) return std::nullopt;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
    const std::string_view character = text.substr(i, length);
    if (GbkToUtf8(Utf8ToGbk(character)) != character) return ValidUtf8(character);
    i += length;
  }
  return ValidUtf8(text.substr(0, 1));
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
  settings.replacementLink = readText(profile, PictureSection, "qcllr", LineForm).value_or("");
  settings.attributeMappingList =
      readText(profile, PictureSection, "pp", ListForm).value_or(Settings{}.attributeMappingList);
  settings.packageChoice = kindOfSettingsWord(read(SaveSection, "type")).value_or(DefaultOutputKind);
  settings.priceRule = readPriceRule(profile, ignored);
  settings.titleRemovals = readText(profile, TitleSection, "remove", ListForm).value_or("");
  settings.titleReplacements = readText(profile, TitleSection, "replace", ListForm).value_or("");
  settings.skipCopiedItems = read(HistorySection, "skip") == Checked;
  settings.outerIdIsOfferId = read(HistorySection, "outerid") == Checked;
  settings.partialSkus = read(PictureSection, "partialsku") == Checked;
  settings.titleOverflow =
      read(TitleSection, "overlong") == "cut" ? TitleOverflow::Cut : TitleOverflow::KeepAndWarn;
  return settings;
}

std::expected<void, SaveSettingsError> storeSettings(ProfileFile& profile, const Settings& settings) {
  if (settings.linkMode == LinkMode::ReplaceLinks && settings.replacementLink.empty()) {
    SaveSettingsError error;
    error.kind = SaveSettingsError::MissingReplacementLink;
    return std::unexpected(std::move(error));
  }
  struct StoredText {
    TextSetting setting;
    const std::string* text;
  };
  const StoredText texts[] = {
      {TextSetting::replacementLink, settings.linkMode == LinkMode::ReplaceLinks ? &settings.replacementLink : nullptr},
      {TextSetting::attributeMappingList, &settings.attributeMappingList},
      {TextSetting::titleRemovals, &settings.titleRemovals},
      {TextSetting::titleReplacements, &settings.titleReplacements},
  };
  for (const StoredText& stored : texts) {
    if (stored.text == nullptr) continue;
    if (auto character = firstCharacterGbkLacks(*stored.text)) {
      SaveSettingsError error;
      error.kind = SaveSettingsError::CharacterNotInGbk;
      error.setting = stored.setting;
      error.character = std::move(*character);
      return std::unexpected(std::move(error));
    }
  }
  auto checkText = [](bool checked) { return checked ? Checked : Unchecked; };
  profile.setValue(PictureSection, "download", checkText(settings.downloadDescriptionPictures));
  profile.setValue(PictureSection, "zdyz", checkText(settings.customSalePropsToStandard));
  profile.setValue(PictureSection, "partialsku", checkText(settings.partialSkus));
  profile.setValue(PictureSection, "qcl", std::to_string(static_cast<int>(settings.linkMode)));
  if (settings.linkMode == LinkMode::ReplaceLinks) {
    storeText(profile, PictureSection, "qcllr", settings.replacementLink, LineForm);
  }
  storeText(profile, PictureSection, "pp", settings.attributeMappingList, ListForm);
  profile.setValue(SaveSection, "type", std::string(packageKind(settings.packageChoice).settingsWord));
  profile.setValue(PriceSection, "factor", decimalText(settings.priceRule.factor));
  profile.setValue(PriceSection, "add", decimalText(settings.priceRule.add));
  profile.setValue(PriceSection, "ending", std::string(priceEndingWord(settings.priceRule.ending)));
  storeText(profile, TitleSection, "remove", settings.titleRemovals, ListForm);
  storeText(profile, TitleSection, "replace", settings.titleReplacements, ListForm);
  profile.setValue(HistorySection, "skip", checkText(settings.skipCopiedItems));
  profile.setValue(HistorySection, "outerid", checkText(settings.outerIdIsOfferId));
  profile.setValue(TitleSection, "overlong", settings.titleOverflow == TitleOverflow::Cut ? "cut" : "keep");
  return {};
}

std::expected<void, SaveSettingsError> writeSettingsFile(const std::filesystem::path& file,
                                                         const Settings& settings) {
  auto profile = ProfileFile::load(file);
  if (auto stored = storeSettings(profile, settings); !stored) return stored;
  if (auto message = profile.save(file)) {
    SaveSettingsError error;
    error.kind = SaveSettingsError::WriteFailed;
    error.message = std::move(*message);
    return std::unexpected(std::move(error));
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
