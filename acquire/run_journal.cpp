/*
 * Keeps a journal beside each package so that an interrupted run can go on. The file is one text
 * header line with the format and version, then framed binary records: a start record holding the
 * package kind, the row settings and the offer ids, then one item record per finished item.
 * readJournal accepts the longest good prefix and reports the first damage. openRunJournal holds
 * the file, decides with the user whether to keep earlier items, prunes the picture folder to what
 * they name, and then either truncates to the good prefix or starts afresh. RunJournal serialises
 * writes under a mutex and syncs each one.
 */
#include "acquire/run_journal.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

#include "acquire/package_kinds.h"
#include "base/utf8_path.h"
#include "package/price_rule.h"
#include "package/record_bytes.h"

namespace kestrune {

namespace {

namespace fs = std::filesystem;

// The opening line names the format and its version; a journal of another version is not read.
constexpr std::string_view JournalMagic = "KestruneTrellisor run journal ";
// Version 4: an item keeps the import checks' findings on its row, so that a continued run counts
// them as the run that made the row did; version 3 had none. Version 3: an item keeps its record's
// values, from which its row is made when the package is written; version 2 kept the finished
// row. Version 2: an item counts as packaged only when its row can be imported (its category, its
// catalogue and a main picture were had); version 1 counted every item with a title. Records of
// an earlier version are not taken as done.
constexpr std::string_view JournalVersion = "4";

// Every record: its payload's length and checksum, four bytes each (least significant first),
// then the payload, whose first byte says what it holds.
constexpr std::size_t RecordHead = 8;
// The kind is the payload's first byte. readJournal takes a start record only in first place and
// item records only after it.
enum RecordKind : unsigned char { StartRecord = 1, ItemRecordKind = 2 };
// A record holds one description; anything longer than this is damage, not a record, and is never
// allocated.
constexpr std::uint32_t LargestPayload = 64u << 20;

// Least significant byte first: 0x0102 in 2 bytes gives 02 01. Bits above `bytes` bytes are not
// written.
void putNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}
void putText(std::string& out, std::string_view text) {
  // A 4-byte length and then the raw bytes, with no terminator. PayloadReader::text reads it back
  // the same way.
  putNumber(out, text.size(), 4);
  out += text;
}

std::uint32_t checksumOf(std::string_view bytes) {
  // crc32 with a null buffer returns the starting value.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    // zlib's crc32 takes a uInt length, so the input goes in pieces of at most 1 GiB. The chained
    // calls give the same CRC as a single pass.
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), chunk);
    bytes.remove_prefix(chunk);
  }
  return static_cast<std::uint32_t>(crc);
}

std::string framed(std::string_view payload) {
  std::string record;
  record.reserve(RecordHead + payload.size());
  // A 4-byte length and a 4-byte CRC, the eight bytes RecordHead counts.
  putNumber(record, payload.size(), 4);
  putNumber(record, checksumOf(payload), 4);
  record += payload;
  return record;
}

// Reads a payload front to back; any read past its end marks it broken.
class PayloadReader {
 public:
  explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t number(int bytes) {
    // With too few bytes left, the reader breaks and returns 0.
    if (bytes_.size() < static_cast<std::size_t>(bytes)) return fail();
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[i])) << (8 * i);
    }
    bytes_.remove_prefix(static_cast<std::size_t>(bytes));
    return value;
  }
  std::string text() {
    const std::uint64_t size = number(4);
    // The length is checked against the bytes left before any string is made, so a damaged length
    // cannot ask for a huge allocation.
    if (broken_ || bytes_.size() < size) {
      fail();
      return {};
    }
    std::string value(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return value;
  }
  // A count of things at least `eachAtLeast` bytes long, which the rest must be able to hold.
  std::uint64_t count(std::size_t eachAtLeast) {
    const std::uint64_t value = number(4);
    // Bounds the count by what the rest could hold. With 100 bytes left and things of at least 12
    // bytes, any count over 8 is damage, so a bad count cannot drive a long loop.
    if (value > bytes_.size() / eachAtLeast) return fail();
    return value;
  }
  // The payload must be used up exactly; trailing bytes count as damage.
  bool whole() const { return !broken_ && bytes_.empty(); }
  bool broken() const { return broken_; }

 private:
  std::uint64_t fail() {
    broken_ = true;
    // Emptying the view makes every later read fail too, so callers need one check at the end.
    bytes_ = {};
    return 0;
  }
  std::string_view bytes_;
  bool broken_ = false;
};

