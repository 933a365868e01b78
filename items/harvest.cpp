/*
 * Checks page ranges and reads listing pages into the item list. PageRangeMessage returns an empty
 * text for an acceptable range, and FixedPageRange uses it to accept or refuse its stored range.
 * Harvest claims pages by advancing the shared HarvestState, fetches each page through the
 * renderer, and appends rows whose offer the list does not already hold. It logs each page and
 * reports progress, and services.stop is checked between pages and between rows.
 */
#include "items/harvest.h"

#include <algorithm>

#include "base/encoding.h"
#include "base/text.h"

namespace kestrune {
namespace {

void pumpEvents(const IntakeServices& services) {
  if (services.processEvents) services.processEvents();
}

}  // namespace

// The text is trimmed first, so surrounding blanks do not hide the number.
int PageNumberOf(std::string_view text) { return LeadingNumber(Trim(text)); }

// An empty result means the range is accepted. A start equal to the total is refused, so with 10
// pages the range from 10 to 10 fails the first test.
std::string PageRangeMessage(int totalPages, int from, int to) {
  if (to > totalPages || from >= totalPages || from <= 0 || to <= 0) {
    return "起始页或结束页输入有误！请修改！";
  }
  if (to - from > PagesWithoutAsking || to < from) {
    return "超始页大于结束页或间隔大于35页！请修改！";
  }
  return {};
}

std::optional<PageRange> FixedPageRange::choosePageRange(int totalPages) {
  // No stored range, or one that fails the check against this total, gives no range.
  if (!range_ || !PageRangeMessage(totalPages, range_->from, range_->to).empty()) {
    return std::nullopt;
  }
  return range_;
}

// The page is claimed by pre-incrementing state.pagesDone before it is fetched; worker is used
// only in the log lines. The return value is the number of rows this call appended, not the list's
// total.
int Harvest(int worker, bool shopMode, HarvestState& state, const IntakeServices& services) {
  const std::string thread = "  线程：" + std::to_string(worker);
  int appended = 0;
  auto tellProgress = [&](int page) {
    if (services.progress) services.progress({page, state.lastPage, appended});
  };
  while (state.pagesDone < state.lastPage && !services.stop.stop_requested()) {
    const int page = ++state.pagesDone;
    tellProgress(page);
    std::string bytes = services.renderer.fetchRendered(ListingPageAddress(state, shopMode, page));
    // NUL bytes are turned into blanks before the GBK-to-UTF-8 conversion and parsing.
    std::replace(bytes.begin(), bytes.end(), '\0', ' ');
    const std::string text = GbkToUtf8(bytes);
    pumpEvents(services);
    // Follows the fetch, so whatever the renderer logged for this page stands before it.
    appendLogLine(services.log, thread + "  正在读取宝贝列表 第：  " + std::to_string(page) + " /" +
                                    std::to_string(state.lastPage) + " 页\r\n");

    ListingPageItems items = ReadListingPage(text);
    if (items.rowsIgnored) {
      appendLogLine(services.log, thread + "  第 " + std::to_string(page) + " 页宝贝超过 " +
                                      std::to_string(MaxListingPageRows) + " 个，其余的已忽略\r\n");
    }
    int listedBefore = 0;
    for (ItemRow& row : items.rows) {
      if (services.stop.stop_requested()) break;
      // One item, one row: an item listed before (by an earlier add or an earlier page) is
      // passed over, as an item page added twice is refused.
      if (services.list.holdsOffer(row.id)) {
        ++listedBefore;
        continue;
      }
      services.list.appendRow(std::move(row.name), std::move(row.price), std::move(row.address),
                              std::move(row.id));
      ++appended;
      pumpEvents(services);
    }

    if (listedBefore > 0) {
      appendLogLine(services.log, thread + "  第 " + std::to_string(page) + " 页有 " + std::to_string(listedBefore) +
                                      " 个宝贝已在列表中，没有重复添加\r\n");
    }
    appendLogLine(services.log, thread + "  读取成功，成功提取了：  " +
                                    std::to_string(services.list.rowCount()) + "  个宝贝\r\n");
    if (services.refreshCountLabel) services.refreshCountLabel();
    tellProgress(page);
    // Only the call that takes the last page writes the completion line, with the list's total at
    // that moment.
    if (state.pagesDone == state.lastPage) {
      appendLogLine(services.log, "  宝贝下载完成 【共提取了：  " +
                                      std::to_string(services.list.rowCount()) + "  个宝贝】\r\n",
                    LogLineKind::Outcome);
    }
    pumpEvents(services);
  }
  return appended;
}

}  // namespace kestrune
