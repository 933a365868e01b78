#include "acquire/stages/pictures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

#include "acquire/package_kinds.h"
#include "base/atomic_file.h"
#include "base/civil_date.h"
#include "base/digest.h"
#include "base/encoding.h"
#include "base/patterns.h"
#include "base/picture_type.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "web/fetch.h"
#include "web/guarded_fetch.h"

namespace kestrune {

namespace {

std::atomic<int> downloadsAtOnce{4};

// A picture name of 16 hex digits, "." and a type of up to 3 letters is at most this long; a
// longer one means the first download gave no recognised picture (or a TIFF), which earns a
// second try through the guarded request.
constexpr std::size_t LongestPlainPictureName = 20;

// Linux refuses file names over 255 bytes, Windows over 255 UTF-16 units; a folder name of at
// most 240 UTF-8 bytes fits both.
constexpr std::size_t LongestFolderNameBytes = 240;

enum class Profile { Direct, Fallback, Guarded };

std::string fetchPicture(Profile profile, const std::string& address,
                         const StageContext& context) {
  if (!context.proceed()) return {};
  FetchOptions options;
  options.url = address;
  options.cancel = context.cancel;
  switch (profile) {
    case Profile::Direct:
      return FetchDirect(options).body;
    case Profile::Fallback:
      return FetchFallback(options).body;
    case Profile::Guarded:
      return FetchGuarded(options).body;
  }
  return {};
}

std::string itemPosition(const ItemRecord& record, const StageContext& context) {
  return std::to_string(record.itemNumber) + "/" + std::to_string(context.totalItems);
}

std::string workerText(const StageContext& context) {
  return std::to_string(context.workerNumber);
}

// The local clock as milliseconds since 1970-01-01 08:00:00.
std::int64_t localMilliseconds() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto seconds = floor<std::chrono::seconds>(now);
  const std::tm local = localTimeOf(system_clock::to_time_t(seconds));
  return secondsSince1970At8(local) * 1000 + duration_cast<milliseconds>(now - seconds).count();
}

// Writes a picture file unless the run has been stopped; a failed write is said in the log.
bool storePicture(const std::filesystem::path& file, std::string_view body,
                  const StageContext& context) {
  if (!context.proceed()) return false;
  const std::expected<void, std::string> written =
      writeFileAtomically(file, body, FileAccess::Default, Durability::Cached);
  if (!written) {
    context.log(" 线程：" + workerText(context) + "  图片写入失败：" + pathText(file) + "（" +
                written.error() + "）\r\n");
  }
  return written.has_value();
}

struct Download {
  std::string body;
  std::string fileName;
  bool good = true;
  bool stored = false;  // its file was written
  std::filesystem::path file;  // where it was written
};

// Counts a picture file the item stored; on the stage's own thread (downloads run on others).
void countStored(ItemRecord& record, const Download& result) {
  if (!result.stored) return;
  ++record.picturesStored;
  record.storedPictureFiles.push_back(result.file);
}

// Picture i of `count`: prepare(i) runs on this thread in order, download(i) on up to
// downloadsAtOnce threads at once, and finish(i) on this thread in order, so everything that
// depends on the order (names, entries, the description's rewrites) comes out as it would from
// downloads one after the other. At most downloadsAtOnce bodies are held at a time.
void downloadInOrder(std::size_t count, const std::function<void(std::size_t)>& prepare,
                     const std::function<Download(std::size_t)>& download,
                     const std::function<void(std::size_t, Download&)>& finish) {
  const auto limit = static_cast<std::size_t>(std::max(1, downloadsAtOnce.load()));
  std::deque<std::pair<std::size_t, std::future<Download>>> inFlight;
  const auto finishOldest = [&] {
    auto [index, future] = std::move(inFlight.front());
    inFlight.pop_front();
    Download result = future.get();
    finish(index, result);
  };
  for (std::size_t i = 0; i < count; ++i) {
    while (inFlight.size() >= limit) finishOldest();
    prepare(i);
    if (limit > 1) {
      try {
        inFlight.emplace_back(i, std::async(std::launch::async, download, i));
        continue;
      } catch (const std::system_error&) {
        // No thread to be had: this picture goes one after the other.
      }
    }
    while (!inFlight.empty()) finishOldest();
    Download result = download(i);
    finish(i, result);
  }
  while (!inFlight.empty()) finishOldest();
}

std::string replaceAllCaseless(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t at = FindText(text, from, 0, true); at != std::string_view::npos;
       at = FindText(text, from, start, true)) {
    result.append(text.substr(start, at - start));
    result.append(to);
    start = at + from.size();
  }
  result.append(text.substr(start));
  return result;
}