std::optional<JournalStart> parseStart(PayloadReader& in) {
  JournalStart start;
  // The kind byte must equal some known package kind, or the start record is rejected.
  const std::uint64_t kind = in.number(1);
  const auto kinds = allPackageKinds();
  if (std::none_of(kinds.begin(), kinds.end(),
                   [&](const PackageKind* known) { return static_cast<std::uint64_t>(known->kind) == kind; })) {
    return std::nullopt;
  }
  start.kind = static_cast<OutputKind>(kind);
  start.rowSettings = in.text();
  // Each id takes at least its 4-byte length.
  const std::uint64_t ids = in.count(4);
  for (std::uint64_t i = 0; i < ids && !in.broken(); ++i) start.offerIds.push_back(in.text());
  // A broken read or trailing bytes reject the whole start record.
  if (!in.whole()) return std::nullopt;
  return start;
}

std::optional<JournalItem> parseItem(PayloadReader& in) {
  JournalItem item;
  // Written as a uint32 and read back as an int32.
  item.itemNumber = static_cast<std::int32_t>(in.number(4));
  item.offerId = in.text();
  item.packaged = in.number(1) != 0;
  item.failureReason = in.text();
  item.record = in.text();
  // A record no row can be made from is no record of a finished item.
  if (!item.record.empty() && !recordFromBytes(item.record)) return std::nullopt;
  // Each picture takes at least 12 bytes: a 4-byte name length and an 8-byte size.
  const std::uint64_t pictures = in.count(12);
  for (std::uint64_t i = 0; i < pictures && !in.broken(); ++i) {
    JournalPicture picture;
    picture.name = in.text();
    picture.size = in.number(8);
    item.pictures.push_back(std::move(picture));
  }
  // Each finding takes at least 9 bytes: two 4-byte text lengths and a severity byte.
  const std::uint64_t findings = in.count(9);
  for (std::uint64_t i = 0; i < findings && !in.broken(); ++i) {
    ImportFinding finding;
    finding.code = in.text();
    finding.words = in.text();
    const std::uint64_t severity = in.number(1);
    // Any severity byte other than 0 or 1 rejects the item.
    if (severity > 1) return std::nullopt;
    finding.severity = severity == 1 ? FindingSeverity::Refused : FindingSeverity::Warning;
    item.findings.push_back(std::move(finding));
  }
  if (!in.whole()) return std::nullopt;
  return item;
}

// Shown record numbers count from 1, and the start record is number 1.
std::string recordNumberText(std::size_t records) { return std::to_string(records + 1); }

// A path inside `folder` as a journal names it: UTF-8, "/" between folder names.
std::string nameInside(const fs::path& file, const fs::path& folder) {
  // lexically_relative works on the path text alone, without the file system. The generic form
  // uses '/' on every platform, so names compare the same everywhere.
  const std::u8string name = file.lexically_relative(folder).generic_u8string();
  return std::string(reinterpret_cast<const char*>(name.data()), name.size());
}

std::optional<std::string> fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened or read yields nothing, just like a missing one.
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::string journalHeader() {
  // The header is the magic, the version and a newline; readJournal checks all three.
  return std::string(JournalMagic) + std::string(JournalVersion) + "\n";
}

std::string journalRecord(const JournalStart& start) {
  // The fields follow the kind byte in exactly the order parseStart reads them.
  std::string payload(1, static_cast<char>(StartRecord));
  putNumber(payload, static_cast<std::uint64_t>(start.kind), 1);
  putText(payload, start.rowSettings);
  putNumber(payload, start.offerIds.size(), 4);
  for (const std::string& id : start.offerIds) putText(payload, id);
  return framed(payload);
}

std::string journalRecord(const JournalItem& item) {
  // The field order must match parseItem, since the reader has no field tags.
  std::string payload(1, static_cast<char>(ItemRecordKind));
  putNumber(payload, static_cast<std::uint32_t>(item.itemNumber), 4);
  putText(payload, item.offerId);
  putNumber(payload, item.packaged ? 1 : 0, 1);
  putText(payload, item.failureReason);
  putText(payload, item.record);
  putNumber(payload, item.pictures.size(), 4);
  for (const JournalPicture& picture : item.pictures) {
    putText(payload, picture.name);
    putNumber(payload, picture.size, 8);
  }
  putNumber(payload, item.findings.size(), 4);
  for (const ImportFinding& finding : item.findings) {
    putText(payload, finding.code);
    putText(payload, finding.words);
    // 1 for a finding the import refuses, 0 for a hint.
    putNumber(payload, finding.severity == FindingSeverity::Refused ? 1 : 0, 1);
  }
  return framed(payload);
}

