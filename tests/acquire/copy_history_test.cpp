/*
 * Tests a copy history kept in an SQLite file, along with the snapshot and comparison helpers of
 * the supplier check. Each test gets its own folder and history file. A test opens the history
 * through `CopyHistory::open`, which hands back the history together with `movedAside` and
 * `damage`. The history tests record items, mark packages written and query `copiedAmong`,
 * `latestCopies`, `entries` and `remove`. They also cover a hand-built first-layout file being
 * brought forward, a newer layout being refused, a damaged file being moved aside, and two
 * connections writing at once. The last two tests call `snapshotOf` and `compareWithPage`
 * directly, without a history.
 */
#include "acquire/copy_history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "acquire/supplier_check.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class CopyHistoryTest : public ::testing::Test {
 protected:
  // The folder name joins the test's name with a steady-clock count, so tests run side by side or
  // rerun at once never share a history file.
  CopyHistoryTest() {
    folder = fs::temp_directory_path() /
             ("kestrune-history-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    file = historyFileIn(folder);
  }
  // Removal goes through an error_code, so a folder that cannot be removed does not throw out of
  // the destructor.
  ~CopyHistoryTest() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // A fresh or healthy file should open as it is, so anything moved aside is a failure here. On an
  // open error the test fails with the error text and null is returned, which callers assert
  // against.
  std::unique_ptr<CopyHistory> open() {
    auto opened = CopyHistory::open(file);
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return nullptr;
    EXPECT_TRUE(opened->movedAside.empty());
    return std::move(opened->history);
  }

  // Runs raw SQL on a handle opened beside the history and fails with SQLite's own message. The
  // ASSERT returns only from this helper, not from the calling test.
  static void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  }

  fs::path folder;
  fs::path file;
};

// Builds an item whose address and title derive from the offer id, priced 5.00 with one SKU. The
// migration test depends on these defaults matching the row it inserts by hand.
CopiedItem item(std::string offerId, std::string package, std::int64_t at, OutputKind kind = OutputKind::TaobaoAssistant) {
  CopiedItem copied;
  copied.offerId = std::move(offerId);
  copied.address = "https://detail.example/offer/" + copied.offerId + ".html";
  copied.title = "宝贝 " + copied.offerId;
  copied.kind = kind;
  copied.packagePath = std::move(package);
  copied.copiedAt = at;
  copied.snapshot.price = "5.00";
  copied.snapshot.skus = {{"红色>M", "5.00", "120"}};
  return copied;
}

// The length is drawn from 0 to `longest`, and each byte from 0 to 255. The text can therefore
// hold NULs and invalid UTF-8, so a store that is anything but byte-exact fails.
std::string randomText(std::mt19937& random, std::size_t longest) {
  std::string text(std::uniform_int_distribution<std::size_t>(0, longest)(random), '\0');
  for (char& c : text) c = static_cast<char>(random() % 256);
  return text;
}

