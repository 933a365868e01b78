// Everything that differs between the package kinds, one description per kind: the stages the
// kind runs for an item, how a record becomes its row, how the rows become its file, the names
// its files take, and its word in the run report and in the settings file. Code that needs a
// kind's behaviour asks packageKind(kind) instead of comparing kinds itself.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acquire/stage_context.h"
#include "package/item_record.h"
#include "package/output_kind.h"
#include "package/package_rows.h"

namespace kestrune {

// What a kind's description must hold. A description that lacks a piece fails this check, so
// the kind does not build (describePackageKind below demands it).
template <class Kind>
concept PackageKindDescription = requires(ItemRecord& working, const ItemRecord& finished,
                                          const StageContext& context,
                                          const std::filesystem::path& packagePath,
                                          const PackageRows& rows) {
  { Kind::kind } -> std::convertible_to<OutputKind>;
  // The kind's own stages, between the detail page and the description; false once the run
  // has been stopped.
  { Kind::runStages(working, context) } -> std::same_as<bool>;
  { Kind::buildRow(finished) } -> std::same_as<std::string>;
  { Kind::writePackage(packagePath, rows) } -> std::same_as<std::expected<void, std::string>>;
  { Kind::fileExtension } -> std::convertible_to<std::string_view>;
  // The extension of the main pictures the rows name, and how many of them an item takes.
  { Kind::pictureSuffix } -> std::convertible_to<std::string_view>;
  { Kind::mainPictureCount } -> std::convertible_to<std::size_t>;
  // Whether the kind's stages download the sale values' pictures (they go out early if so).
  { Kind::salePropertyPictures } -> std::convertible_to<bool>;
  // The kind in the run report's "kind" field and in the command line's --kind.
  { Kind::reportWord } -> std::convertible_to<std::string_view>;
  // The value of "type" under [SAVE] in the settings file.
  { Kind::settingsWord } -> std::convertible_to<std::string_view>;
};

// One kind's description as the run uses it.
struct PackageKind {
  OutputKind kind;
  bool (*runStages)(ItemRecord&, const StageContext&);
  std::string (*buildRow)(const ItemRecord&);
  std::expected<void, std::string> (*writePackage)(const std::filesystem::path&,
                                                   const PackageRows&);
  std::string_view fileExtension;
  std::string_view pictureSuffix;
  std::size_t mainPictureCount;
  bool salePropertyPictures;
  std::string_view reportWord;
  std::string_view settingsWord;
};

template <PackageKindDescription Kind>
constexpr PackageKind describePackageKind() {
  return {Kind::kind,          Kind::runStages,         Kind::buildRow,
          Kind::writePackage,  Kind::fileExtension,     Kind::pictureSuffix,
          Kind::mainPictureCount, Kind::salePropertyPictures, Kind::reportWord,
          Kind::settingsWord};
}

const PackageKind& packageKind(OutputKind kind);

// Every kind, in the order the command line names them.
std::span<const PackageKind* const> allPackageKinds();

// The kind whose report word or settings word is `word`; nullopt for none.
std::optional<OutputKind> kindOfReportWord(std::string_view word);
std::optional<OutputKind> kindOfSettingsWord(std::string_view word);

}  // namespace kestrune