JournalContent readJournal(std::string_view bytes) {
  JournalContent content;
  // An empty file is a journal with no start and no damage; goodBytes stays 0.
  if (bytes.empty()) return content;
  const std::size_t lineEnd = bytes.find('\n');
  const std::string_view line = bytes.substr(0, lineEnd);
  // Checked before looking for the newline, so a foreign file is reported as such and not as a
  // short header.
  if (!line.starts_with(JournalMagic)) {
    content.damage = "不是运行记录文件";
    return content;
  }
  if (lineEnd == std::string_view::npos) {
    content.damage = "记录文件的开头不完整";
    return content;
  }
  // At most 16 characters of whatever follows the magic are shown as the version.
  if (line.substr(JournalMagic.size()) != JournalVersion) {
    content.damage = "记录文件由另一版本的程序写成（版本 " +
                     std::string(line.substr(JournalMagic.size(), 16)) + "）";
    return content;
  }
  std::size_t at = lineEnd + 1;
  // goodBytes always ends at the last byte fully accepted. A continued run truncates the file
  // there, which drops any damaged tail.
  content.goodBytes = at;
  std::size_t records = 0;
  while (at < bytes.size()) {
    // Fewer than 8 bytes cannot hold a record head, as after a torn last write.
    if (bytes.size() - at < RecordHead) {
      content.damage = "第 " + recordNumberText(records) + " 条记录不完整";
      break;
    }
    PayloadReader head(bytes.substr(at, RecordHead));
    const std::uint64_t size = head.number(4);
    const std::uint64_t checksum = head.number(4);
    // A size of zero is rejected because every payload holds at least its kind byte. The bound is
    // written as a subtraction, so it cannot overflow.
    if (size == 0 || size > LargestPayload || bytes.size() - at - RecordHead < size) {
      content.damage = "第 " + recordNumberText(records) + " 条记录不完整";
      break;
    }
    const std::string_view payload = bytes.substr(at + RecordHead, size);
    if (checksumOf(payload) != checksum) {
      content.damage = "第 " + recordNumberText(records) + " 条记录校验不符";
      break;
    }
    PayloadReader in(payload.substr(1));
    const auto kind = static_cast<unsigned char>(payload[0]);
    bool good = false;
    // Only the first record may be a start, and every later one must be an item. An item before
    // the start, or a second start, stops reading.
    if (kind == StartRecord && records == 0) {
      content.start = parseStart(in);
      good = content.start.has_value();
    } else if (kind == ItemRecordKind && records > 0) {
      if (std::optional<JournalItem> item = parseItem(in)) {
        content.items.push_back(std::move(*item));
        good = true;
      }
    }
    // Reading stops at the first bad record; every record after it is ignored.
    if (!good) {
      content.damage = "第 " + recordNumberText(records) + " 条记录无法读取";
      break;
    }
    at += RecordHead + size;
    content.goodBytes = at;
    ++records;
  }
  return content;
}

// The text is compared whole by whyAnotherRun, so a change in any value here makes an earlier
// journal belong to another run. outerId and partialSkus add a line only when they are set.
std::string rowSettingsOf(const Settings& settings) {
  // One field a line; a change in any of them changes what a row holds.
  std::string text;
  text += "downloadDescriptionPictures=" + std::string(settings.downloadDescriptionPictures ? "1" : "0") + "\n";
  text += "customSalePropsToStandard=" + std::string(settings.customSalePropsToStandard ? "1" : "0") + "\n";
  text += "linkMode=" + std::to_string(static_cast<int>(settings.linkMode)) + "\n";
  text += "replacementLink=" + settings.replacementLink + "\n";
  text += "priceRule=" + decimalText(settings.priceRule.factor) + " " +
          decimalText(settings.priceRule.add) + " " +
          std::string(priceEndingWord(settings.priceRule.ending)) + "\n";
  text += "titleRemovals=" + settings.titleRemovals + "\n";
  text += "titleReplacements=" + settings.titleReplacements + "\n";
  text += "attributeMappingList=" + settings.attributeMappingList;
  if (settings.outerIdIsOfferId) text += "\nouterId=offer";
  if (settings.partialSkus) text += "\npartialSkus=1";
  return text;
}

