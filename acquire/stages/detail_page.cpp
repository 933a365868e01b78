#include "acquire/stages/detail_page.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "acquire/detail_browser.h"
#include "acquire/pages/offer_page.h"
#include "acquire/stage_context.h"
#include "base/atomic_file.h"
#include "base/encoding.h"
#include "base/patterns.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "web/fetch.h"
#include "web/request_pacing.h"

namespace kestrune {

namespace {

bool holdsAny(std::string_view page, std::initializer_list<std::string_view> markers) {
  return std::ranges::any_of(markers, [&](std::string_view marker) { return page.find(marker) != std::string_view::npos; });
}

// Why the item failed, for a page that gave no title.
std::string unreadPageReason(ItemRecord& record, const StageContext& context, std::string_view bytes) {
  switch (unreadPageKind(record.pageText)) {
    case UnreadPage::TakenDown: return "宝贝页面上没有标题（宝贝可能已下架）";
    case UnreadPage::SecurityCheck:
      // As a server that says it is overwhelmed: every request pauses, then goes on slowly.
      pacing::blockPageMet(context.endpoints ? context.endpoints->sourceDetailHost : "security check");
      return "被安全验证拦截（在浏览器里打开宝贝页面、通过验证后再生成）";
    case UnreadPage::SignInWall: return "需要登录（点“登录”，或运行 kestrune-cli login，登录后再生成）";
    case UnreadPage::UnknownLayout: break;
  }
  const auto kept = keepUnreadPage(context.home, record.offerId, bytes);
  if (kept) {
    context.logItem(record.itemNumber, "页面格式无法识别，页面已存为 " + pathText(*kept));
  } else {
    context.logItem(record.itemNumber, "页面格式无法识别，页面没能存下：" + kept.error());
  }
  return "页面格式无法识别";
}

// The security check comes as an ordinary answer in place of the item.
bool isSecurityCheck(std::string_view page) {
  return holdsAny(page, {"/_____tmd_____/punish", "<punish-component", "nc_1_wrapper", "nocaptcha", "baxia-dialog",
                         "验证码拦截"}) ||
         (page.find("window._config_") != std::string_view::npos &&
          page.find("\"action\":\"captcha\"") != std::string_view::npos);
}

bool isSignInWall(std::string_view page) {
  return holdsAny(page, {"login.1688.com/member/signin.htm", "login.taobao.com"});
}

}  // namespace

UnreadPage unreadPageKind(std::string_view page) {
  if (isSecurityCheck(page)) return UnreadPage::SecurityCheck;
  // A page of a layout read here whose reader found no title holds no item; one whose data
  // object could not be read is a form of that layout no reader knows.
  if (readOfferPage(page)) return UnreadPage::TakenDown;
  if (isSignInWall(page)) return UnreadPage::SignInWall;
  return UnreadPage::UnknownLayout;
}

std::expected<std::filesystem::path, std::string> keepUnreadPage(const std::filesystem::path& home,
                                                                  std::string_view offerId,
                                                                  std::string_view bytes) {
  const std::filesystem::path folder = home / "unread-pages";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(pathText(folder) + "：" + error.message());
  // The list's id names the file; anything but digits in it gives no file name of its own.
  const std::string name = !offerId.empty() && allDigits(offerId) ? std::string(offerId) : "offer";
  const std::filesystem::path file = folder / pathFromUtf8(name + ".html");
  const auto written = writeFileAtomically(file, bytes.substr(0, LargestUnreadPageKept));
  if (!written) return std::unexpected(written.error());

  // The newest stay; what is not a kept page is not touched.
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> pages;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".html" || !entry.is_regular_file(error)) continue;
    pages.emplace_back(entry.last_write_time(error), entry.path());
  }
  if (pages.size() > MostUnreadPagesKept) {
    std::ranges::sort(pages, [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = MostUnreadPagesKept; i < pages.size(); ++i) {
      if (pages[i].second != file) std::filesystem::remove(pages[i].second, error);
    }
  }
  return file;
}

