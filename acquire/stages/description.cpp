#include "acquire/stages/description.h"

#include <functional>

#include "acquire/stages/pictures.h"
#include "base/encoding.h"
#include "base/patterns.h"
#include "base/text.h"
#include "web/fetch.h"

namespace kestrune {

namespace {

// The description resource as text: its bytes up to the first zero byte, read as GBK.
std::string fetchResourceText(const std::string& address, const StageContext& context) {
  if (address.empty() || !context.proceed()) return {};
  FetchOptions options;
  options.url = address;
  options.cancel = context.cancel;
  const std::string body = FetchDirect(options).body;
  return GbkToUtf8(std::string_view(body).substr(0, body.find('\0')));
}

// Applies `edit` to every finished description; a record whose description it leaves as it was
// is not packed again.
void editEachDescription(FinishedRecords& finished,
                         const std::function<std::optional<std::string>(const std::string&)>& edit) {
  for (std::size_t index = 0; index < finished.size(); ++index) {
    ItemRecord record = finished.record(index);
    std::optional<std::string> edited = edit(record.description);
    if (!edited) continue;
    record.description = std::move(*edited);
    finished.replace(index, record);
  }
}

}  // namespace

void fetchDescription(ItemRecord& record, const StageContext& context) {
  const std::string worker = std::to_string(context.workerNumber);
  const std::string position =
      std::to_string(record.itemNumber) + "/" + std::to_string(context.totalItems);
  context.log("线程：" + worker + "  开始获取 第：" + position + "  个宝贝   描述信息！\r\n");

  const std::string& address = record.offer.descriptionAddress;
  std::string text = fetchResourceText(address, context);
  // The first form holds the markup as a script string: its escapes lose their backslash.
  record.description = ReplaceAll(
      TextBetween(text, "var offer_details={#引号content#引号:#引号", "#引号};"), "\\", "");
  if (record.description.empty()) {
    text = fetchResourceText(address, context);
    record.description =
        ReplaceAll(TextBetween(text, "var desc='", "';"), "=\"//", "=\"http://");
  }
  // A zero byte would end the package row early for a strict reader.
  std::erase(record.description, '\0');

  context.log("线程：" + worker + "  成功获取 第：" + position + "  个宝贝   描述信息！\r\n");
  if (context.settings->current().downloadDescriptionPictures) {
    localizeDescriptionPictures(record, context);
  }
}

void handleDescriptionLinks(FinishedRecords& finished, const StageContext& context) {
  const Settings settings = context.settings->current();
  if (settings.linkMode == LinkMode::KeepLinks) return;
  // Every worker has left its loop, so the records no longer change. Tags that merely begin
  // with "a" are removed only in a run where some description links somewhere.
  bool anyLink = false;
  for (std::size_t index = 0; index < finished.size() && !anyLink; ++index) {
    anyLink = finished.record(index).description.find("href") != std::string::npos;
  }
  if (!anyLink) return;
  context.log("  根据设置，正在进行描述超链接处理……\r\n");
  if (settings.linkMode == LinkMode::RemoveLinks) {
    editEachDescription(finished, [](const std::string& description) -> std::optional<std::string> {
      if (description.find('<') == std::string::npos) return std::nullopt;
      return ReplaceAllMatches(PatternFamily::Listing, "<a(.+?)>|</a>", description, "");
    });
  } else {
    // The user's link goes in as typed.
    const std::string target = "href=\"" + settings.replacementLink + "\"";
    editEachDescription(finished, [&](const std::string& description) -> std::optional<std::string> {
      if (FindText(description, "href", 0, true) == std::string::npos) return std::nullopt;
      return ReplaceAllMatches(PatternFamily::Listing, R"re(href="([\s\S]*?)")re", description, target);
    });
  }
  context.log("  描述超链接处理完毕\r\n");
}

}  // namespace kestrune
