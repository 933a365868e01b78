/*
 * Builds one PackageKind value per kind at compile time from a struct of static members, with
 * describePackageKind rejecting any struct that lacks a member the PackageKindDescription concept
 * demands. The values live in a fixed array. packageKind picks a kind's description by switch;
 * allPackageKinds hands out the array; the two word lookups scan it in order.
 */
#include "acquire/package_kinds.h"

#include <array>
#include <cstdlib>

#include "acquire/item_pipeline.h"
#include "package/business_package.h"
#include "package/taobao_package.h"

namespace kestrune {

namespace {

// Its settingsWord and reportWord must differ from every other kind's, since the lookups below
// return the first match.
struct TaobaoAssistantKind {
  static constexpr OutputKind kind = OutputKind::TaobaoAssistant;
  static constexpr auto runStages = &runTaobaoStages;
  static constexpr auto buildRow = &buildTaobaoRow;
  static constexpr auto writePackage = &writeTaobaoPackage;
  static constexpr std::string_view fileExtension = ".csv";
  static constexpr std::string_view pictureSuffix = ".tbi";
  static constexpr std::size_t mainPictureCount = 5;
  static constexpr bool salePropertyPictures = true;
  static constexpr std::string_view reportWord = "taobao";
  static constexpr std::string_view settingsWord = "5";
};

struct BusinessAssistantKind {
  static constexpr OutputKind kind = OutputKind::BusinessAssistant;
  static constexpr auto runStages = &runBusinessStages;
  static constexpr auto buildRow = &buildBusinessRow;
  static constexpr auto writePackage = &writeBusinessPackage;
  // The import tool opens the file under a .csv name although it is tab-separated UTF-16.
  static constexpr std::string_view fileExtension = ".csv";
  static constexpr std::string_view pictureSuffix = ".ali";
  static constexpr std::size_t mainPictureCount = 3;
  static constexpr bool salePropertyPictures = false;
  static constexpr std::string_view reportWord = "business";
  static constexpr std::string_view settingsWord = "4";
};

constexpr PackageKind TaobaoAssistant = describePackageKind<TaobaoAssistantKind>();
constexpr PackageKind BusinessAssistant = describePackageKind<BusinessAssistantKind>();

// The order here is the order allPackageKinds reports and the word lookups scan, so the first
// listed kind wins if two kinds ever share a word.
constexpr std::array<const PackageKind*, 2> AllKinds{&TaobaoAssistant, &BusinessAssistant};

}  // namespace

const PackageKind& packageKind(OutputKind kind) {
  // No default: the compiler names a kind that has no description here.
  switch (kind) {
    case OutputKind::TaobaoAssistant:
      return TaobaoAssistant;
    case OutputKind::BusinessAssistant:
      return BusinessAssistant;
  }
  // Reached only when kind holds a value no case names, such as an integer cast to OutputKind;
  // aborting avoids returning a reference to nothing.
  std::abort();  // a value outside the enumeration
}

std::span<const PackageKind* const> allPackageKinds() { return AllKinds; }

// Comparison is exact and case-sensitive: "taobao" matches the first kind, "Taobao" gives nullopt.
std::optional<OutputKind> kindOfReportWord(std::string_view word) {
  for (const PackageKind* kind : AllKinds) {
    if (kind->reportWord == word) return kind->kind;
  }
  return std::nullopt;
}

std::optional<OutputKind> kindOfSettingsWord(std::string_view word) {
  for (const PackageKind* kind : AllKinds) {
    if (kind->settingsWord == word) return kind->kind;
  }
  return std::nullopt;
}

}  // namespace kestrune