namespace {

// The page as UTF-8 text: the newer layouts are served as UTF-8 and say so, the classic one as GBK.
std::string pageTextOf(const FetchResult& page) {
  const auto saysUtf8 = [](std::string_view text) {
    return FindText(text, "charset=utf-8", 0, true) != std::string::npos ||
           FindText(text, "charset=\"utf-8\"", 0, true) != std::string::npos;
  };
  const std::string_view head = std::string_view(page.body).substr(0, 4096);
  std::string text = saysUtf8(page.headers) || saysUtf8(head) ? ValidUtf8(page.body) : GbkToUtf8(page.body);
  // A zero byte would end the package row early for a strict reader of either package.
  if (text.find('\0') != std::string::npos) std::erase(text, '\0');
  return text;
}

// Whether the page is one the marketplace serves in place of the item to a plain request. By
// markers alone: the page is read into its offer once, after.
bool turnedAway(std::string_view page) {
  return isSecurityCheck(page) || (!pageLayoutOf(page) && isSignInWall(page));
}

}  // namespace

void readDetailPage(ItemRecord& record, const StageContext& context) {
  FetchResult page;
  if (context.proceed()) {
    const std::string address = "https://" + context.endpoints->sourceDetailHost + "/offer/" + record.offerId +
                                ".html?spm=0.0.0.0.G2RPwY&sk=consign";
    const DetailPagesThroughBrowser mode =
        context.detailBrowser == nullptr ? DetailPagesThroughBrowser::Never : context.endpoints->detailPages;
    // The browser carries the sign-in and passes for a person: where the plain request is turned
    // away (or always, when so set), the page is read through it; when it gives no page, the
    // plain answer stands.
    const auto readThroughBrowser = [&] {
      std::string shown = context.proceed() ? context.detailBrowser->read(address) : std::string();
      if (shown.empty()) return false;
      if (shown.find('\0') != std::string::npos) std::erase(shown, '\0');
      record.pageText = std::move(shown);
      page = FetchResult{};
      page.body = record.pageText;
      return true;
    };
    if (mode != DetailPagesThroughBrowser::Always || !readThroughBrowser()) {
      FetchOptions options;
      options.url = address;
      options.cancel = context.cancel;
      page = FetchTimed(options);
      record.pageText = pageTextOf(page);
      if (mode == DetailPagesThroughBrowser::Auto && turnedAway(record.pageText)) readThroughBrowser();
    }
  }
  context.log("线程：" + std::to_string(context.workerNumber) + "  开始获取 第：" +
              std::to_string(record.itemNumber) + "/" + std::to_string(context.totalItems) +
              " 个宝贝   基本信息！\r\n");
  if (std::optional<Offer> offer = readOfferPage(record.pageText)) record.offer = std::move(*offer);
  record.title = record.offer.title;
  if (!record.title.empty()) return;
  if (record.pageText.empty() || !page.error.empty()) {
    // The transfer's own words: "HTTP 404", a deadline passed, a refused connection.
    record.failureReason = "没有取到宝贝页面";
    if (!page.error.empty()) record.failureReason += "（" + page.error + "）";
  } else {
    record.failureReason = unreadPageReason(record, context, page.body);
  }
}

void readSourceCategoryId(ItemRecord& record) { record.sourceCategoryId = record.offer.sourceCategoryId; }

void readAttributeText(ItemRecord& record) {
  record.attributeSourceText = ReplaceAll(attributeSummaryOf(record.offer) + "，", ";", "；");
  std::string pairs;
  const PatternMatches matches =
      FindAll(PatternFamily::Page, R"re((.*?):(.*?)，)re", record.attributeSourceText);
  for (std::size_t match = 0; match < matches.count(); ++match) {
    const std::string name = matches.group(match, 1);
    for (const std::string& value : SplitText(matches.group(match, 2), ",")) {
      pairs += name + ":" + value + ";";
    }
  }
  record.attributeText = ReplaceAll(pairs, "&amp；", "&");
}

void readLocation(ItemRecord& record) {
  record.province = record.offer.province;
  record.city = record.offer.city;
}

}  // namespace kestrune