std::string whyAnotherRun(const JournalStart& earlier, const JournalStart& now) {
  // The checks run in this order, and the first difference becomes the reason. An empty result
  // means it is the same run.
  if (earlier.kind != now.kind) return "数据包类型不同";
  // The id vectors are compared whole, so order and duplicates count.
  if (earlier.offerIds != now.offerIds) return "宝贝列表不同";
  if (earlier.rowSettings != now.rowSettings) return "影响数据包内容的设置不同";
  return {};
}

fs::path journalPathOf(std::string_view packagePath) {
  // For the package out/a.csv, the journal is out/a.csv.journal.
  return pathFromUtf8(std::string(packagePath) + ".journal");
}

// Accepts only relative names made of '/'-separated parts. No part may be empty, '.' or '..', and
// there may be no backslash, colon or NUL. So 'a/b.jpg' passes, while '/a.jpg', 'a//b', '../x' and
// 'C:x' fail.
bool isSafePictureName(std::string_view name) {
  if (name.empty() || name.size() > 4096) return false;
  if (name.find_first_of("\\:") != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('/', start);
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

JournalItem journalItemOf(const ItemRecord& record, const fs::path& pictureFolder,
                          std::vector<ImportFinding> findings) {
  JournalItem item;
  item.findings = std::move(findings);
  item.itemNumber = record.itemNumber;
  item.offerId = record.offerId;
  item.packaged = record.importable();
  item.failureReason = record.failureReason;
  // Only packaged items keep record bytes. itemsToKeep relies on packaged matching a non-empty
  // record.
  if (item.packaged) item.record = recordBytes(record);
  std::set<std::string> seen;
  for (const fs::path& file : record.storedPictureFiles) {
    const std::string name = nameInside(file, pictureFolder);
    // A file that lies outside the folder gets a name starting with '..', which fails the check. A
    // file named twice is listed once.
    if (!isSafePictureName(name) || !seen.insert(name).second) continue;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    // A file whose size cannot be read is left out of the item; the item itself does not fail.
    if (error) continue;
    item.pictures.push_back({name, size});
  }
  return item;
}

std::expected<void, std::string> RunJournal::beginAfresh(const JournalStart& start) {
  // All under the lock: truncate, append the header and start record together, then sync. The
  // count resets even when a step fails.
  std::lock_guard lock(mutex_);
  std::expected<void, std::string> done = file_.truncate(0);
  if (done) done = file_.append(journalHeader() + journalRecord(start));
  if (done) done = file_.syncToDisk();
  itemsRecorded_ = 0;
  return done;
}

std::expected<void, std::string> RunJournal::goOnAfter(std::size_t goodBytes, int itemsKept) {
  std::lock_guard lock(mutex_);
  // Cuts off any damaged tail so that new item records follow the last good one directly.
  std::expected<void, std::string> done = file_.truncate(goodBytes);
  if (done) done = file_.syncToDisk();
  // The count starts at the kept items, so it covers the whole run.
  itemsRecorded_ = itemsKept;
  return done;
}

std::expected<void, std::string> RunJournal::recordItem(const JournalItem& item) {
  // The record is built before the lock is taken, so workers wait on each other only for the
  // append and sync.
  const std::string record = journalRecord(item);
  std::lock_guard lock(mutex_);
  std::expected<void, std::string> done = file_.append(record);
  if (done) done = file_.syncToDisk();
  // An item counts only once it is on disk.
  if (done) ++itemsRecorded_;
  return done;
}

int RunJournal::itemsRecorded() const {
  std::lock_guard lock(mutex_);
  return itemsRecorded_;
}

std::expected<void, std::string> RunJournal::remove() {
  std::lock_guard lock(mutex_);
  return file_.remove();
}

namespace {

// The items an earlier run finished that can be taken as they are: the latest record of each
// item that belongs to this list, whose picture files are all still there as they were written.
// `dropped` counts the items whose records are kept out.
std::vector<JournalItem> itemsToKeep(const JournalContent& earlier, const fs::path& pictureFolder,
                                     int& dropped) {
  // Callers reach this only when a start record is present.
  const std::vector<std::string>& ids = earlier.start->offerIds;
  std::map<std::int32_t, std::size_t> latest;
  // Later records overwrite earlier ones in the map, so each item number maps to the index of its
  // last record.
  for (std::size_t i = 0; i < earlier.items.size(); ++i) latest[earlier.items[i].itemNumber] = i;
  std::vector<JournalItem> kept;
  dropped = 0;
  for (std::size_t i = 0; i < earlier.items.size(); ++i) {
    const JournalItem& item = earlier.items[i];
    if (latest[item.itemNumber] != i) continue;
    // The latest record is kept only if its number is in range, its offer id equals the start
    // record's id at that place, and packaged agrees with having record bytes. For example, item 3
    // needs ids[2] == offerId.
    bool good = item.itemNumber >= 1 && static_cast<std::size_t>(item.itemNumber) <= ids.size() &&
                ids[static_cast<std::size_t>(item.itemNumber) - 1] == item.offerId &&
                item.packaged == !item.record.empty();
    // Every picture must still exist with the same byte size; one mismatch drops the item.
    for (const JournalPicture& picture : item.pictures) {
      if (!good) break;
      std::error_code error;
      good = isSafePictureName(picture.name) &&
             fs::file_size(pictureFolder / pathFromUtf8(picture.name), error) == picture.size && !error;
    }
    if (good) {
      kept.push_back(item);
    } else {
      ++dropped;
    }
  }
  return kept;
}

// Removes every file and folder in the picture folder that no kept item names. The folder is
// walked, never the journal's names, and links are removed, never followed.
void removeUnkeptPictures(const fs::path& pictureFolder, const std::vector<JournalItem>& kept) {
  std::set<std::string> keep;
  for (const JournalItem& item : kept) {
    for (const JournalPicture& picture : item.pictures) keep.insert(picture.name);
  }
  std::error_code error;
  // symlink_status means a link in the folder's place is not walked. A missing folder means there
  // is nothing to remove.
  if (!fs::is_directory(fs::symlink_status(pictureFolder, error))) return;
  std::vector<fs::path> folders;
  std::vector<fs::path> files;
  for (auto entry = fs::recursive_directory_iterator(pictureFolder, error);
       !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    // Each entry is judged by its own status, so a link to a folder counts as a file and is
    // removed as a link.
    const fs::file_status status = entry->symlink_status(error);
    // Any error ends the walk; only what was gathered so far is removed.
    if (error) break;
    if (fs::is_directory(status)) {
      folders.push_back(entry->path());
      continue;
    }
    const std::string name = nameInside(entry->path(), pictureFolder);
    // Names are built the way the journal builds them, so kept pictures match exactly.
    if (!keep.contains(name)) files.push_back(entry->path());
  }
  // Files are removed after the walk so the iterator is not disturbed. Removal errors are ignored.
  for (const fs::path& file : files) fs::remove(file, error);
  // Deepest first, so a folder emptied of its subfolders goes too.
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    // A subfolder's path is longer than its parent's, so children come before their parents.
    return a.native().size() > b.native().size();
  });
  for (const fs::path& folder : folders) {
    // Only empty folders go, so one that still holds a kept picture stays.
    if (fs::is_empty(folder, error) && !error) fs::remove(folder, error);
  }
}

}  // namespace