// Whatever bytes the pages held, every field of every entry reads back as it was written.
TEST_F(CopyHistoryTest, EveryFieldReadsBackAsWritten) {
  // The seed is drawn fresh each run and shown with every failure, so a failing mix can be
  // replayed by fixing it.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto history = open();
  ASSERT_TRUE(history);
  std::vector<CopiedItem> written;
  for (int n = 0; n < 40; ++n) {
    CopiedItem copied;
    copied.offerId = randomText(random, 14) + std::to_string(n);
    copied.address = randomText(random, 80);
    copied.title = randomText(random, 60);
    copied.kind = random() % 2 ? OutputKind::TaobaoAssistant : OutputKind::BusinessAssistant;
    copied.packagePath = randomText(random, 40);
    copied.copiedAt = static_cast<std::int64_t>(random()) * 3;
    copied.outcome = random() % 2 ? CopyOutcome::Packaged : CopyOutcome::Failed;
    copied.failureReason = randomText(random, 30);
    copied.packageWritten = random() % 2;
    copied.snapshot.price = randomText(random, 8);
    copied.snapshot.priceRanges = randomText(random, 30);
    copied.snapshot.totalQuantity = randomText(random, 6);
    for (int sku = static_cast<int>(random() % 5); sku > 0; --sku) {
      copied.snapshot.skus.push_back({randomText(random, 20), randomText(random, 8), randomText(random, 5)});
    }
    for (int picture = static_cast<int>(random() % 4); picture > 0; --picture) {
      copied.snapshot.mainPictures.push_back(randomText(random, 60));
    }
    ASSERT_TRUE(history->record(copied));
    written.push_back(std::move(copied));
  }
  // Closing the history makes the read-back go through a new open of the file rather than anything
  // held in memory.
  history.reset();

  auto entries = open()->entries();
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), written.size());
  // This relies on entry ids rising in the order the items were recorded, which pairs `entries[i]`
  // with `written[i]`.
  std::ranges::sort(*entries, {}, &CopiedItem::entryId);
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Written items carry no entry id, so the stored one is copied over and the comparison covers
    // every other field.
    written[i].entryId = (*entries)[i].entryId;
    EXPECT_EQ((*entries)[i], written[i]) << i;
  }
}

// A continued run writes its item again: the entry is replaced, not doubled. Only entries of a
// written package count as copied, of the kind asked; the newest copy of an offer is the one a
// check compares with; removed entries are gone with their SKUs.
TEST_F(CopyHistoryTest, CopiesCountOnceTheirPackageIsWritten) {
  auto history = open();
  ASSERT_TRUE(history);
  ASSERT_TRUE(history->record(item("1", "/a.csv", 100)));
  ASSERT_TRUE(history->record(item("2", "/a.csv", 100)));
  CopiedItem again = item("1", "/a.csv", 150);
  again.snapshot.skus = {{"蓝色>L", "6.00", "9"}};
  ASSERT_TRUE(history->record(again));
  // Offer 1 was recorded twice into `/a.csv`, and the second record replaced the first, so only
  // two entries remain.
  ASSERT_EQ(history->entries()->size(), 2u);
  // Until `markPackageWritten` runs for its package, no entry counts as copied.
  EXPECT_TRUE(history->copiedAmong({"1", "2"})->empty());

  ASSERT_TRUE(history->markPackageWritten("/a.csv"));
  ASSERT_TRUE(history->record(item("1", "/b.xls", 200, OutputKind::BusinessAssistant)));  // not written
  const auto taobao = history->copiedAmong({"1", "2", "3"}, OutputKind::TaobaoAssistant);
  ASSERT_TRUE(taobao);
  EXPECT_EQ(taobao->size(), 2u);
  // The replacing record's time of 150 stands; the first record's 100 is gone.
  EXPECT_EQ(taobao->at("1").copiedAt, 150);
  EXPECT_TRUE(history->copiedAmong({"1"}, OutputKind::BusinessAssistant)->empty());

  ASSERT_TRUE(history->markPackageWritten("/b.xls"));
  const auto latest = history->latestCopies();
  ASSERT_TRUE(latest);
  ASSERT_EQ(latest->size(), 2u);
  // Newest first: offer 1 in `/b.xls` at 200, then offer 2 at 100.
  EXPECT_EQ((*latest)[0].packagePath, "/b.xls");
  EXPECT_EQ((*latest)[1].offerId, "2");
  // With 180 passed, only the copy at 200 is left.
  EXPECT_EQ(history->latestCopies(180)->size(), 1u);

  ASSERT_TRUE(history->remove({(*latest)[0].entryId}));
  // Once the `/b.xls` copy is removed, offer 1's replaced `/a.csv` entry is its latest again. It
  // carries the SKU of the second record, so the replacement stored its SKUs too.
  EXPECT_EQ(history->latestCopies()->front().snapshot.skus, (std::vector<SkuSnapshot>{{"蓝色>L", "6.00", "9"}}));
  // The text narrows the entries to offer 2's title; offer 1's entry, titled "宝贝 1", is left out.
  EXPECT_EQ(history->entries("宝贝 2")->size(), 1u);
}

