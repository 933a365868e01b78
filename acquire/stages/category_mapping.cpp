#include "acquire/stages/category_mapping.h"

#include <nettle/arcfour.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/encoding.h"
#include "base/gzip.h"
#include "base/platform_environment.h"
#include "base/program_home.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "base/zip_archive.h"
#include "web/fetch.h"
#include "web/guarded_fetch.h"

namespace kestrune {
namespace {

// Answers of the catalogue services that carry no catalogue: the listing refuses callers without
// the right permissions, a gateway fails, or a sign-in page comes back.
constexpr std::array<std::string_view, 3> kRefusals = {
    "Insufficient isv permissions", "502 Bad Gateway", "登录的错误信息结束"};
// A real catalogue is far longer; anything shorter is an error answer.
constexpr std::size_t kUsableBytes = 700;
constexpr auto kCacheLifetime = std::chrono::days(30);
constexpr int kCategorySearchRetries = 2;
// The vendor's archives hold one catalogue of a few hundred kilobytes; more is a hostile archive.
constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{64} << 20;

std::string readFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of a cache file while it is fresh (written at most 30 days ago); empty otherwise.
std::string readFreshCache(const std::filesystem::path& file) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(file, error);
  if (error || written + kCacheLifetime < std::filesystem::file_time_type::clock::now()) return {};
  return readFileBytes(file);
}

// Why the bytes are no catalogue; empty when they are one. The services answer in UTF-8 or in
// GBK (the sign-in page), so each refusal is looked for in both encodings; an answer that names
// no property at all (an error page, a broken body) is no catalogue either.
std::string whyNoCatalogue(std::string_view bytes) {
  if (bytes.empty()) return "没有回答";
  if (bytes.size() < kUsableBytes) return "回答太短，不是类目属性";
  for (std::string_view refusal : kRefusals) {
    if (bytes.find(refusal) != std::string_view::npos ||
        bytes.find(Utf8ToGbk(refusal)) != std::string_view::npos) {
      return "服务拒绝了请求";
    }
  }
  if (bytes.find("\"pid\":") == std::string_view::npos) return "回答中没有属性";
  return {};
}

bool usableCatalogue(std::string_view bytes) { return whyNoCatalogue(bytes).empty(); }

// The run's cacheLock; stages used outside a run (tests, tools) share one of their own.
std::mutex& cacheMutex(const StageContext& context) {
  static std::mutex withoutRun;
  return context.cacheLock != nullptr ? *context.cacheLock : withoutRun;
}

std::string threadPrefix(const StageContext& context) {
  return "  线程：" + std::to_string(context.workerNumber) + "  ";
}

// Cache files are replaced through a temporary file, so a worker reading one outside cacheLock
// never sees it half written. An empty answer is not written: it would only stand for "nothing".
void writeCacheFile(const std::filesystem::path& file, std::string_view bytes,
                    const StageContext& context, std::vector<std::string>& messages) {
  if (bytes.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  const auto written = writeFileAtomically(file, bytes);
  if (!written) {
    messages.push_back(threadPrefix(context) + "类目属性缓存写入失败：" + pathText(file) + "（" +
                       written.error() + "）\r\n");
  }
}

// The answer's body; a request that failed (no answer, an error status) is said in `failures`
// with the source's name and the transfer's words, and gives no bytes.
std::string fetchGuardedBody(std::string url, const StageContext& context, std::string_view source,
                             std::vector<std::string>* failures) {
  FetchOptions options;
  options.url = std::move(url);
  options.cancel = context.cancel;
  FetchResult result = FetchGuarded(options);
  if (result.error.empty()) return std::move(result.body);
  if (failures != nullptr && !context.cancel.stop_requested()) {
    failures->push_back(std::string(source) + "请求失败（" + result.error + "）");
  }
  return {};
}

// Writes the catalogue files of a vendor archive into the options folder. Only catalogue files
// (digits + ".txt", directly in the folder) are written, so an archive can neither reach outside
// the folder nor replace the settings, endpoints or cookies kept there.
void extractArchive(std::string_view archive, std::string_view cid,
                    const std::filesystem::path& folder, const StageContext& context,
                    std::vector<std::string>& messages) {
  auto entries = unpackZip(archive, kMaxArchiveBytes);
  if (!entries) {
    messages.push_back(threadPrefix(context) + "类目属性压缩包" + std::string(cid) +
                       ".zip 未解压（" + entries.error() + "）\r\n");
    return;
  }
  for (const ZipEntry& entry : *entries) {
    if (entry.folder) continue;
    const std::string_view name = entry.name;
    const bool catalogueFile = name.size() > 4 && name.ends_with(".txt") &&
                               allDigits(name.substr(0, name.size() - 4));
    if (!entryStaysInside(name) || !catalogueFile) {
      // Control characters in a name could forge log lines.
      std::string shown = entry.name;
      for (char& c : shown) c = static_cast<unsigned char>(c) < 0x20 ? '?' : c;
      messages.push_back(threadPrefix(context) + "类目属性压缩包" + std::string(cid) +
                         ".zip 中的 " + shown + " 不是options文件夹内的类目属性文件，已跳过\r\n");
      continue;
    }
    writeCacheFile(folder / pathFromUtf8(name), entry.bytes, context, messages);
  }
}

CivilDate today() {
  const std::tm local = localTimeOf(std::time(nullptr));
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The vendor archive, all under cacheLock: drop the refused file, fetch the archive and unpack
// it. Returns the cache file's bytes afterwards. Messages are logged once the lock is released.
std::string catalogueFromArchive(const ItemRecord& record, const std::filesystem::path& folder,
                                 const std::filesystem::path& cacheFile,
                                 const StageContext& context, std::vector<std::string>& failures) {
  std::vector<std::string> messages;
  {
    std::lock_guard lock(cacheMutex(context));
    // A worker that waited for the lock may find the file already replaced by another.
    std::string current = readFreshCache(cacheFile);
    if (usableCatalogue(current)) return current;
    std::error_code ignored;
    std::filesystem::remove(cacheFile, ignored);
    const std::string& host = context.endpoints->vendorPropsArchiveUrl;
    if (!host.empty() && context.proceed()) {
      const std::string archive = fetchGuardedBody(
          "http://" + host + "/qvlt_api/down.php?un=" +
              archiveParameter(record.targetCategoryId, archiveWeekNumber(today())),
          context, "类目属性压缩包", &failures);
      if (!archive.empty()) {
        extractArchive(archive, record.targetCategoryId, folder, context, messages);
      }
    }
  }
  for (const std::string& message : messages) context.log(message);
  // The unpacked file was written just now, so its age already counts from now.
  return readFileBytes(cacheFile);
}

// The outside mirror: gzip-compressed GBK, kept as UTF-8. The vendor is told which category
// needed it; that notice's answer does not matter.
std::string catalogueFromMirror(const ItemRecord& record, const std::filesystem::path& cacheFile,
                                const StageContext& context, std::vector<std::string>& failures) {
  const std::string& host = context.endpoints->categoryMirrorUrl;
  if (host.empty() || !context.proceed()) return {};
  const std::string& cid = record.targetCategoryId;
  const std::string bytes = GbkToUtf8(GzipInflate(fetchGuardedBody(
      "http://" + host + "/cat2.aspx?cid=" + cid, context, "类目属性镜像", &failures)));
  std::vector<std::string> messages;
  // What is no catalogue is not kept: it would only be fetched again.
  if (usableCatalogue(bytes)) writeCacheFile(cacheFile, bytes, context, messages);
  for (const std::string& message : messages) context.log(message);

  const std::string& noticeHost = context.endpoints->vendorCategoryUrl;
  if (!noticeHost.empty() && context.proceed()) {
    // Offer ids are digits; anything else a list file brought in is encoded, not sent raw.
    fetchGuardedBody("http://" + noticeHost + "/qvlt_api/mem.php?id=" +
                         PercentEncode(record.offerId, true) + "&cid=" + cid,
                     context, {}, nullptr);
  }
  return bytes;
}

}  // namespace

std::string categoryNameIn(std::string_view gbkTable, std::string_view id) {
  const std::string left = "\r\n" + Utf8ToGbk(id) + ",";
  const std::size_t at = gbkTable.find(left);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + left.size();
  const std::size_t end = gbkTable.find("\r\n", start);
  if (end == std::string_view::npos) return {};
  return GbkToUtf8(gbkTable.substr(start, end - start));
}

std::string categoryKeyword(std::string_view title, std::string_view categoryName) {
  const std::string keyword = ReplaceAll(title, "\"", "\"\"") + std::string(categoryName);
  return PercentEncode(ReplaceAll(keyword, "%", ""));
}

int archiveWeekNumber(CivilDate date) {
  const std::int64_t newYear = daysFromCivil(date.year, 1, 1);
  const std::int64_t daysSince = daysFromCivil(date.year, static_cast<unsigned>(date.month),
                                               static_cast<unsigned>(date.day)) -
                                 newYear;
  // Day 0 of the count, 1 January 1970, was a Thursday.
  const std::int64_t newYearWeekday = ((newYear + 4) % 7 + 7) % 7;
  return static_cast<int>((daysSince + newYearWeekday + 6) / 7);
}

std::string archiveParameter(std::string_view cid, int weekNumber) {
  const std::string key = std::to_string(weekNumber);
  const std::string plain = Utf8ToGbk(std::string(cid) + ".txt.zip");
  std::string cipher(plain.size(), '\0');
  arcfour_ctx rc4;
  arcfour_set_key(&rc4, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  arcfour_crypt(&rc4, plain.size(), reinterpret_cast<std::uint8_t*>(cipher.data()),
                reinterpret_cast<const std::uint8_t*>(plain.data()));
  return upperHex(cipher);
}

void findTargetCategory(ItemRecord& record, const StageContext& context) {
  record.sourceCategoryName = categoryNameIn(categoryTableText(), record.sourceCategoryId);
  record.targetCategoryId.clear();
  // An item without a title gets no row, so its category is not worth a request.
  if (record.title.empty() || !context.proceed()) return;
  FetchOptions options;
  options.url = "https://" + context.endpoints->targetCategorySearchUrl +
                "/auction/json/get_category.htm?isB2CSeller=false&is3CSeller=false"
                "&isSynergicSeller=false&isAliMall=false&isFinancingSeller=false"
                "&_input_charset=gb2312&keyword=" +
                categoryKeyword(record.title, record.sourceCategoryName);
  options.cancel = context.cancel;
  // The item fails without its category: a connection that broke or a server that was busy for
  // a moment is worth another try or two first.
  options.transientRetries = kCategorySearchRetries;
  const FetchResult answer = FetchDirect(options);
  // The first suggested category.
  record.targetCategoryId = TextBetween(GbkToUtf8(answer.body), "sid#引号:#引号", "\"");
  // Without a category the row cannot be imported: the item fails, saying why. A stop is no
  // failure of the item's.
  if (!allDigits(record.targetCategoryId) && !context.cancel.stop_requested()) {
    const std::string why = !answer.error.empty() ? "类目查询失败（" + answer.error + "）"
                            : record.targetCategoryId.empty() ? "类目查询没有找到淘宝类目"
                                                              : "类目查询的回答中类目编号不是数字";
    record.targetCategoryId.clear();
    context.logItem(record.itemNumber, why);
    record.fail(why);
  }
}

void loadPropertyCatalogue(ItemRecord& record, const StageContext& context) {
  record.propertyCatalogue.clear();
  const std::string& cid = record.targetCategoryId;
  // The id names a file; anything but digits could name another one.
  if (!allDigits(cid)) return;
  std::vector<std::string> failures;
  const std::filesystem::path folder = optionsFolder(context.home);
  const std::filesystem::path cacheFile = folder / pathFromUtf8(cid + ".txt");

  std::string bytes = readFreshCache(cacheFile);
  if (bytes.size() < kUsableBytes) {
    if (!context.proceed()) return;
    std::vector<std::string> messages;
    {
      std::lock_guard lock(cacheMutex(context));
      // Workers that needed the same category at once download it only once.
      bytes = readFreshCache(cacheFile);
      if (bytes.size() < kUsableBytes) {
        bytes = fetchGuardedBody(
            "http://" + context.endpoints->targetPropsUrl + "/apitools/ajax_props.do?act=props&cid=" + cid,
            context, "类目属性列表", &failures);
        writeCacheFile(cacheFile, bytes, context, messages);
      }
    }
    for (const std::string& message : messages) context.log(message);
  }

  if (!usableCatalogue(bytes)) {
    // A stopped run leaves the cache as it is.
    if (!context.proceed()) return;
    bytes = catalogueFromArchive(record, folder, cacheFile, context, failures);
    if (!usableCatalogue(bytes)) bytes = catalogueFromMirror(record, cacheFile, context, failures);
  }
  // Each request that failed is named in the item's lines, whether a later source made up for it
  // or not.
  for (const std::string& failure : failures) context.logItem(record.itemNumber, failure);
  if (const std::string why = whyNoCatalogue(bytes); !why.empty()) {
    // Without the catalogue no attribute and no SKU gets its ids: the row would not sell the item
    // as the page does.
    if (context.cancel.stop_requested()) return;
    std::string reason = "类目" + cid + "的属性没有读到（" + why;
    for (const std::string& failure : failures) reason += "；" + failure;
    reason += "）";
    context.logItem(record.itemNumber, reason);
    record.fail(reason);
    return;
  }

  // Files written by earlier versions end with a zero byte; the text stops there.
  const std::string_view text = std::string_view(bytes).substr(0, bytes.find('\0'));
  record.propertyCatalogue = ReplaceAll(ValidUtf8(text), "鞋码", "尺码");
}

}  // namespace kestrune
