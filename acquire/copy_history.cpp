/*
 * Keeps the history of copied items in an SQLite file. open checks the file, moves a damaged one
 * aside and tries once more, then migrate applies LayoutSteps until the layout reaches
 * CurrentVersion. Writes (record, markPackageWritten, remove) each run as one IMMEDIATE
 * transaction through inTransaction. Reads (entries, latestCopies, copiedAmong) build CopiedItem
 * values through entryOf and readEntries. Every public method takes mutex_ first, so the single
 * connection db_ serves one thread at a time. An entry's SKUs and main pictures sit in two side
 * tables keyed by the entry id and ordered by position.
 */
#include "acquire/copy_history.h"

#include <sqlite3.h>

#include <ctime>
#include <system_error>
#include <utility>

#include "base/utf8_path.h"

namespace kestrune {

namespace {

// Another program on the same home (the window and the command line) may hold the write lock
// for the moment one item takes; waiting that out beats failing the item.
constexpr int BusyTimeoutMs = 10'000;

// Each step brings the layout from the version before it to its own; a history of any older
// version is brought forward step by step, each step in one transaction with its version number.
constexpr const char* LayoutSteps[] = {
    // 1: the entries, their SKUs and their main pictures.
    "CREATE TABLE copies("
    "  id INTEGER PRIMARY KEY,"
    "  offer_id TEXT NOT NULL,"
    "  address TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  kind INTEGER NOT NULL,"
    "  package_path TEXT NOT NULL,"
    "  copied_at INTEGER NOT NULL,"
    "  outcome INTEGER NOT NULL,"
    "  package_written INTEGER NOT NULL DEFAULT 0,"
    "  price TEXT NOT NULL,"
    "  total_quantity TEXT NOT NULL,"
    "  UNIQUE(package_path, offer_id));"
    "CREATE TABLE copy_skus("
    "  copy_id INTEGER NOT NULL, position INTEGER NOT NULL,"
    "  sku_key TEXT NOT NULL, price TEXT NOT NULL, quantity TEXT NOT NULL,"
    "  PRIMARY KEY(copy_id, position));"
    "CREATE TABLE copy_pictures("
    "  copy_id INTEGER NOT NULL, position INTEGER NOT NULL, address TEXT NOT NULL,"
    "  PRIMARY KEY(copy_id, position));",
    // 2: why an item failed, the price ranges, and finding an offer's entries without a scan.
    "ALTER TABLE copies ADD COLUMN failure_reason TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE copies ADD COLUMN price_ranges TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX copies_by_offer ON copies(offer_id, package_written);",
};
// The step list and CurrentVersion must change together: migrate indexes LayoutSteps by the stored
// version, so a step added without raising the version, or the reverse, fails the build here.
static_assert(std::size(LayoutSteps) == CopyHistory::CurrentVersion);

// sqlite3_open_v2 can leave the handle null when it cannot even allocate one. Any non-null handle
// carries its own message.
std::string errorOf(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// A prepared statement, finalized when it goes.
class Statement {
 public:
  // A failed prepare leaves statement_ null and keeps the message. Callers test ok() before
  // binding or stepping.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      error_ = errorOf(db);
      statement_ = nullptr;
    }
  }
  // sqlite3_finalize accepts a null statement, so a statement that never prepared needs no special
  // case.
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  const std::string& error() const { return error_; }

