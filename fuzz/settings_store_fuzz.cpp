// The settings store over any settings file: whatever a file holds reads as some settings, and
// those settings saved over that same file read back equal, or the save is refused with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "acquire/settings.h"

namespace {

bool sameStoredOptions(const kestrune::Settings& a, const kestrune::Settings& b) {
  return a.downloadDescriptionPictures == b.downloadDescriptionPictures &&
         a.customSalePropsToStandard == b.customSalePropsToStandard && a.partialSkus == b.partialSkus &&
         a.linkMode == b.linkMode &&
         a.replacementLink == b.replacementLink && a.attributeMappingList == b.attributeMappingList &&
         a.packageChoice == b.packageChoice && a.priceRule.factor == b.priceRule.factor &&
         a.priceRule.add == b.priceRule.add && a.priceRule.ending == b.priceRule.ending &&
         a.titleRemovals == b.titleRemovals && a.titleReplacements == b.titleReplacements;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The file as the program reads it: GBK bytes.
  ProfileFile profile = ProfileFile::fromGbk(bytes);
  const Settings loaded = readSettings(profile, Settings{});

  // Saved over the file it came from, as 保存配置 does, and read again from the saved bytes.
  if (!storeSettings(profile, loaded)) return 0;
  const ProfileFile saved = ProfileFile::fromGbk(profile.gbkBytes());
  std::vector<PriceRuleError> ignored;
  const Settings back = readSettings(saved, Settings{}, &ignored);
  if (!ignored.empty() || !sameStoredOptions(back, loaded)) std::abort();
  return 0;
}
