#include "acquire/run_journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "package/record_bytes.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

std::string randomText(std::mt19937& random, std::size_t longest) {
  std::uniform_int_distribution<std::size_t> length(0, longest);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text(length(random), '\0');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

// A record whose texts hold any bytes, a description of up to 3000 among them.
std::string randomRecord(std::mt19937& random) {
  ItemRecord record;
  record.title = randomText(random, 60);
  record.description = randomText(random, 3000);
  const int skus = static_cast<int>(random() % 4);
  for (int i = 0; i < skus; ++i) {
    record.skus.push_back({randomText(random, 20), {{randomText(random, 8), "", "1627207", ""}},
                           randomText(random, 6), randomText(random, 4), random() % 2 == 0});
  }
  record.pictures.push_back({randomText(random, 40), PictureRole::SaleProperty,
                             PictureState::Missing, "", 0, randomText(random, 8), "", ""});
  return recordBytes(record);
}

std::string sampleRecord(const std::string& offerId) {
  ItemRecord record;
  record.offerId = offerId;
  record.title = "标题 " + offerId;
  return recordBytes(record);
}

JournalItem randomItem(std::mt19937& random) {
  JournalItem item;
  item.itemNumber = std::uniform_int_distribution<int>(1, 1000)(random);
  item.offerId = randomText(random, 14);
  item.packaged = random() % 2 == 0;
  item.failureReason = randomText(random, 30);
  if (item.packaged) item.record = randomRecord(random);
  const int pictures = static_cast<int>(random() % 6);
  for (int i = 0; i < pictures; ++i) item.pictures.push_back({randomText(random, 40), random()});
  const int findings = static_cast<int>(random() % 4);
  for (int i = 0; i < findings; ++i) {
    item.findings.push_back({randomText(random, 24), randomText(random, 60),
                             random() % 2 == 0 ? FindingSeverity::Warning : FindingSeverity::Refused});
  }
  return item;
}

JournalStart sampleStart() {
  return {OutputKind::TaobaoAssistant, rowSettingsOf(Settings{}), {"520000000001", "520000000002", "520000000003"}};
}

// Whatever a journal holds reads back as written; cut anywhere, it reads as the records before the
// cut; one byte changed anywhere, it reads as the records before the changed one. Never more.
TEST(RunJournalTest, ReadsBackWhatWasWrittenAndStopsAtTheFirstDamage) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("run journal property seed %u\n", seed);
  for (int round = 0; round < 40; ++round) {
    const JournalStart start = sampleStart();
    std::vector<JournalItem> items;
    std::string bytes = journalHeader() + journalRecord(start);
    std::vector<std::size_t> ends = {bytes.size()};  // where each record ends
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) {
      items.push_back(randomItem(random));
      bytes += journalRecord(items.back());
      ends.push_back(bytes.size());
    }
    const JournalContent whole = readJournal(bytes);
    ASSERT_TRUE(whole.start.has_value());
    EXPECT_EQ(*whole.start, start);
    EXPECT_EQ(whole.items, items);
    EXPECT_EQ(whole.goodBytes, bytes.size());
    EXPECT_TRUE(whole.damage.empty());

    const std::size_t cut = std::uniform_int_distribution<std::size_t>(0, bytes.size())(random);
    const JournalContent cutShort = readJournal(std::string_view(bytes).substr(0, cut));
    std::size_t recordsBefore = 0;
    while (recordsBefore < ends.size() && ends[recordsBefore] <= cut) ++recordsBefore;
    EXPECT_EQ(cutShort.start.has_value(), recordsBefore >= 1) << cut;
    EXPECT_EQ(cutShort.items.size(), recordsBefore == 0 ? 0 : recordsBefore - 1) << cut;
    EXPECT_LE(cutShort.goodBytes, cut);
    EXPECT_EQ(cutShort.damage.empty(), cut == 0 || cut == journalHeader().size() ||
                                           std::find(ends.begin(), ends.end(), cut) != ends.end())
        << cut;

    std::string changed = bytes;
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
    changed[at] = static_cast<char>(changed[at] ^ (1 + random() % 255));
    const JournalContent damaged = readJournal(changed);
    std::size_t intact = 0;  // records wholly before the changed byte
    while (intact < ends.size() && ends[intact] <= at) ++intact;
    EXPECT_FALSE(damaged.damage.empty()) << at;
    EXPECT_LE(damaged.items.size(), intact == 0 ? 0 : intact - 1) << at;
    for (std::size_t i = 0; i < damaged.items.size(); ++i) EXPECT_EQ(damaged.items[i], items[i]);
  }
}