  Statement& bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound string may be a temporary that is
    // gone before step(). The explicit length keeps any zero bytes inside the text.
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int index, std::int64_t number) {
    sqlite3_bind_int64(statement_, index, number);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code (error() then says why).
  int step() {
    const int code = sqlite3_step(statement_);
    // Only a real error overwrites error_; a row or the end of rows leaves the earlier message
    // untouched.
    if (code != SQLITE_ROW && code != SQLITE_DONE) error_ = errorOf(db_);
    return code;
  }
  void reset() {
    sqlite3_reset(statement_);
    // Clearing the bindings after the reset keeps a value bound for one row from carrying into the
    // next row's execution.
    sqlite3_clear_bindings(statement_);
  }
  std::string text(int column) const {
    const auto* bytes = sqlite3_column_text(statement_, column);
    // A NULL column becomes an empty string. The byte count is taken after the text pointer, so it
    // measures the text as returned.
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
  }
  std::int64_t number(int column) const { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  std::string error_;
};

// sqlite3_exec runs every statement in sql in turn, which lets one LayoutSteps entry holding
// several statements be applied in one call. Its message is allocated by SQLite and freed here.
std::expected<void, std::string> execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  std::string error = message ? message : errorOf(db);
  sqlite3_free(message);
  return std::unexpected(error);
}

// Runs `body` inside one write transaction; a failure rolls all of it back.
template <typename Body>
std::expected<void, std::string> inTransaction(sqlite3* db, Body&& body) {
  // IMMEDIATE takes the write lock at once, so a busy database is waited for here rather than
  // failing half-way through.
  if (auto begun = execute(db, "BEGIN IMMEDIATE"); !begun) return begun;
  // When the body fails, its own error is what the caller sees; the rollback's result is dropped.
  std::expected<void, std::string> done = body();
  if (!done) {
    (void)execute(db, "ROLLBACK");
    return done;
  }
  // A COMMIT that fails, for instance on a lock held past the busy timeout, can leave the
  // transaction open. The rollback ends it, so the next BEGIN on this connection is not refused.
  if (auto committed = execute(db, "COMMIT"); !committed) {
    (void)execute(db, "ROLLBACK");
    return committed;
  }
  return {};
}

// Owns the handle while openChecked runs, so every early return closes it. sqlite3_close takes a
// null handle, and release hands a good handle to the caller.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close(db); }
  sqlite3* release() { return std::exchange(db, nullptr); }
};