// One pass over the description's pictures: `pattern`'s first group is the address, `first` the
// profile of the first download; a pass that logs its failures says so.
enum class FailureLine { Silent, Logged };

void localizePass(ItemRecord& record, const StageContext& context, std::string_view pattern,
                  Profile first, FailureLine failureLine) {
  // The matches are fixed here; the pass's own rewrites do not change them.
  const PatternMatches matches = FindAll(PatternFamily::Page, pattern, record.description);
  const std::size_t count = matches.count();
  if (count == 0) return;
  const std::filesystem::path folder =
      context.pictureFolder / pathFromUtf8(cleanedTitle(record.title));
  {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  const std::string worker = workerText(context);
  const std::string position = itemPosition(record, context);
  const std::string total = std::to_string(count);

  const auto download = [&](std::size_t i) {
    const std::string ofTotal = std::to_string(i + 1) + "/" + total;
    context.log(" 线程：" + worker + "  正在下载第:" + position + " 个宝贝 描述图片 " + ofTotal +
                "\r\n");
    const std::string matched = matches.group(i, 1);
    const std::string address = ReplaceAll(matched, "amp;", "");
    const std::string hash = md5Hex(Utf8ToGbk(matched)).substr(8, 16);
    Download result;
    const auto fetch = [&](Profile profile) {
      result.body = fetchPicture(profile, address, context);
      result.fileName = hash + "." + pictureTypeOf(result.body);
    };
    const auto retryLongName = [&] {
      if (result.fileName.size() > LongestPlainPictureName) fetch(Profile::Guarded);
    };
    fetch(first);
    retryLongName();
    if (isBadPictureDownload(result.body)) {
      context.log(" 线程：" + worker + "  第:" + position + " 个宝贝 描述图片 字节集为0 正在重新下载 " +
                  ofTotal + "\r\n");
      fetch(Profile::Fallback);
      retryLongName();
    }
    result.good = !isBadPictureDownload(result.body);
    return result;
  };

  const auto finish = [&](std::size_t i, Download& result) {
    const std::string matched = matches.group(i, 1);
    if (!result.good) {
      record.description = replaceAllCaseless(record.description, matched, "");
      if (failureLine == FailureLine::Logged) {
        context.log(" 线程：" + worker + "  第:" + position +
                    " 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 " +
                    std::to_string(i + 1) + "/" + total + "\r\n");
      }
      return;
    }
    // The description points at a stored file only; a picture that could not be written keeps
    // its address.
    const std::filesystem::path file = folder / pathFromUtf8(result.fileName);
    result.file = file;
    result.stored = storePicture(file, result.body, context);
    countStored(record, result);
    if (result.stored) {
      record.description = replaceAllCaseless(record.description, matched, fileLinkOf(file));
    }
  };

  downloadInOrder(count, [](std::size_t) {}, download, finish);
}

}  // namespace

std::string pictureNameFor(ItemRecord& record) {
  const std::int64_t now = localMilliseconds();
  record.pictureClock = now > record.pictureClock ? now : record.pictureClock + 1;
  return md5Hex(Utf8ToGbk(std::to_string(record.pictureClock) + record.title + record.offerId));
}

std::string cleanedTitle(std::string_view title) {
  constexpr std::string_view Refused = "/\\.% :\t*?\"><|";
  std::string cleaned;
  cleaned.reserve(title.size());
  for (char c : title) {
    if (Refused.find(c) != std::string_view::npos) continue;
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    cleaned += c;
  }
  if (cleaned.size() > LongestFolderNameBytes) {
    std::size_t cut = LongestFolderNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(cleaned[cut]) & 0xC0) == 0x80) --cut;
    cleaned.resize(cut);
  }
  return cleaned;
}