// A power cut can leave zero bytes where the file system had promised the next record: they read
// as damage at that record, never as a record and never as an exception out of the reader.
TEST(RunJournalTest, ZeroBytesAfterTheLastRecordReadAsDamageThere) {
  const JournalItem item{1, "520000000001", true, "", sampleRecord("520000000001"), {{"a.tbi", 4}}, {}};
  const std::string header = journalHeader();
  const std::string whole = header + journalRecord(sampleStart()) + journalRecord(item);
  struct Case {
    std::string bytes;
    std::size_t goodBytes, items;
    bool start;
    std::string damage;
  };
  const Case cases[] = {
      {whole + std::string(8, '\0'), whole.size(), 1, true, "第 3 条记录不完整"},
      {whole + std::string(4096, '\0'), whole.size(), 1, true, "第 3 条记录不完整"},
      {whole + std::string(3, '\0'), whole.size(), 1, true, "第 3 条记录不完整"},
      {header + std::string(4096, '\0'), header.size(), 0, false, "第 1 条记录不完整"},
      {header + std::string(5, '\0'), header.size(), 0, false, "第 1 条记录不完整"},
      // A zeroed head with a checksum left standing, and a length whose payload is all zeros.
      {whole + std::string(4, '\0') + "\x01\x02\x03\x04", whole.size(), 1, true, "第 3 条记录不完整"},
      {whole + "\x10" + std::string(7 + 16, '\0'), whole.size(), 1, true, "第 3 条记录校验不符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes.size()) + " bytes, " + c.damage);
    JournalContent content;
    EXPECT_NO_THROW(content = readJournal(c.bytes));
    EXPECT_EQ(content.goodBytes, c.goodBytes);
    EXPECT_EQ(content.items.size(), c.items);
    EXPECT_EQ(content.start.has_value(), c.start);
    EXPECT_EQ(content.damage, c.damage);
  }
}

// An item whose length and checksum are right but whose record bytes are no record is damage
// there too: taken as finished, the package writer could not make its row.
TEST(RunJournalTest, AnItemWhoseRecordIsNoRecordIsDamageThere) {
  const JournalItem good{1, "520000000001", true, "", sampleRecord("520000000001"), {}, {}};
  const std::string before = journalHeader() + journalRecord(sampleStart()) + journalRecord(good);
  const std::pair<const char*, std::string> records[] = {
      {"no record at all", "not a record"},
      {"cut short", good.record.substr(0, good.record.size() - 1)},
      {"a byte too many", good.record + "x"},
      {"an empty map", "\xa0"},
  };
  for (const auto& [name, record] : records) {
    JournalItem bad = good;
    bad.itemNumber = 2;
    bad.record = record;
    JournalContent content;
    EXPECT_NO_THROW(content = readJournal(before + journalRecord(bad) + journalRecord(good))) << name;
    EXPECT_EQ(content.items, std::vector<JournalItem>{good}) << name;
    EXPECT_EQ(content.goodBytes, before.size()) << name;
    EXPECT_EQ(content.damage, "第 3 条记录无法读取") << name;
  }
}

TEST(RunJournalTest, AnotherVersionOrKindOfFileGivesNothing) {
  const std::string records = journalRecord(sampleStart());
  const std::pair<std::string, std::string> cases[] = {
      // Version 1 took every item with a title as done, importable or not; version 2 kept rows;
      // version 3 kept no findings.
      {"KestruneTrellisor run journal 1\n" + records, "另一版本"},
      {"KestruneTrellisor run journal 2\n" + records, "另一版本"},
      {"KestruneTrellisor run journal 3\n" + records, "另一版本"},
      {"KestruneTrellisor run journal 5\n" + records, "另一版本"},
      {"something else entirely\n" + records, "不是运行记录"},
      {"KestruneTrellisor run journal 4", "不完整"},
  };
  for (const auto& [bytes, why] : cases) {
    const JournalContent content = readJournal(bytes);
    EXPECT_FALSE(content.start.has_value()) << why;
    EXPECT_TRUE(content.items.empty()) << why;
    EXPECT_NE(content.damage.find(why), std::string::npos) << content.damage;
  }
}

TEST(RunJournalTest, OnlyNamesThatStayInsideThePictureFolderAreTrusted) {
  const std::pair<const char*, bool> cases[] = {
      {"a.tbi", true},           {"标题/0123abcd.jpg", true}, {"", false},
      {"../a.tbi", false},       {"a/../../b", false},        {"/etc/passwd", false},
      {"a//b", false},           {"./a", false},              {"C:\\x", false},
      {"c:x", false},            {"a\\..\\b", false},         {"a/", false},
      {"file.tbi:stream", false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(isSafePictureName(name), safe) << name;
}

TEST(RunJournalTest, ARunOfAnotherListKindOrSettingsSaysWhy) {
  const JournalStart earlier = sampleStart();
  JournalStart otherKind = earlier;
  otherKind.kind = OutputKind::BusinessAssistant;
  JournalStart otherList = earlier;
  std::swap(otherList.offerIds[0], otherList.offerIds[1]);
  Settings changed;
  changed.downloadDescriptionPictures = !changed.downloadDescriptionPictures;
  JournalStart otherSettings = earlier;
  otherSettings.rowSettings = rowSettingsOf(changed);
  EXPECT_EQ(whyAnotherRun(earlier, earlier), "");
  EXPECT_EQ(whyAnotherRun(earlier, otherKind), "数据包类型不同");
  EXPECT_EQ(whyAnotherRun(earlier, otherList), "宝贝列表不同");
  EXPECT_EQ(whyAnotherRun(earlier, otherSettings), "影响数据包内容的设置不同");
  // The shop's price and title rules change rows too: a resumed run never mixes two rules.
  Settings otherRule;
  otherRule.priceRule.ending = PriceEnding::cents99;
  JournalStart otherPrices = earlier;
  otherPrices.rowSettings = rowSettingsOf(otherRule);
  EXPECT_EQ(whyAnotherRun(earlier, otherPrices), "影响数据包内容的设置不同");
  Settings otherTitles;
  otherTitles.titleRemovals = "批发";
  JournalStart otherTitleRules = earlier;
  otherTitleRules.rowSettings = rowSettingsOf(otherTitles);
  EXPECT_EQ(whyAnotherRun(earlier, otherTitleRules), "影响数据包内容的设置不同");
}

class JournalFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test and process: the same test may run in other builds at the same time.
    root_ = fs::temp_directory_path() /
            ("kestrune-journal-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "pkg" / u8"标题");
  }
  void TearDown() override { fs::remove_all(root_); }

  void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::string package() const { return (root_ / "pkg.csv").string(); }

  fs::path root_;
};

// Of an earlier run's items, those whose records and pictures are whole are kept (the latest
// record of an item wins); every other file in the picture folder goes, and nothing outside it
// is touched whatever the journal names.
TEST_F(JournalFolderTest, KeepsWholeItemsAndClearsTheRestOfThePictureFolder) {
  writeFile(root_ / "pkg" / "a.tbi", "aaaa");
  writeFile(root_ / "pkg" / u8"标题" / "d.jpg", "dd");
  writeFile(root_ / "pkg" / "half.tbi", "h");  // an unfinished item's picture
  writeFile(root_ / "outside.txt", "keep me");

  const JournalStart start = sampleStart();
  JournalItem first{1, "520000000001", true, "", sampleRecord("520000000001"), {{"a.tbi", 4}, {"标题/d.jpg", 2}},
                    {{"title-too-long", "标题长 74（汉字算 2），超过 60", FindingSeverity::Warning}}};
  JournalItem missing{2, "520000000002", true, "", sampleRecord("520000000002"), {{"gone.tbi", 3}}, {}};
  JournalItem escaping{3, "520000000003", true, "", sampleRecord("520000000003"), {{"../outside.txt", 7}}, {}};
  JournalItem stale{1, "520000000001", false, "old", "", {}, {}};
  writeFile(journalPathOf(package()), journalHeader() + journalRecord(start) + journalRecord(stale) +
                                          journalRecord(first) + journalRecord(missing) +
                                          journalRecord(escaping) + "\x05\x00\x00");

  std::vector<UnfinishedRun> asked;
  auto opening = openRunJournal(
      package(), root_ / "pkg", start,
      [&](const UnfinishedRun& found) {
        asked.push_back(found);
        return ResumeChoice::Continue;
      },
      nullptr);
  ASSERT_TRUE(opening.has_value());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].finishedItems, 1);
  EXPECT_EQ(asked[0].totalItems, 3);
  ASSERT_EQ(opening->kept.size(), 1u);
  EXPECT_EQ(opening->kept[0], first);
  EXPECT_TRUE(fs::exists(root_ / "pkg" / "a.tbi"));
  EXPECT_TRUE(fs::exists(root_ / "pkg" / u8"标题" / "d.jpg"));
  EXPECT_FALSE(fs::exists(root_ / "pkg" / "half.tbi"));
  EXPECT_TRUE(fs::exists(root_ / "outside.txt"));

  // The damaged tail is gone, so a record appended now is read after the good ones.
  JournalItem next{2, "520000000002", false, "no title", "", {}, {}};
  ASSERT_TRUE(opening->journal->recordItem(next).has_value());
  EXPECT_EQ(opening->journal->itemsRecorded(), 2);
  opening->journal.reset();
  std::ifstream in(journalPathOf(package()), std::ios::binary);
  const JournalContent after = readJournal(std::string{std::istreambuf_iterator<char>(in), {}});
  EXPECT_TRUE(after.damage.empty()) << after.damage;
  ASSERT_FALSE(after.items.empty());
  EXPECT_EQ(after.items.back(), next);
}

