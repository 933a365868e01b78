#include "acquire/package_kinds.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

#include "package/package_location.h"

namespace kestrune {
namespace {

// Every piece but the writer: such a kind cannot be described, so it does not build.
struct KindWithoutWriter {
  static constexpr OutputKind kind = OutputKind::TaobaoAssistant;
  static bool runStages(ItemRecord&, const StageContext&) { return true; }
  static std::string buildRow(const ItemRecord&, std::vector<FieldSpan>*) { return {}; }
  static constexpr std::string_view fileExtension = ".jsonl";
  static constexpr std::string_view pictureSuffix = ".jpg";
  static constexpr std::size_t mainPictureCount = 5;
  static constexpr bool salePropertyPictures = false;
  static constexpr std::string_view defaultNamePrefix = "aliJ";
  static constexpr std::string_view reportWord = "lines";
  static constexpr std::string_view settingsWord = "6";
};

struct CompleteKind : KindWithoutWriter {
  static std::expected<void, std::string> writePackage(const std::filesystem::path&,
                                                       const PackageRows&) {
    return {};
  }
};

static_assert(!PackageKindDescription<KindWithoutWriter>);
static_assert(PackageKindDescription<CompleteKind>);

TEST(PackageKinds, EachKindIsDescribedOnceWithWordsOfItsOwn) {
  std::set<std::string_view> reportWords;
  std::set<std::string_view> settingsWords;
  for (const PackageKind* kind : allPackageKinds()) {
    EXPECT_EQ(&packageKind(kind->kind), kind);
    EXPECT_TRUE(reportWords.insert(kind->reportWord).second) << kind->reportWord;
    EXPECT_TRUE(settingsWords.insert(kind->settingsWord).second) << kind->settingsWord;
    EXPECT_EQ(kindOfReportWord(kind->reportWord), kind->kind);
    EXPECT_EQ(kindOfSettingsWord(kind->settingsWord), kind->kind);
  }
  EXPECT_EQ(kindOfReportWord("csv"), std::nullopt);
  EXPECT_EQ(kindOfSettingsWord(""), std::nullopt);
}

std::string defaultPackagePath(const std::filesystem::path& desktop, OutputKind kind,
                               const std::tm& localTime) {
  const PackageKind& package = packageKind(kind);
  return kestrune::defaultPackagePath(desktop, package.defaultNamePrefix, package.fileExtension,
                                      localTime);
}

TEST(DefaultPackagePath, CountsSecondsFromEightOClockOnNewYear1970) {
  std::tm moment{};
  moment.tm_year = 2016 - 1900;
  moment.tm_mon = 8;
  moment.tm_mday = 22;
  moment.tm_hour = 7;
  moment.tm_min = 10;
  moment.tm_sec = 44;
  const std::string separator(1, PathSeparator);
  EXPECT_EQ(defaultPackagePath("desk", OutputKind::TaobaoAssistant, moment),
            "desk" + separator + "Kestrune生成数据包" + separator + "aliT1474499444.csv");
  std::tm start{};
  start.tm_year = 70;
  start.tm_mday = 1;
  start.tm_hour = 8;
  EXPECT_EQ(defaultPackagePath("desk", OutputKind::BusinessAssistant, start),
            "desk" + separator + "Kestrune生成数据包" + separator + "aliS0.csv");
}

}  // namespace
}  // namespace kestrune