std::expected<JournalOpening, JournalRefusal> openRunJournal(
    const std::string& packagePath, const fs::path& pictureFolder, const JournalStart& start,
    const std::function<ResumeChoice(const UnfinishedRun&)>& ask, LogSink* log) {
  const fs::path path = journalPathOf(packagePath);
  const std::string pathShown = pathText(path);
  // Holding the journal file locks the package. If another holder has it, another run is writing
  // this package.
  std::expected<HeldFile, HoldRefusal> held = holdFile(path);
  if (!held) {
    if (held.error().heldElsewhere) {
      appendLogLine(log, "  另一个生成正在写这个数据包，这次没有开始：" + packagePath + "\r\n",
                    LogLineKind::Outcome);
      return std::unexpected(JournalRefusal::HeldElsewhere);
    }
    appendLogLine(log, "  运行记录无法写入，生成没有开始：" + pathShown + "（" + held.error().reason + "）\r\n",
                  LogLineKind::Outcome);
    return std::unexpected(JournalRefusal::Unwritable);
  }
  std::expected<std::string, std::string> bytes = held->readAll();
  if (!bytes) {
    appendLogLine(log, "  运行记录无法读取，生成没有开始：" + pathShown + "（" + bytes.error() + "）\r\n",
                  LogLineKind::Outcome);
    return std::unexpected(JournalRefusal::Unwritable);
  }
  JournalOpening opening;
  // From here the journal owns the held file.
  opening.journal = std::make_unique<RunJournal>(std::move(*held));
  const JournalContent earlier = readJournal(*bytes);

  bool goOn = false;
  // On damage, the items read before it are still used; only the rest are fetched again.
  if (!earlier.damage.empty()) {
    appendLogLine(log, "  上次的运行记录只读到第 " + std::to_string(earlier.items.size()) +
                           " 个完成的宝贝为止（" + earlier.damage + "），其余宝贝重新下载\r\n");
  }
  // Without a start record, nothing is kept, the folder is not pruned, and the run begins afresh.
  if (earlier.start) {
    const std::string why = whyAnotherRun(*earlier.start, start);
    if (!why.empty()) {
      appendLogLine(log, "  上次没有完成的生成与这次不同（" + why + "），重新开始生成\r\n");
    } else {
      int dropped = 0;
      opening.kept = itemsToKeep(earlier, pictureFolder, dropped);
      if (dropped > 0) {
        appendLogLine(log, "  上次完成的宝贝中有 " + std::to_string(dropped) +
                               " 个的记录或图片文件不完整，这些宝贝重新下载\r\n");
      }
      // With nothing to keep there is no question. The earlier start record stays, and the file is
      // cut back to its good prefix.
      if (opening.kept.empty()) {
        goOn = true;
      } else {
        // The user is asked only when items would be kept, e.g. 12 of 50.
        const ResumeChoice choice = ask(
            {static_cast<int>(opening.kept.size()), static_cast<int>(start.offerIds.size())});
        // Cancel returns before the file or the picture folder is changed.
        if (choice == ResumeChoice::Cancel) return std::unexpected(JournalRefusal::Declined);
        goOn = choice == ResumeChoice::Continue;
      }
    }
    // Restart clears the kept items, so pruning then removes every earlier picture.
    if (!goOn) opening.kept.clear();
    // The folder belongs to the earlier run of this package: what no kept item names is left
    // over from items that were not finished.
    removeUnkeptPictures(pictureFolder, opening.kept);
  }

  // Going on keeps the file up to its last good record; otherwise it is rewritten with this run's
  // start.
  std::expected<void, std::string> ready =
      goOn ? opening.journal->goOnAfter(earlier.goodBytes, static_cast<int>(opening.kept.size()))
           : opening.journal->beginAfresh(start);
  if (!ready) {
    appendLogLine(log, "  运行记录无法写入，生成没有开始：" + pathShown + "（" + ready.error() + "）\r\n",
                  LogLineKind::Outcome);
    return std::unexpected(JournalRefusal::Unwritable);
  }
  return opening;
}

