// The run journal: while a run goes on, every item it finishes (its record, its outcome, the
// picture files it stored) is appended to a file beside the package and reaches the disk before
// the item counts as done, so that a run that is stopped, killed or loses power goes on later
// where it left off. This file keeps the format, the hold on the file and the rules for trusting
// what a journal says; the controller decides when to read, ask, take and write.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acquire/run_events.h"
#include "acquire/settings.h"
#include "base/operation_log.h"
#include "base/platform_files.h"
#include "package/import_checks.h"
#include "package/item_record.h"

namespace kestrune {

// What a run was started with. A journal applies only to a run started with the same.
struct JournalStart {
  OutputKind kind = OutputKind::TaobaoAssistant;
  // The settings that change a row, as one text (rowSettingsOf).
  std::string rowSettings;
  // The list's ids in order: item n is offerIds[n - 1].
  std::vector<std::string> offerIds;

  bool operator==(const JournalStart&) const = default;
};

// A picture file an item stored: its path inside the run's picture folder, with "/" between
// folder names, and its size when the item was done.
struct JournalPicture {
  std::string name;
  std::uint64_t size = 0;

  bool operator==(const JournalPicture&) const = default;
};

// One finished item as the journal keeps it, with what a continued run reports of it as the run
// that finished it did: its outcome, its findings, and in its record the SKUs it left out and the
// main pictures it could not have (a failed item, which keeps no record, reports none; no item
// keeps the time it took).
struct JournalItem {
  std::int32_t itemNumber = 0;
  std::string offerId;
  bool packaged = false;
  std::string failureReason;
  // The item's record as recordBytes holds it (its SKUs, pictures and every other value its row
  // is made from); empty for an item without a row.
  std::string record;
  std::vector<JournalPicture> pictures;
  // What the import checks found on its row (a refused finding is why it failed).
  std::vector<ImportFinding> findings;

  bool operator==(const JournalItem&) const = default;
};

// What a journal file holds, read up to its last good record.
struct JournalContent {
  std::optional<JournalStart> start;
  std::vector<JournalItem> items;  // in the order they were written
  std::size_t goodBytes = 0;       // the header and the good records before any damage
  // Why reading ended before the end of the file, in the user's words; empty when it did not.
  std::string damage;
};

// The bytes of the file's opening line, a run's start and one finished item.
std::string journalHeader();
std::string journalRecord(const JournalStart& start);
std::string journalRecord(const JournalItem& item);
// Reads the header and the records up to the first that is cut short, fails its checksum or
// does not parse; a file of another version or of another kind gives nothing.
JournalContent readJournal(std::string_view bytes);

// The settings that change a package row, as one text; runs whose texts differ never share a
// journal.
std::string rowSettingsOf(const Settings& settings);
// Why a journal written for `earlier` does not apply to the run `now`, in the user's words;
// empty when it does.
std::string whyAnotherRun(const JournalStart& earlier, const JournalStart& now);

// The journal of a package: beside it, named after it.
std::filesystem::path journalPathOf(std::string_view packagePath);

// A picture name from a journal that stays inside the picture folder: relative, no "." or ".."
// part, no drive, no stream and no separator of another system. Anything else is not trusted.
bool isSafePictureName(std::string_view name);

// The journal's entry for a finished item: its outcome, its record when it makes a row, its
// picture files (which must lie in `pictureFolder`) and the import checks' findings on its row.
JournalItem journalItemOf(const ItemRecord& record, const std::filesystem::path& pictureFolder,
                          std::vector<ImportFinding> findings);

// The journal a run holds while it goes on.
class RunJournal {
 public:
  explicit RunJournal(HeldFile file) : file_(std::move(file)) {}

  // Writes the opening line and `start` over whatever the file held, and waits for the disk.
  std::expected<void, std::string> beginAfresh(const JournalStart& start);
  // Keeps the first `goodBytes` (an earlier run's good records), dropping any damaged rest, so
  // that new records follow the good ones.
  std::expected<void, std::string> goOnAfter(std::size_t goodBytes, int itemsKept);
  // Appends a finished item and waits for the disk; any thread.
  std::expected<void, std::string> recordItem(const JournalItem& item);
  // Items the journal holds for this run: those kept from the earlier run and those recorded since.
  int itemsRecorded() const;
  // Takes the journal away once the package is written.
  std::expected<void, std::string> remove();
  const std::filesystem::path& path() const { return file_.path(); }

 private:
  mutable std::mutex mutex_;
  HeldFile file_;
  int itemsRecorded_ = 0;
};

// How a run starting on a package goes on from the journal found beside it.
struct JournalOpening {
  std::unique_ptr<RunJournal> journal;
  // Items the earlier run finished that this one takes as they are, in the order it finished them.
  std::vector<JournalItem> kept;
};

enum class JournalRefusal {
  HeldElsewhere,  // another run holds the journal
  Unwritable,     // the journal cannot be written; the log says why
  Declined,       // the user chose not to start
};

// Holds the package's journal and decides with the user how the run starts: an earlier run of the
// same list and settings that finished some items is offered to be continued (`ask`), anything
// else starts afresh, saying why in the log. Pictures in `pictureFolder` that no kept item names
// are removed, so that an unfinished item leaves nothing behind.
std::expected<JournalOpening, JournalRefusal> openRunJournal(
    const std::string& packagePath, const std::filesystem::path& pictureFolder,
    const JournalStart& start, const std::function<ResumeChoice(const UnfinishedRun&)>& ask,
    LogSink* log);

// How far the unfinished run recorded beside `packagePath` came, when its journal applies to a
// run started with `start` and holds items that such a run would keep (their picture files in
// `pictureFolder` as recorded); nullopt otherwise. Reads only: the run itself asks again.
std::optional<UnfinishedRun> unfinishedRunOf(const std::string& packagePath, const std::filesystem::path& pictureFolder,
                                             const JournalStart& start);

// The package in `folder` whose journal belongs to a run started with `start`; nullopt when there
// is none. A run without a chosen path takes it, so that
// the same list goes on in the same package.
std::optional<std::string> findUnfinishedPackage(const std::filesystem::path& folder,
                                                 const JournalStart& start);

}  // namespace kestrune
