// The history of copied items: every item a run finishes, with the package it went into and what
// the supplier's page said at the time, kept in a small database in the program home. Runs write
// it item by item; the front ends read it to mark items copied before, to leave them out of a
// run, to list and remove entries, and to compare suppliers' pages with what was copied.
// The window and the command line share the file; the database's own locking keeps two programs
// on one home from corrupting it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "package/output_kind.h"

struct sqlite3;

namespace kestrune {

// One SKU as the supplier's page sold it: its sale values in page order joined by ">", its price
// and stock as the page wrote them.
struct SkuSnapshot {
  std::string key;
  std::string price;
  std::string quantity;
  bool operator==(const SkuSnapshot&) const = default;
};

// What a later check compares: the page's own figures, before the shop's price rule.
struct SupplierSnapshot {
  std::string price;        // the price a buyer of one sees (the last SKU's own, else the reference price)
  std::string priceRanges;  // "quantity:price" steps separated by "`", as the page states them
  std::string totalQuantity;
  std::vector<SkuSnapshot> skus;           // in page order
  std::vector<std::string> mainPictures;   // addresses
  bool operator==(const SupplierSnapshot&) const = default;
};

enum class CopyOutcome { Packaged, Failed };

// One item of one run. A run's item is one entry, whatever how often a killed run is continued:
// the package and the offer id name it.
struct CopiedItem {
  std::int64_t entryId = 0;  // given by the history; 0 for an entry not yet written
  std::string offerId;
  std::string address;
  std::string title;
  OutputKind kind = DefaultOutputKind;
  std::string packagePath;
  std::int64_t copiedAt = 0;  // seconds since 1970-01-01 UTC
  CopyOutcome outcome = CopyOutcome::Packaged;
  std::string failureReason;
  // Whether the run's package was written: until then the item is not in any package a shop
  // could import, and counts as copied nowhere.
  bool packageWritten = false;
  SupplierSnapshot snapshot;
  bool operator==(const CopiedItem&) const = default;
};

// When an offer was last copied into a written package.
struct CopiedMark {
  std::int64_t copiedAt = 0;
  std::string packagePath;
};

// The history file inside a program home.
std::filesystem::path historyFileIn(const std::filesystem::path& home);

class CopyHistory {
 public:
  // What opening found besides a usable history: a damaged file moved aside (the path it now
  // has), so the front end can say so.
  struct Opened;

  // Opens the history, creating it or bringing an older layout up to date. A file that is not a
  // readable database is moved aside (beside it, with ".damaged-<time>" added) and a new history
  // started; a history written by a newer version of the program is left alone and refused.
  static std::expected<Opened, std::string> open(const std::filesystem::path& file);
  ~CopyHistory();
  CopyHistory(const CopyHistory&) = delete;
  CopyHistory& operator=(const CopyHistory&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Writes one finished item in one transaction, replacing the entry of the same package and
  // offer id (the item of a continued run). Any thread.
  std::expected<void, std::string> record(const CopiedItem& item);
  // The package holding these entries has been written.
  std::expected<void, std::string> markPackageWritten(const std::string& packagePath);

  // Every entry, newest first; `search` (when not empty) keeps those whose title or offer id
  // contains it.
  std::expected<std::vector<CopiedItem>, std::string> entries(const std::string& search = {}) const;
  // The latest packaged entry of each offer whose package was written, copied at or after
  // `since` (seconds since 1970), newest first: what a check of the suppliers compares against.
  std::expected<std::vector<CopiedItem>, std::string> latestCopies(std::int64_t since = 0) const;
  // Which of these offers went into a written package before, of `kind` when given, by offer id.
  std::expected<std::map<std::string, CopiedMark>, std::string> copiedAmong(
      const std::vector<std::string>& offerIds, std::optional<OutputKind> kind = std::nullopt) const;
  std::expected<void, std::string> remove(const std::vector<std::int64_t>& entryIds);

  // The layout version this program writes.
  static constexpr int CurrentVersion = 2;

 private:
  CopyHistory(sqlite3* db, std::filesystem::path file);
  std::expected<void, std::string> migrate();

  sqlite3* db_;
  std::filesystem::path file_;
  // One connection, used by the five workers of a run and the front end in turn.
  mutable std::mutex mutex_;
};

struct CopyHistory::Opened {
  std::unique_ptr<CopyHistory> history;
  // Where a damaged file was moved; empty when none was.
  std::filesystem::path movedAside;
  std::string damage;  // what was wrong with it, in the database's words
};

}  // namespace kestrune