// Previews what openRunJournal would offer, without holding the file or pruning the folder.
// Returns nothing when no item would be kept.
std::optional<UnfinishedRun> unfinishedRunOf(const std::string& packagePath, const fs::path& pictureFolder,
                                             const JournalStart& start) {
  const std::optional<std::string> bytes = fileBytes(journalPathOf(packagePath));
  if (!bytes) return std::nullopt;
  const JournalContent content = readJournal(*bytes);
  if (!content.start || !whyAnotherRun(*content.start, start).empty()) return std::nullopt;
  int dropped = 0;
  const std::vector<JournalItem> kept = itemsToKeep(content, pictureFolder, dropped);
  if (kept.empty()) return std::nullopt;
  return UnfinishedRun{static_cast<int>(kept.size()), static_cast<int>(start.offerIds.size())};
}

// Returns the package path of the first journal in `folder`, in directory order, whose start
// matches `start`. Its items are not checked.
std::optional<std::string> findUnfinishedPackage(const fs::path& folder, const JournalStart& start) {
  std::error_code error;
  for (auto entry = fs::directory_iterator(folder, error);
       !error && entry != fs::directory_iterator(); entry.increment(error)) {
    const std::string name = pathText(entry->path().filename());
    if (!name.ends_with(".journal") || !entry->is_regular_file(error)) continue;
    const std::optional<std::string> bytes = fileBytes(entry->path());
    if (!bytes) continue;
    const JournalContent content = readJournal(*bytes);
    if (!content.start || !whyAnotherRun(*content.start, start).empty()) continue;
    const std::string journal = pathText(entry->path());
    // The package path is the journal's path without its ".journal" suffix.
    return journal.substr(0, journal.size() - std::string_view(".journal").size());
  }
  return std::nullopt;
}

}  // namespace kestrune
