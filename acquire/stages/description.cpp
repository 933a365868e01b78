#include "acquire/stages/description.h"

#include <functional>
#include <utility>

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

// Applies `edit` to the text of every field of the package rows (a quoted field's text as it
// stands, its quotes still doubled), so that no rewrite ever reaches across a field or a row and
// shifts the columns. The fields' spans follow their edited texts.
void editEachField(GenerationRun& run,
                   const std::function<std::string(std::string_view)>& edit) {
  for (std::size_t row = 0; row < run.packageRows.size(); ++row) {
    const std::string unpacked = run.packageRows.row(row);
    const std::string_view rowText = unpacked;
    std::string result;
    result.reserve(rowText.size());
    std::vector<FieldSpan> fields;
    std::size_t at = 0;
    for (const FieldSpan& field : run.packageRows.fields(row)) {
      result += rowText.substr(at, field.offset - at);
      const std::size_t start = result.size();
      result += edit(rowText.substr(field.offset, field.length));
      at = field.offset + field.length;
      fields.push_back({start, result.size() - start});
    }
    result += rowText.substr(at);
    run.packageRows.replace(row, result, std::move(fields));
  }
}

}  // namespace

void fetchDescription(ItemRecord& record, const StageContext& context) {
  const std::string worker = std::to_string(context.workerNumber);
  const std::string position =
      std::to_string(record.itemNumber) + "/" + std::to_string(context.totalItems);
  context.log("线程：" + worker + "  开始获取 第：" + position + "  个宝贝   描述信息！\r\n");

  const std::string address = TextBetween(record.pageText, "data-tfs-url=#引号", "\"");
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

void handleDescriptionLinks(GenerationRun& run, const StageContext& context) {
  const Settings settings = context.settings->current();
  if (settings.linkMode == LinkMode::KeepLinks) return;
  // Every worker has left its loop, so the rows no longer change.
  bool anyLink = false;
  for (std::size_t row = 0; row < run.packageRows.size() && !anyLink; ++row) {
    anyLink = run.packageRows.row(row).find("href") != std::string::npos;
  }
  if (!anyLink) return;
  context.log("  根据设置，正在进行描述超链接处理……\r\n");
  if (settings.linkMode == LinkMode::RemoveLinks) {
    editEachField(run, [](std::string_view field) {
      if (field.find('<') == std::string_view::npos) return std::string(field);
      return ReplaceAllMatches(PatternFamily::Listing, "<a(.+?)>|</a>", field, "");
    });
  } else {
    // The user's link goes in as typed; its quotes are doubled like every quote of the field.
    const std::string target = "href=\"\"" + ReplaceAll(settings.replacementLink, "\"", "\"\"") + "\"\"";
    editEachField(run, [&](std::string_view field) {
      if (FindText(field, "href", 0, true) == std::string_view::npos) return std::string(field);
      return ReplaceAllMatches(PatternFamily::Listing, R"re(href=""([\s\S]*?)"")re", field, target);
    });
  }
  context.log("  描述超链接处理完毕\r\n");
}

}  // namespace kestrune
