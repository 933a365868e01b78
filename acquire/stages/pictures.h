// The item's pictures: downloaded into the run's picture folder under the names the shop tool
// reads, and listed in record.pictures; the description's pictures stored beside them in a folder
// per item title, with the description pointing at the stored files.
#pragma once

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/patterns.h"
#include "package/item_record.h"
#include "acquire/stage_context.h"

namespace kestrune {

// The item's sale-property and main pictures, downloaded from the moment its detail page has
// been read, up to the picture downloads at once, while the item's other stages make their own
// requests. The picture stages take the bodies in their turn and do everything else (names,
// entries, files, log lines) as they would without; nothing of the item shows the difference.
class EarlyPictures {
 public:
  // Starts the downloads of the pictures the record's offer names, for the package kind of context.
  EarlyPictures(const ItemRecord& record, const StageContext& context);
  // Waits for downloads under way (a stop of the run ends them at once); takes nothing new.
  ~EarlyPictures();
  EarlyPictures(const EarlyPictures&) = delete;
  EarlyPictures& operator=(const EarlyPictures&) = delete;

  // The body of sale-property picture i / main picture i at `address`, once it is in (fetched
  // now when it is not the one started).
  std::string salePropertyPicture(std::size_t i, const std::string& address);
  std::string mainPicture(std::size_t i, const std::string& address);
  // The main pictures as the downloads started with them (as many as the package kind takes).
  const std::vector<std::string>& mainAddresses() const { return mainAddresses_; }

 private:
  enum class Kind { SaleProperty, Main };
  struct Job;
  void runJobs();
  std::string take(std::size_t job, const std::string& address, Kind kind);

  StageContext context_;
  std::vector<std::string> mainAddresses_;
  std::vector<std::unique_ptr<Job>> jobs_;  // sale-property pictures first, then main ones
  std::size_t saleCount_ = 0;
  std::atomic<std::size_t> next_{0};
  std::vector<std::future<void>> runners_;
};

// The pictures of sale values (Taobao Assistant output), as the offer names them: one entry each
// at the end of record.pictures, in page order, with the value it shows, for each picture stored
// (one that could not be had is named in the log and left out). Names are made from title and
// offerId. Bodies come from context.earlyPictures when set.
void downloadSalePropertyPictures(ItemRecord& record, const StageContext& context);

// The item's main pictures (at most 5 for a Taobao Assistant package, 3 for a Business Assistant
// one): one entry each at the end of record.pictures. A picture that could not be had, after its
// retries, gets no file and an entry marked missing (the outcome names it); the stored ones take
// the positions from 0 on. A page whose
// main pictures were all lost fails the item. Bodies come from context.earlyPictures when set.
void downloadMainPictures(ItemRecord& record, const StageContext& context);

// Stores the pictures that description names (<img> tags, then background attributes) in the
// item's description-picture folder and points the description at the stored files; the address
// of a picture that cannot be had is removed.
void localizeDescriptionPictures(ItemRecord& record, const StageContext& context);

// The main or sale-property picture name: MD5 of the GBK bytes of the millisecond time, the title
// and the offer id. Each name of a record takes a later millisecond than the one before.
std::string pictureNameFor(ItemRecord& record);

// The title without the characters that file systems refuse in a folder name (and without
// control characters), cut on a character boundary to a length every file system accepts.
std::string cleanedTitle(std::string_view title);

// A local file as the link the description holds: "file://" and the absolute path on POSIX,
// "file:///" and the drive path on Windows.
std::string fileLinkOf(const std::filesystem::path& file);

// How many of one item's picture downloads may be under way at once (default 6); 1 downloads
// them one after the other, each in its stage's turn. Names, entries, files and the description come out the same
// either way. For comparing the two in benchmarks.
void setPictureDownloadsAtOnce(int count);

}  // namespace kestrune
