#include "acquire/stages/detail_page.h"

#include "acquire/stage_context.h"
#include "base/encoding.h"
#include "web/fetch.h"
#include "base/patterns.h"
#include "base/text.h"

namespace kestrune {

void readDetailPage(ItemRecord& record, const StageContext& context) {
  FetchResult page;
  if (context.proceed()) {
    FetchOptions options;
    options.url = "https://" + context.endpoints->sourceDetailHost + "/offer/" + record.offerId +
                  ".html?spm=0.0.0.0.G2RPwY&sk=consign";
    options.cancel = context.cancel;
    page = FetchTimed(options);
    record.pageText = GbkToUtf8(page.body);
    // A zero byte would end the package row early for a strict reader of either package.
    if (record.pageText.find('\0') != std::string::npos) std::erase(record.pageText, '\0');
  }
  context.log("线程：" + std::to_string(context.workerNumber) + "  开始获取 第：" +
              std::to_string(record.itemNumber) + "/" + std::to_string(context.totalItems) +
              " 个宝贝   基本信息！\r\n");
  record.title = titleFromPage(record.pageText);
  if (!record.title.empty()) return;
  if (record.pageText.empty() || !page.error.empty()) {
    // The transfer's own words: "HTTP 404", a deadline passed, a refused connection.
    record.failureReason = "没有取到宝贝页面";
    if (!page.error.empty()) record.failureReason += "（" + page.error + "）";
  } else {
    record.failureReason = "宝贝页面上没有标题（宝贝可能已下架）";
  }
}

std::string titleFromPage(std::string_view pageText) {
  return decodeTitleEntities(TextBetween(pageText, "。这是", "的详细页面。"));
}

void readSourceCategoryId(ItemRecord& record) {
  record.sourceCategoryId = TextBetween(record.pageText, "catid':'", "'");
}

void readAttributeText(ItemRecord& record) {
  record.attributeSourceText =
      ReplaceAll(TextBetween(record.pageText, "详细页面。", "。我们还为") + "，", ";", "；");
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
  record.province = TextBetween(record.pageText, "province=", ";");
  record.city = TextBetween(record.pageText, "city=", "\"");
}

}  // namespace kestrune