// Whether an error code says the file is not a database, or a damaged one.
bool isDamage(int code) {
  // Extended result codes keep the primary code in the low byte. For example, SQLITE_CORRUPT_VTAB
  // (267) masks to 267 & 0xff = 11, which is SQLITE_CORRUPT.
  code &= 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// damaged tells open that moving the file aside and starting over may help. Any other failure is
// passed up unchanged.
struct OpenFailure {
  std::string reason;
  bool damaged = false;
};

// Opens the file and checks that it reads as a database throughout.
std::expected<sqlite3*, OpenFailure> openChecked(const std::filesystem::path& file) {
  Connection connection;
  const std::string name = pathText(file);
  // OPEN_CREATE makes a missing file into an empty database whose user_version is 0, so migrate
  // then applies every step. On failure SQLite may still hand back a handle, and errorOf reads its
  // message before Connection closes it.
  if (sqlite3_open_v2(name.c_str(), &connection.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    return std::unexpected(OpenFailure{errorOf(connection.db), false});
  }
  // Turned on before any statement runs, so the codes isDamage tests carry their extended form.
  sqlite3_extended_result_codes(connection.db, 1);
  sqlite3_busy_timeout(connection.db, BusyTimeoutMs);
  // The write-ahead log lets the window read the history while a run writes it, and keeps
  // every committed item whatever moment the program is killed at.
  if (auto wal = execute(connection.db, "PRAGMA journal_mode=WAL"); !wal) {
    // Setting the journal mode is the first statement that reads the file, so a file that is no
    // database usually shows here.
    return std::unexpected(OpenFailure{wal.error(), isDamage(sqlite3_errcode(connection.db))});
  }
  // A commit is then kept by the log alone, without waiting for the disk: a program killed at any
  // moment loses nothing committed, and the file stays whole whatever happens; only a power cut
  // may take the last few items back out. Waiting for the disk at every item would cost a run
  // more than the history is worth.
  if (auto normal = execute(connection.db, "PRAGMA synchronous=NORMAL"); !normal) {
    return std::unexpected(OpenFailure{normal.error(), false});
  }
  // quick_check reads the whole file but skips the slower index cross-checks of integrity_check. A
  // sound file yields one row reading "ok".
  Statement check(connection.db, "PRAGMA quick_check");
  if (!check.ok()) {
    return std::unexpected(OpenFailure{check.error(), isDamage(sqlite3_errcode(connection.db))});
  }
  const int code = check.step();
  if (code != SQLITE_ROW) return std::unexpected(OpenFailure{check.error(), isDamage(code)});
  // Any other first row describes a problem, so the file counts as damaged even though it opened.
  if (const std::string verdict = check.text(0); verdict != "ok") {
    return std::unexpected(OpenFailure{verdict, true});
  }
  return connection.release();
}

// A damaged file goes aside with its write-ahead log, so nothing of it is lost to a later look.
std::expected<std::filesystem::path, std::string> moveAside(const std::filesystem::path& file) {
  // The new name is the old one plus ".damaged-" and the current std::time value in seconds.
  const std::filesystem::path aside =
      std::filesystem::path(file).concat(".damaged-" + std::to_string(std::time(nullptr)));
  std::error_code error;
  std::filesystem::rename(file, aside, error);
  // Only a failed rename of the main file is reported. Without that rename, open cannot start a
  // new file in its place.
  if (error) return std::unexpected(error.message());
  // -wal and -shm are SQLite's log and shared-memory files beside the database. They follow the
  // main file under its new name, and a failure to move them is ignored.
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::filesystem::path side = std::filesystem::path(file).concat(suffix);
    std::error_code ignored;
    if (std::filesystem::exists(side, ignored)) {
      std::filesystem::rename(side, std::filesystem::path(aside).concat(suffix), ignored);
    }
  }
  return aside;
}

// The column order here must match the indices entryOf reads; change both together.
constexpr const char* EntryColumns =
    "id, offer_id, address, title, kind, package_path, copied_at, outcome, failure_reason, "
    "package_written, price, price_ranges, total_quantity";

CopiedItem entryOf(const Statement& row) {
  CopiedItem item;
  item.entryId = row.number(0);
  item.offerId = row.text(1);
  item.address = row.text(2);
  item.title = row.text(3);
  item.kind = static_cast<OutputKind>(row.number(4));
  item.packagePath = row.text(5);
  item.copiedAt = row.number(6);
  // A stored 0 means Packaged and any other value means Failed, matching the 0/1 that record
  // writes.
  item.outcome = row.number(7) == 0 ? CopyOutcome::Packaged : CopyOutcome::Failed;
  item.failureReason = row.text(8);
  item.packageWritten = row.number(9) != 0;
  item.snapshot.price = row.text(10);
  item.snapshot.priceRanges = row.text(11);
  item.snapshot.totalQuantity = row.text(12);
  return item;
}

// The entries a query selects, with their SKUs and pictures.
std::expected<std::vector<CopiedItem>, std::string> readEntries(sqlite3* db, Statement& query) {
  std::vector<CopiedItem> items;
  int code;
  while ((code = query.step()) == SQLITE_ROW) items.push_back(entryOf(query));
  if (code != SQLITE_DONE) return std::unexpected(query.error());
  Statement skus(db, "SELECT sku_key, price, quantity FROM copy_skus WHERE copy_id = ? ORDER BY position");
  Statement pictures(db, "SELECT address FROM copy_pictures WHERE copy_id = ? ORDER BY position");
  if (!skus.ok()) return std::unexpected(skus.error());
  if (!pictures.ok()) return std::unexpected(pictures.error());
  for (CopiedItem& item : items) {
    // The reset comes before the new bind, because a statement must be reset before it is bound
    // and run again.
    skus.reset();
    skus.bind(1, item.entryId);
    while ((code = skus.step()) == SQLITE_ROW) {
      item.snapshot.skus.push_back({skus.text(0), skus.text(1), skus.text(2)});
    }
    if (code != SQLITE_DONE) return std::unexpected(skus.error());
    pictures.reset();
    pictures.bind(1, item.entryId);
    while ((code = pictures.step()) == SQLITE_ROW) item.snapshot.mainPictures.push_back(pictures.text(0));
    if (code != SQLITE_DONE) return std::unexpected(pictures.error());
  }
  return items;
}

}  // namespace