// Two runs can copy one offer within the same second (the times are whole seconds): the copy
// recorded later is the newest, for the check as for the list's mark.
TEST_F(CopyHistoryTest, OfTwoCopiesInOneSecondTheOneRecordedLaterStands) {
  auto history = open();
  ASSERT_TRUE(history);
  ASSERT_TRUE(history->record(item("1", "/a.csv", 100)));
  CopiedItem later = item("1", "/b.csv", 100);
  later.snapshot.price = "6.00";
  // Both copies are stamped 100, so only the order of recording can decide which one is newest.
  ASSERT_TRUE(history->record(later));
  ASSERT_TRUE(history->markPackageWritten("/a.csv"));
  ASSERT_TRUE(history->markPackageWritten("/b.csv"));
  const auto latest = history->latestCopies();
  ASSERT_TRUE(latest);
  ASSERT_EQ(latest->size(), 1u);
  EXPECT_EQ(latest->front().packagePath, "/b.csv");
  EXPECT_EQ(latest->front().snapshot.price, "6.00");
  EXPECT_EQ(history->copiedAmong({"1"})->at("1").packagePath, "/b.csv");
}

// A history of the first layout is brought forward with its entries; one of a newer program is
// refused and left as it is.
TEST_F(CopyHistoryTest, AnOlderLayoutIsBroughtForwardAndANewerOneIsLeftAlone) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
  // Builds the first layout by hand, with one entry and its SKU, and marks the file as layout 1
  // through `user_version`.
  exec(db,
       "CREATE TABLE copies(id INTEGER PRIMARY KEY, offer_id TEXT NOT NULL, address TEXT NOT NULL, title TEXT NOT NULL,"
       " kind INTEGER NOT NULL, package_path TEXT NOT NULL, copied_at INTEGER NOT NULL, outcome INTEGER NOT NULL,"
       " package_written INTEGER NOT NULL DEFAULT 0, price TEXT NOT NULL, total_quantity TEXT NOT NULL,"
       " UNIQUE(package_path, offer_id));"
       "CREATE TABLE copy_skus(copy_id INTEGER NOT NULL, position INTEGER NOT NULL, sku_key TEXT NOT NULL,"
       " price TEXT NOT NULL, quantity TEXT NOT NULL, PRIMARY KEY(copy_id, position));"
       "CREATE TABLE copy_pictures(copy_id INTEGER NOT NULL, position INTEGER NOT NULL, address TEXT NOT NULL,"
       " PRIMARY KEY(copy_id, position));"
       "INSERT INTO copies VALUES(7, '520000000001', 'https://x/offer/1.html', 'T恤', 5, '/p.csv', 1000, 0, 1, '5.00', '300');"
       "INSERT INTO copy_skus VALUES(7, 0, '红色>M', '5.00', '120');"
       "PRAGMA user_version = 1;");
  sqlite3_close(db);

  auto history = open();
  ASSERT_TRUE(history);
  const auto entries = history->entries();
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  // The inserted row was given item()'s price and SKU. Fields the first layout has no column for
  // are expected back empty, as item() leaves them.
  CopiedItem expected = item("520000000001", "/p.csv", 1000);
  expected.entryId = 7;
  expected.address = "https://x/offer/1.html";
  expected.title = "T恤";
  expected.packageWritten = true;
  expected.snapshot.totalQuantity = "300";
  EXPECT_EQ(entries->front(), expected);
  // A record after the upgrade shows that the brought-forward tables also take new writes.
  ASSERT_TRUE(history->record(item("2", "/p.csv", 2000)));
  history.reset();

  ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
  // A layout number above any this program knows marks the file as written by a newer one.
  exec(db, "PRAGMA user_version = 99");
  sqlite3_close(db);
  // The size is taken before the refused open so the check below can show the file was left alone.
  const auto size = fs::file_size(file);
  const auto refused = CopyHistory::open(file);
  ASSERT_FALSE(refused);
  // The refusal names the layout number it met.
  EXPECT_NE(refused.error().find("99"), std::string::npos) << refused.error();
  EXPECT_EQ(fs::file_size(file), size);
}

