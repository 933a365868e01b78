/*
 * Checks the PackageKindDescription concept at compile time against two hand-made kinds, then
 * checks the registered kinds at run time. Each kind that allPackageKinds lists must be the object
 * packageKind returns for its own enum value. Its report word and settings word must not be shared
 * with any other kind, and each word must lead back to that kind. Words that no kind uses must
 * give no kind.
 */
#include "acquire/package_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>


namespace kestrune {
namespace {

// Every piece but the writer: such a kind cannot be described, so it does not build.
struct KindWithoutWriter {
  static constexpr OutputKind kind = OutputKind::TaobaoAssistant;
  static bool runStages(ItemRecord&, const StageContext&) { return true; }
  static std::string buildRow(const ItemRecord&) { return {}; }
  static constexpr std::string_view fileExtension = ".jsonl";
  static constexpr std::string_view pictureSuffix = ".jpg";
  static constexpr std::size_t mainPictureCount = 5;
  static constexpr bool salePropertyPictures = false;
  static constexpr std::string_view reportWord = "lines";
  static constexpr std::string_view settingsWord = "6";
};

struct CompleteKind : KindWithoutWriter {
  static std::expected<void, std::string> writePackage(const std::filesystem::path&,
                                                       const PackageRows&) {
    return {};
  }
};

// The two types differ only in writePackage, so the concept needs that member as well as the
// shared fields.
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
  // "csv" and the empty settings word name no kind, so each lookup must give nullopt rather than a
  // default kind.
  EXPECT_EQ(kindOfReportWord("csv"), std::nullopt);
  EXPECT_EQ(kindOfSettingsWord(""), std::nullopt);
}

}  // namespace
}  // namespace kestrune
