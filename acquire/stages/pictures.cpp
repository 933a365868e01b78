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
#include "base/platform_environment.h"
#include "base/platform_files.h"
#include "base/spare_threads.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "web/fetch.h"
#include "package/taobao_package.h"
#include "web/guarded_fetch.h"

namespace kestrune {

namespace {

std::atomic<int> downloadsAtOnce{6};

// A picture whose server was overwhelmed or whose connection broke is tried this many more
// times, with a longer pause each time, before the stage decides what becomes of it.
constexpr int PictureRetries = 2;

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
  options.transientRetries = PictureRetries;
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
  // Log lines of a retry, said when the picture's turn comes so that the item's lines keep the
  // order of downloads one after the other.
  std::vector<std::string> lines;
};

// Whether a body is no picture: nothing, the tracking pixel, an error page, or bytes of no known
// picture type (an answer in the picture's place). Such a body is never stored as a picture.
bool noPicture(std::string_view body) {
  return isBadPictureDownload(body) || pictureTypeOf(body).find('.') != std::string::npos;
}

// Counts a picture file the item stored; on the stage's own thread (downloads run on others).
void countStored(ItemRecord& record, const Download& result) {
  if (!result.stored) return;
  ++record.picturesStored;
  record.storedPictureFiles.push_back(result.file);
}

// Picture i of `count`: prepare(i) runs on this thread in order, download(i) on up to `atOnce`
// threads at once, and finish(i) on this thread in order, so everything that depends on the
// order (names, entries, files, the description's rewrites, log lines) comes out as it would
// from downloads one after the other. At most `atOnce` bodies are held at a time.
void downloadInOrder(std::size_t count, const std::function<void(std::size_t)>& prepare,
                     const std::function<Download(std::size_t)>& download,
                     const std::function<void(std::size_t, Download&)>& finish, int atOnce) {
  const auto limit = static_cast<std::size_t>(std::max(1, atOnce));
  std::deque<std::pair<std::size_t, std::future<Download>>> inFlight;
  // The downloads use the caller's data: none may outlive this call, even one cut short.
  struct WaitForAll {
    std::deque<std::pair<std::size_t, std::future<Download>>>& downloads;
    ~WaitForAll() {
      for (auto& download : downloads) {
        if (download.second.valid()) download.second.wait();
      }
    }
  } waitForAll{inFlight};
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
        inFlight.emplace_back(i, startOnSpareThread([&download, i] { return download(i); }));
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
    result.lines.push_back(" 线程：" + worker + "  正在下载第:" + position + " 个宝贝 描述图片 " +
                           ofTotal + "\r\n");
    if (isBadPictureDownload(result.body)) {
      result.lines.push_back(" 线程：" + worker + "  第:" + position +
                             " 个宝贝 描述图片 字节集为0 正在重新下载 " + ofTotal + "\r\n");
      fetch(Profile::Fallback);
      retryLongName();
    }
    result.good = !isBadPictureDownload(result.body);
    return result;
  };