std::filesystem::path historyFileIn(const std::filesystem::path& home) { return home / "copied-items.sqlite"; }

// Takes ownership of an open handle, which the destructor closes.
CopyHistory::CopyHistory(sqlite3* db, std::filesystem::path file) : db_(db), file_(std::move(file)) {}

CopyHistory::~CopyHistory() { sqlite3_close(db_); }

// A damaged file is moved aside once and the open retried; whatever the second attempt gives,
// damaged or not, is returned. A failure that is not damage leaves the file where it is. Migration
// runs before the caller gets the history, so every public method works on the current layout.
std::expected<CopyHistory::Opened, std::string> CopyHistory::open(const std::filesystem::path& file) {
  Opened opened;
  std::expected<sqlite3*, OpenFailure> db = openChecked(file);
  if (!db && db.error().damaged) {
    opened.damage = db.error().reason;
    std::expected<std::filesystem::path, std::string> aside = moveAside(file);
    if (!aside) {
      // The user-facing message carries both reasons: what was wrong with the file, and why it
      // could not be moved.
      return std::unexpected("历史记录文件已损坏（" + opened.damage + "），也无法移到一边（" + aside.error() + "）");
    }
    opened.movedAside = *aside;
    db = openChecked(file);
  }
  if (!db) return std::unexpected(db.error().reason);
  // The constructor is private, hence the plain new. If migrate then fails, the Opened is dropped
  // and the connection closes with it.
  opened.history.reset(new CopyHistory(*db, file));
  if (auto migrated = opened.history->migrate(); !migrated) return std::unexpected(migrated.error());
  return opened;
}