// A held journal refuses a second holder until the first lets go; starting afresh keeps nothing
// and empties the picture folder of the earlier run.
TEST_F(JournalFolderTest, AHeldJournalRefusesASecondRunAndARestartKeepsNothing) {
  const JournalStart start = sampleStart();
  writeFile(root_ / "pkg" / "a.tbi", "aaaa");
  writeFile(journalPathOf(package()),
            journalHeader() + journalRecord(start) +
                journalRecord(JournalItem{1, "520000000001", true, "", sampleRecord("520000000001"), {{"a.tbi", 4}}, {}}));
  const auto restart = [](const UnfinishedRun&) { return ResumeChoice::Restart; };
  auto first = openRunJournal(package(), root_ / "pkg", start, restart, nullptr);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->kept.empty());
  EXPECT_FALSE(fs::exists(root_ / "pkg" / "a.tbi"));

  auto second = openRunJournal(package(), root_ / "pkg", start, restart, nullptr);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), JournalRefusal::HeldElsewhere);

  first->journal.reset();
  auto third = openRunJournal(package(), root_ / "pkg", start, restart, nullptr);
  EXPECT_TRUE(third.has_value());

  // Declining leaves the journal as it was for a later answer.
  third->journal->recordItem(JournalItem{2, "520000000002", false, "x", "", {}, {}});
  third->journal.reset();
  auto declined = openRunJournal(package(), root_ / "pkg", start,
                                 [](const UnfinishedRun&) { return ResumeChoice::Cancel; }, nullptr);
  ASSERT_FALSE(declined.has_value());
  EXPECT_EQ(declined.error(), JournalRefusal::Declined);
  EXPECT_EQ(findUnfinishedPackage(root_, start), package());
  JournalStart other = start;
  other.offerIds.pop_back();
  EXPECT_EQ(findUnfinishedPackage(root_, other), std::nullopt);
}

}  // namespace
}  // namespace kestrune