std::string fileLinkOf(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
  if (absolute.empty()) absolute = file;
  const std::string text = pathText(absolute.lexically_normal());
  // A POSIX path brings its own leading "/"; a Windows drive path needs the third one.
  return text.starts_with('/') ? "file://" + text : "file:///" + text;
}

void setPictureDownloadsAtOnce(int count) { downloadsAtOnce = count < 1 ? 1 : count; }

void downloadSalePropertyPictures(ItemRecord& record, const StageContext& context) {
  const PatternMatches matches = FindAll(
      PatternFamily::Page, R"re({"imageUrl":"(.*?)","name":"(.*?)"})re", record.pageText);
  const std::size_t count = matches.count();
  const std::string worker = workerText(context);
  const std::string extension(packageKind(context.outputKind).pictureSuffix);
  std::vector<std::string> names(count);

  const auto prepare = [&](std::size_t i) {
    context.log(" 线程：" + worker + "  正在下载 第：" + std::to_string(i + 1) + "/" +
                std::to_string(count) + "  张 销售属性图片数据... \r\n");
    names[i] = pictureNameFor(record);
    record.pictureList += names[i] + ":2:0:" + matches.group(i, 2) + "|;";
  };
  const auto download = [&](std::size_t i) {
    Download result;
    result.body = fetchPicture(Profile::Direct, matches.group(i, 1), context);
    // Written whatever the body holds: the entry names the file, so an empty body gives an
    // empty file.
    result.file = context.pictureFolder / pathFromUtf8(names[i] + extension);
    result.stored = storePicture(result.file, result.body, context);
    return result;
  };
  downloadInOrder(count, prepare, download,
                  [&](std::size_t, Download& result) { countStored(record, result); });

  context.log(" 线程：" + worker + "  下载完毕 第：" + itemPosition(record, context) +
              "  个宝贝   销售属性图片数据！\r\n");
}

void downloadMainPictures(ItemRecord& record, const StageContext& context) {
  const std::string position = itemPosition(record, context);
  context.log("  开始下载 第：" + position + "  个宝贝   宝贝主图数据！\r\n");
  const PackageKind& kind = packageKind(context.outputKind);
  const PatternMatches matches =
      FindAll(PatternFamily::Page, R"re(original":"(.*?)"}'>)re", record.pageText);
  const std::size_t count = std::min<std::size_t>(matches.count(), kind.mainPictureCount);
  const std::string extension(kind.pictureSuffix);
  std::vector<std::string> names(count);

  const auto prepare = [&](std::size_t i) {
    context.log("  正在下载 第：" + std::to_string(i + 1) + "  张 宝贝主图数据... \r\n");
    names[i] = pictureNameFor(record);
    record.pictureList.insert(0, names[i] + ":1:" + std::to_string(i) + ":|;");
  };
  const auto download = [&](std::size_t i) {
    Download result;
    if (context.proceed()) result.body = FetchPlain(matches.group(i, 1), context.cancel);
    result.file = context.pictureFolder / pathFromUtf8(names[i] + extension);
    result.stored = storePicture(result.file, result.body, context);
    return result;
  };
  downloadInOrder(count, prepare, download,
                  [&](std::size_t, Download& result) { countStored(record, result); });

  context.log("  下载完毕 第：" + position + "  个宝贝   宝贝主图数据！\r\n");
}

void localizeDescriptionPictures(ItemRecord& record, const StageContext& context) {
  localizePass(record, context, R"re(<IMG .[^>]*?"(http.*?)".*?>)re", Profile::Direct,
               FailureLine::Silent);
  // The background attribute's quotes stand single here: the description is held as plain text
  // and its quotes are doubled only when the row is written.
  localizePass(record, context, R"re(background="(http.*?)")re", Profile::Fallback,
               FailureLine::Logged);
}

}  // namespace kestrune