// Each pass applies at most one step in its own transaction and then loops. A file at version 0
// gets step 1 on the first pass and step 2 on the second, and the third pass reads 2 and returns.
// A pass that finds the version moved by another program simply carries on from that version.
std::expected<void, std::string> CopyHistory::migrate() {
  std::lock_guard lock(mutex_);
  for (;;) {
    // Read inside the transaction: another program may be bringing the same file forward.
    int version = 0;
    bool newer = false;
    auto step = inTransaction(db_, [&]() -> std::expected<void, std::string> {
      Statement read(db_, "PRAGMA user_version");
      if (!read.ok() || read.step() != SQLITE_ROW) return std::unexpected(read.error());
      version = static_cast<int>(read.number(0));
      if (version > CurrentVersion) {
        newer = true;
        return {};
      }
      if (version == CurrentVersion) return {};
      // Index 0 holds step 1, so LayoutSteps[version] brings the layout from version to version +
      // 1.
      if (auto applied = execute(db_, LayoutSteps[version]); !applied) return applied;
      return execute(db_, ("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
    });
    if (!step) return std::unexpected("历史记录无法更新到新的格式：" + step.error());
    if (newer) {
      return std::unexpected("历史记录是新版本的程序写的（格式 " + std::to_string(version) +
                             "），这个版本读不了");
    }
    if (version >= CurrentVersion) return {};
  }
}

// The upsert keyed on (package_path, offer_id) keeps one entry per item of a package. On a
// conflict the row keeps its id, so the side tables are cleared and refilled under that id. For
// example, an item first recorded as Failed and later as Packaged in the same package ends as one
// Packaged entry.
std::expected<void, std::string> CopyHistory::record(const CopiedItem& item) {
  std::lock_guard lock(mutex_);
  return inTransaction(db_, [&]() -> std::expected<void, std::string> {
    Statement upsert(db_,
                     "INSERT INTO copies(offer_id, address, title, kind, package_path, copied_at, outcome, "
                     "failure_reason, package_written, price, price_ranges, total_quantity) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
                     "ON CONFLICT(package_path, offer_id) DO UPDATE SET address = ?2, title = ?3, "
                     "kind = ?4, copied_at = ?6, outcome = ?7, failure_reason = ?8, package_written = ?9, "
                     "price = ?10, price_ranges = ?11, total_quantity = ?12 "
                     "RETURNING id");
    if (!upsert.ok()) return std::unexpected(upsert.error());
    upsert.bind(1, item.offerId).bind(2, item.address).bind(3, item.title);
    upsert.bind(4, static_cast<std::int64_t>(item.kind)).bind(5, item.packagePath).bind(6, item.copiedAt);
    upsert.bind(7, std::int64_t{item.outcome == CopyOutcome::Packaged ? 0 : 1}).bind(8, item.failureReason);
    upsert.bind(9, std::int64_t{item.packageWritten ? 1 : 0}).bind(10, item.snapshot.price);
    upsert.bind(11, item.snapshot.priceRanges).bind(12, item.snapshot.totalQuantity);
    // RETURNING gives the id whether the row was inserted or updated. The second step must then
    // report DONE for the statement to finish.
    if (upsert.step() != SQLITE_ROW) return std::unexpected(upsert.error());
    const std::int64_t id = upsert.number(0);
    if (upsert.step() != SQLITE_DONE) return std::unexpected(upsert.error());

    // The old SKUs and pictures go first, so a retake with fewer of them leaves none of the
    // earlier rows behind.
    for (const char* clear : {"DELETE FROM copy_skus WHERE copy_id = ?", "DELETE FROM copy_pictures WHERE copy_id = ?"}) {
      Statement statement(db_, clear);
      if (!statement.ok()) return std::unexpected(statement.error());
      statement.bind(1, id);
      if (statement.step() != SQLITE_DONE) return std::unexpected(statement.error());
    }
    Statement sku(db_, "INSERT INTO copy_skus(copy_id, position, sku_key, price, quantity) VALUES(?, ?, ?, ?, ?)");
    if (!sku.ok()) return std::unexpected(sku.error());
    // position is the vector index i, which readEntries orders by to give back the page order.
    for (std::size_t i = 0; i < item.snapshot.skus.size(); ++i) {
      const SkuSnapshot& one = item.snapshot.skus[i];
      sku.reset();
      sku.bind(1, id).bind(2, static_cast<std::int64_t>(i)).bind(3, one.key).bind(4, one.price).bind(5, one.quantity);
      if (sku.step() != SQLITE_DONE) return std::unexpected(sku.error());
    }
    Statement picture(db_, "INSERT INTO copy_pictures(copy_id, position, address) VALUES(?, ?, ?)");
    if (!picture.ok()) return std::unexpected(picture.error());
    for (std::size_t i = 0; i < item.snapshot.mainPictures.size(); ++i) {
      picture.reset();
      picture.bind(1, id).bind(2, static_cast<std::int64_t>(i)).bind(3, item.snapshot.mainPictures[i]);
      if (picture.step() != SQLITE_DONE) return std::unexpected(picture.error());
    }
    return {};
  });
}

// Every entry of the package is marked, failed ones included, since only package_path is tested.
// The reads that count a copy also require outcome 0.
std::expected<void, std::string> CopyHistory::markPackageWritten(const std::string& packagePath) {
  std::lock_guard lock(mutex_);
  return inTransaction(db_, [&]() -> std::expected<void, std::string> {
    Statement mark(db_, "UPDATE copies SET package_written = 1 WHERE package_path = ?");
    if (!mark.ok()) return std::unexpected(mark.error());
    mark.bind(1, packagePath);
    if (mark.step() != SQLITE_DONE) return std::unexpected(mark.error());
    return {};
  });
}

// ?1 appears three times but is bound once. An empty search matches every row by the first test,
// and instr is a case-sensitive substring test.
std::expected<std::vector<CopiedItem>, std::string> CopyHistory::entries(const std::string& search) const {
  std::lock_guard lock(mutex_);
  const std::string sql = std::string("SELECT ") + EntryColumns +
                          " FROM copies WHERE ?1 = '' OR instr(title, ?1) > 0 OR instr(offer_id, ?1) > 0 "
                          "ORDER BY copied_at DESC, id DESC";
  Statement query(db_, sql.c_str());
  if (!query.ok()) return std::unexpected(query.error());
  query.bind(1, search);
  return readEntries(db_, query);
}

// NOT EXISTS keeps a row only when no newer packaged, written entry of the same offer exists. For
// example, entries 4 and 7 with equal copied_at leave only 7. The newer entry is looked for at any
// time, so an offer whose latest copy is older than since drops out entirely.
std::expected<std::vector<CopiedItem>, std::string> CopyHistory::latestCopies(std::int64_t since) const {
  std::lock_guard lock(mutex_);
  // Of several copies of one offer, the newest (the highest id among equal times) stands.
  const std::string sql = std::string("SELECT ") + EntryColumns +
                          " FROM copies c WHERE outcome = 0 AND package_written = 1 AND copied_at >= ?1 "
                          "AND NOT EXISTS (SELECT 1 FROM copies n WHERE n.offer_id = c.offer_id "
                          "AND n.outcome = 0 AND n.package_written = 1 AND "
                          "(n.copied_at > c.copied_at OR (n.copied_at = c.copied_at AND n.id > c.id))) "
                          "ORDER BY copied_at DESC, id DESC";
  Statement query(db_, sql.c_str());
  if (!query.ok()) return std::unexpected(query.error());
  query.bind(1, since);
  return readEntries(db_, query);
}

// One prepared query is reset for each offer id, and empty or repeated ids are skipped. No kind
// binds -1, which the ?2 < 0 test turns into any kind. Offers never copied are left out of the
// map.
std::expected<std::map<std::string, CopiedMark>, std::string> CopyHistory::copiedAmong(
    const std::vector<std::string>& offerIds, std::optional<OutputKind> kind) const {
  std::lock_guard lock(mutex_);
  Statement query(db_,
                  "SELECT copied_at, package_path FROM copies WHERE offer_id = ?1 AND outcome = 0 AND "
                  "package_written = 1 AND (?2 < 0 OR kind = ?2) ORDER BY copied_at DESC, id DESC LIMIT 1");
  if (!query.ok()) return std::unexpected(query.error());
  std::map<std::string, CopiedMark> marks;
  for (const std::string& offerId : offerIds) {
    if (offerId.empty() || marks.contains(offerId)) continue;
    query.reset();
    query.bind(1, offerId).bind(2, kind ? static_cast<std::int64_t>(*kind) : std::int64_t{-1});
    const int code = query.step();
    if (code == SQLITE_ROW) marks[offerId] = {query.number(0), query.text(1)};
    else if (code != SQLITE_DONE) return std::unexpected(query.error());
  }
  return marks;
}

// Side rows go before their entry, all in one transaction, so a failure part-way leaves every
// entry whole. An id that does not exist deletes nothing and raises no error.
std::expected<void, std::string> CopyHistory::remove(const std::vector<std::int64_t>& entryIds) {
  std::lock_guard lock(mutex_);
  return inTransaction(db_, [&]() -> std::expected<void, std::string> {
    for (const char* sql : {"DELETE FROM copy_skus WHERE copy_id = ?", "DELETE FROM copy_pictures WHERE copy_id = ?",
                            "DELETE FROM copies WHERE id = ?"}) {
      Statement statement(db_, sql);
      if (!statement.ok()) return std::unexpected(statement.error());
      for (std::int64_t id : entryIds) {
        statement.reset();
        statement.bind(1, id);
        if (statement.step() != SQLITE_DONE) return std::unexpected(statement.error());
      }
    }
    return {};
  });
}

}  // namespace kestrune