// A file that is no database, or a damaged one, is moved aside whole and a new history started;
// nothing else in the home is touched.
TEST_F(CopyHistoryTest, ADamagedFileIsMovedAsideAndANewHistoryStarted) {
  const std::string garbage(8192, '\x5a');
  // A sibling file whose survival shows that moving the damaged history aside touches nothing else
  // in the folder.
  std::ofstream(folder / "options.ini") << "[SAVE]\n";
  // Two rounds: first bytes that were never a database, then a real history with its pages
  // spoiled.
  for (const bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "torn pages" : "no database");
    if (torn) {
      auto history = open();
      ASSERT_TRUE(history);
      // Three hundred entries make the file reach past the spoiled range, so the damage falls
      // inside real pages.
      for (int n = 0; n < 300; ++n) ASSERT_TRUE(history->record(item(std::to_string(n), "/p.csv", n)));
      history.reset();
      // Keep the header, spoil the pages behind it.
      std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
      // The first 4096 bytes are kept, so the file still starts like a database.
      bytes.seekp(4096);
      bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    } else {
      std::ofstream(file, std::ios::binary) << garbage;
    }
    // The bytes as they were, compared below with the file that was moved aside.
    const std::string before = [&] {
      std::ifstream in(file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();

    auto opened = CopyHistory::open(file);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_FALSE(opened->movedAside.empty());
    // Opening succeeds even on a damaged file, but it reports what it found wrong.
    EXPECT_FALSE(opened->damage.empty());
    {
      // Closed before the file is removed below: Windows refuses to remove an open file.
      std::ifstream aside(opened->movedAside, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), before);
    }
    // The new history must take writes and hold only what was written since.
    ASSERT_TRUE(opened->history->record(item("1", "/p.csv", 1)));
    EXPECT_EQ(opened->history->entries()->size(), 1u);
    opened->history.reset();
    // Both files go, so the next round starts with no history file.
    fs::remove(opened->movedAside);
    fs::remove(file);
  }
  EXPECT_TRUE(fs::exists(folder / "options.ini"));
}

// Two connections (as two programs on one home have) writing at once both get every entry in.
TEST_F(CopyHistoryTest, TwoWritersAtOnceLoseNothing) {
  auto first = open();
  // Two `CopyHistory` objects on one file act as two separate connections.
  auto second = open();
  ASSERT_TRUE(first && second);
  // Each writer records 150 entries.
  constexpr int PerWriter = 150;
  const auto write = [](CopyHistory& history, const std::string& package) {
    for (int n = 0; n < PerWriter; ++n) {
      EXPECT_TRUE(history.record(item(std::to_string(n), package, n)));
      // Marking the package every 50 records interleaves the marks with the other thread's
      // records.
      if (n % 50 == 49) {
        EXPECT_TRUE(history.markPackageWritten(package));
      }
    }
  };
  {
    std::jthread one(write, std::ref(*first), "/one.csv");
    std::jthread two(write, std::ref(*second), "/two.csv");
  }
  // The two writers use distinct package paths, so no entry replaces another and all 300 must be
  // present.
  EXPECT_EQ(first->entries()->size(), 2u * PerWriter);
}