  const auto finish = [&](std::size_t i, Download& result) {
    for (const std::string& line : result.lines) context.log(line);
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

  downloadInOrder(count, [](std::size_t) {}, download, finish, downloadsAtOnce);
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

namespace {

// The main pictures' addresses, as many as the package kind takes.
std::vector<std::string> mainPictureAddresses(const ItemRecord& record, const StageContext& context) {
  std::vector<std::string> addresses = record.offer.mainPictures;
  addresses.resize(std::min<std::size_t>(addresses.size(), packageKind(context.outputKind).mainPictureCount));
  return addresses;
}

std::string fetchSalePropertyPicture(const std::string& address, const StageContext& context) {
  return fetchPicture(Profile::Direct, address, context);
}

std::string fetchMainPicture(const std::string& address, const StageContext& context) {
  return context.proceed() ? FetchPlain(address, context.cancel, PictureRetries) : std::string();
}

}  // namespace

struct EarlyPictures::Job {
  std::string address;
  Kind kind = Kind::SaleProperty;
  std::promise<std::string> body;
  std::future<std::string> ready = body.get_future();
};

EarlyPictures::EarlyPictures(const ItemRecord& record, const StageContext& context)
    : context_(context) {
  if (packageKind(context.outputKind).salePropertyPictures) {
    for (const OfferSaleValue& picture : record.offer.valuePictures) {
      jobs_.push_back(std::make_unique<Job>());
      jobs_.back()->address = picture.picture;
    }
  }
  saleCount_ = jobs_.size();
  mainAddresses_ = mainPictureAddresses(record, context);
  for (const std::string& address : mainAddresses_) {
    jobs_.push_back(std::make_unique<Job>());
    jobs_.back()->address = address;
    jobs_.back()->kind = Kind::Main;
  }
  // One at a time means one after the other, each in its turn.
  const int atOnce = downloadsAtOnce;
  const std::size_t runners =
      atOnce <= 1 ? 0 : std::min<std::size_t>(jobs_.size(), static_cast<std::size_t>(atOnce));
  for (std::size_t r = 0; r < runners; ++r) {
    try {
      runners_.push_back(startOnSpareThread([this] { runJobs(); }));
    } catch (const std::system_error&) {
      break;  // no thread to be had: those left are fetched when their turn comes
    }
  }
}

EarlyPictures::~EarlyPictures() {
  // Jobs nobody took any more are not fetched; those under way end with the run's stop.
  next_ = jobs_.size();
  for (auto& runner : runners_) runner.wait();
}

void EarlyPictures::runJobs() {
  for (std::size_t i = next_++; i < jobs_.size(); i = next_++) {
    Job& job = *jobs_[i];
    try {
      job.body.set_value(job.kind == Kind::Main ? fetchMainPicture(job.address, context_)
                                                : fetchSalePropertyPicture(job.address, context_));
    } catch (...) {
      job.body.set_exception(std::current_exception());
    }
  }
}

std::string EarlyPictures::take(std::size_t job, const std::string& address, Kind kind) {
  // A picture not started here (another address, or no thread to be had) is fetched in its turn.
  if (runners_.empty() || job >= jobs_.size() || jobs_[job]->address != address ||
      jobs_[job]->kind != kind) {
    return kind == Kind::Main ? fetchMainPicture(address, context_)
                              : fetchSalePropertyPicture(address, context_);
  }
  return jobs_[job]->ready.get();
}

std::string EarlyPictures::salePropertyPicture(std::size_t i, const std::string& address) {
  return take(i, address, Kind::SaleProperty);
}

std::string EarlyPictures::mainPicture(std::size_t i, const std::string& address) {
  return take(saleCount_ + i, address, Kind::Main);
}

void downloadSalePropertyPictures(ItemRecord& record, const StageContext& context) {
  EarlyPictures* const early = context.earlyPictures;
  const std::vector<OfferSaleValue>& pictures = record.offer.valuePictures;
  const std::size_t count = pictures.size();
  const std::string worker = workerText(context);
  const std::string extension(packageKind(context.outputKind).pictureSuffix);
  std::vector<std::string> names(count);

  const auto prepare = [&](std::size_t i) { names[i] = pictureNameFor(record); };
  const auto download = [&](std::size_t i) {
    Download result;
    const std::string& address = pictures[i].picture;
    result.body = early ? early->salePropertyPicture(i, address)
                        : fetchSalePropertyPicture(address, context);
    return result;
  };
  const auto finish = [&](std::size_t i, Download& result) {
    context.log(" 线程：" + worker + "  正在下载 第：" + std::to_string(i + 1) + "/" +
                std::to_string(count) + "  张 销售属性图片数据... \r\n");
    // A file in the picture folder is a whole picture or absent, and the list names no file that
    // is absent: a value whose picture could not be had goes without one (the value itself stays
    // with its SKUs).
    if (noPicture(result.body)) {
      if (!context.cancel.stop_requested()) {
        context.log("  第：" + itemPosition(record, context) + "  个宝贝 销售属性图片下载失败：" +
                    pictures[i].picture + "\r\n");
      }
    } else {
      result.file = context.pictureFolder / pathFromUtf8(names[i] + extension);
      result.stored = storePicture(result.file, result.body, context);
      countStored(record, result);
    }
    if (result.stored) {
      PictureEntry picture;
      picture.address = pictures[i].picture;
      picture.role = PictureRole::SaleProperty;
      picture.fileName = names[i];
      picture.value = pictures[i].name;
      record.pictures.push_back(std::move(picture));
    }
  };
  downloadInOrder(count, prepare, download, finish, early ? 1 : downloadsAtOnce.load());

  context.log(" 线程：" + worker + "  下载完毕 第：" + itemPosition(record, context) +
              "  个宝贝   销售属性图片数据！\r\n");
}

void downloadMainPictures(ItemRecord& record, const StageContext& context) {
  EarlyPictures* const early = context.earlyPictures;
  const std::string position = itemPosition(record, context);
  context.log("  开始下载 第：" + position + "  个宝贝   宝贝主图数据！\r\n");
  const std::string extension(packageKind(context.outputKind).pictureSuffix);
  const std::vector<std::string> addresses =
      early ? early->mainAddresses() : mainPictureAddresses(record, context);
  const std::size_t count = addresses.size();
  std::vector<std::string> names(count);

  const auto prepare = [&](std::size_t i) { names[i] = pictureNameFor(record); };
  const auto download = [&](std::size_t i) {
    Download result;
    result.body = early ? early->mainPicture(i, addresses[i]) : fetchMainPicture(addresses[i], context);
    return result;
  };
  // The pictures stored so far; each takes the next position, so that the list names the stored
  // ones from 0 on without a gap and the first one stored is the item's main picture.
  int stored = 0;
  const auto finish = [&](std::size_t i, Download& result) {
    context.log("  正在下载 第：" + std::to_string(i + 1) + "  张 宝贝主图数据... \r\n");
    // A picture that could not be had leaves neither a file nor an entry; the item's outcome
    // names it. A picture abandoned by a stop is no failure: the item is not finished.
    if (noPicture(result.body)) {
      if (!context.cancel.stop_requested()) {
        PictureEntry missing;
        missing.address = addresses[i];
        missing.state = PictureState::Missing;
        record.pictures.push_back(std::move(missing));
        context.log("  第：" + position + "  个宝贝 主图下载失败：" + addresses[i] + "\r\n");
      }
      return;
    }
    result.file = context.pictureFolder / pathFromUtf8(names[i] + extension);
    result.stored = storePicture(result.file, result.body, context);
    countStored(record, result);
    if (result.stored) {
      PictureEntry picture;
      picture.address = addresses[i];
      picture.fileName = names[i];
      picture.position = stored++;
      record.pictures.push_back(std::move(picture));
    }
  };
  downloadInOrder(count, prepare, download, finish, early ? 1 : downloadsAtOnce.load());

  context.log("  下载完毕 第：" + position + "  个宝贝   宝贝主图数据！\r\n");
  // The page shows pictures and the row would carry none of them.
  if (count > 0 && stored == 0 && !context.cancel.stop_requested()) {
    const std::string why = "主图一张也没有存下（共 " + std::to_string(count) + " 张）";
    context.logItem(record.itemNumber, why);
    record.fail(why);
  }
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