// A snapshot keys each SKU by its values in page order, each as the list columns write it.
TEST(SupplierSnapshotTest, SkusKeepPageOrderAndTheirKeys) {
  // Only the values, price and quantity are filled; the other fields of `SaleValue` stay empty.
  const auto sku = [](std::vector<std::string> values, std::string price, std::string quantity) {
    Sku made;
    for (std::string& value : values) made.values.push_back(SaleValue{std::move(value), {}, {}, {}});
    made.price = std::move(price);
    made.quantity = std::move(quantity);
    return made;
  };
  struct Case {
    std::vector<Sku> skus;
    std::vector<SkuSnapshot> want;
  };
  // The cases cover no SKUs, two-value keys joined with '>', and a ';' inside a value, which the
  // key holds as a full-width '；'.
  const Case cases[] = {
      {{}, {}},
      {{sku({"蓝色", "M"}, "6.00", "80"), sku({"白色", "L"}, "7.00", "45")},
       {{"蓝色>M", "6.00", "80"}, {"白色>L", "7.00", "45"}}},
      {{sku({"白色;大号"}, "8.80", "12"), sku({"黑色"}, "8.80", "0")},
       {{"白色；大号", "8.80", "12"}, {"黑色", "8.80", "0"}}},
  };
  for (const Case& one : cases) {
    ItemRecord record;
    record.skus = one.skus;
    EXPECT_EQ(snapshotOf(record).skus, one.want);
  }
}

TEST(SupplierCheckTest, EachDifferenceIsNamedOnceAndNothingElse) {
  CopiedItem copied = item("1", "/p.csv", 1);
  copied.snapshot.totalQuantity = "300";
  copied.snapshot.skus = {{"红色>M", "5.00", "120"}, {"蓝色>M", "6.00", "80"}};
  copied.snapshot.mainPictures = {"https://cdn1.example/img/a.jpg"};
  // Each check starts from a page whose snapshot equals the copied one, applies one change, and
  // compares.
  const auto read = [&](auto change) {
    SupplierPage page;
    page.state = SupplierPage::State::Read;
    page.snapshot = copied.snapshot;
    change(page.snapshot);
    return compareWithPage(copied, page);
  };

  // Only the host of the picture address differs, and the expected verdict is Unchanged.
  const ItemCheck same = read([](SupplierSnapshot& now) { now.mainPictures = {"https://cdn2.example/img/a.jpg"}; });
  EXPECT_EQ(same.verdict, CheckVerdict::Unchanged);

  const ItemCheck changed = read([](SupplierSnapshot& now) {
    now.skus[0].price = "5.50";
    now.skus[1].quantity = "0";
    now.skus.push_back({"白色>L", "7.00", "5"});
  });
  EXPECT_EQ(changed.verdict, CheckVerdict::Changed);
  EXPECT_EQ(changed.skuPrices, (std::vector<SkuChange>{{"红色>M", "5.00", "5.50"}}));
  EXPECT_EQ(changed.skuQuantities, (std::vector<SkuChange>{{"蓝色>M", "80", "0"}}));
  EXPECT_EQ(changed.skusAdded, (std::vector<std::string>{"白色>L"}));
  EXPECT_TRUE(changed.skusGone.empty());
  // Differences outside the SKUs stay empty, because only SKUs were changed.
  EXPECT_TRUE(changed.priceBefore.empty() && changed.quantityBefore.empty() && !changed.picturesChanged);

  const ItemCheck gone = read([](SupplierSnapshot& now) {
    now.skus.pop_back();
    now.totalQuantity = "200";
  });
  EXPECT_EQ(gone.skusGone, (std::vector<std::string>{"蓝色>M"}));
  // The total quantity is reported as its old and new values.
  EXPECT_EQ(gone.quantityBefore + ">" + gone.quantityNow, "300>200");

  SupplierPage missing;
  missing.state = SupplierPage::State::Gone;
  missing.reason = "宝贝已下架";
  EXPECT_EQ(compareWithPage(copied, missing).verdict, CheckVerdict::Gone);
  missing.state = SupplierPage::State::Unreadable;
  // An unreadable page passes the page's own reason on into the check.
  EXPECT_EQ(compareWithPage(copied, missing).reason, "宝贝已下架");
}

}  // namespace
}  // namespace kestrune
