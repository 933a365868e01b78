/*
 * Rereads each copied item's detail page and compares it with the snapshot taken when the item was
 * copied. snapshotOf reduces a record to its price, price ranges, total stock, SKUs and main
 * pictures. readSupplierPage reads the page through readDetailPage and sorts the answer into Read,
 * Gone or Unreadable. compareWithPage records each difference and gives a verdict, and
 * rowsToCopyAgain turns the Changed checks into list rows. checkSuppliers runs workers that share
 * an atomic index and fill one result slot per copy.
 */
#include "acquire/supplier_check.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "acquire/generation_controller.h"
#include "acquire/stages/business_offer.h"
#include "acquire/stages/detail_page.h"
#include "acquire/stages/pictures.h"
#include "acquire/stages/prices.h"
#include "base/text.h"
#include "package/record_lists.h"
#include "package/taobao_package.h"
#include "web/endpoints.h"
#include "web/request_pacing.h"

namespace kestrune {

namespace {

// An address without its scheme and host: the marketplace serves one picture from several hosts
// of its picture network, and a change of host is no change of picture.
std::string pathOfAddress(const std::string& address) {
  // For "//h1/p/q.jpg" this gives "/p/q.jpg". Without "//", or without a '/' after the host, the
  // whole address is returned.
  std::size_t start = address.find("//");
  start = start == std::string::npos ? 0 : address.find('/', start + 2);
  return start == std::string::npos ? address : address.substr(start);
}

}  // namespace

SupplierSnapshot snapshotOf(const ItemRecord& record) {
  SupplierSnapshot snapshot;
  snapshot.price = record.price;
  snapshot.priceRanges = priceRangesText(record);
  snapshot.totalQuantity = record.quantity;
  // A SKU's key is its values in page order, each as the list columns write it.
  for (const Sku& sku : record.skus) {
    SkuSnapshot snapshotSku;
    snapshotSku.price = sku.price;
    snapshotSku.quantity = sku.quantity;
    for (const SaleValue& value : sku.values) {
      // Values are joined by ">", so a SKU with two values keys as "first>second".
      if (!snapshotSku.key.empty()) snapshotSku.key += ">";
      snapshotSku.key += listValueText(value.text);
    }
    snapshot.skus.push_back(std::move(snapshotSku));
  }
  snapshot.mainPictures = record.offer.mainPictures;
  return snapshot;
}

SupplierSnapshot snapshotOfOffer(const Offer& offer) {
  // The price stages without a price rule read the page's own figures into a record of its own.
  ItemRecord page;
  page.offer = offer;
  // The page record gets the offer and its price steps, the two things readQuantity and
  // readTaobaoPrices fill quantity and prices from.
  page.priceSteps = offer.priceSteps;
  readQuantity(page);
  readTaobaoPrices(page);
  return snapshotOf(page);
}

SupplierPage readSupplierPage(const std::string& offerId, const StageContext& context) {
  ItemRecord record;
  record.offerId = offerId;
  readDetailPage(record, context);
  SupplierPage page;
  // A non-empty title is what marks the page as read.
  if (!record.title.empty()) {
    page.state = SupplierPage::State::Read;
    page.snapshot = snapshotOfOffer(record.offer);
    return page;
  }
  // A missing offer answers 404 or 410; a taken-down one still answers, naming its offer but
  // showing none of its facts. Any other answer without facts (a block page, an error page) says
  // nothing about the offer.
  const std::string& reason = record.failureReason;
  const bool missing = reason.find("HTTP 404") != std::string::npos || reason.find("HTTP 410") != std::string::npos;
  // Taken down means the page answered with text and no HTTP status in the failure reason, and
  // that text still names the offer id.
  const bool takenDown = !record.pageText.empty() && reason.find("HTTP ") == std::string::npos &&
                         record.pageText.find(offerId) != std::string::npos;
  if (missing || takenDown) {
    page.state = SupplierPage::State::Gone;
    // missing guarantees "HTTP " is in the reason, and its first 8 characters are the status, e.g.
    // "HTTP 410".
    page.reason = missing ? "宝贝不存在（" + reason.substr(reason.find("HTTP ")).substr(0, 8) + "）" : "宝贝已下架";
  } else {
    page.state = SupplierPage::State::Unreadable;
    // With no page text at all, the read's own failure reason is passed on.
    page.reason = record.pageText.empty() ? reason : "页面上没有宝贝信息（可能是拦截页面）";
  }
  return page;
}

ItemCheck compareWithPage(const CopiedItem& copied, const SupplierPage& page) {
  ItemCheck check;
  check.copied = copied;
  // Gone and Unreadable carry only the reason, and every difference field stays empty.
  if (page.state != SupplierPage::State::Read) {
    check.verdict = page.state == SupplierPage::State::Gone ? CheckVerdict::Gone : CheckVerdict::Unreadable;
    check.reason = page.reason;
    return check;
  }
  const SupplierSnapshot& before = copied.snapshot;
  const SupplierSnapshot& now = page.snapshot;
  // With SKUs the item's price is one SKU's; each SKU's own change says more.
  if (before.skus.empty() && now.skus.empty() && before.price != now.price) {
    check.priceBefore = before.price;
    check.priceNow = now.price;
  }
  if (before.priceRanges != now.priceRanges) {
    check.rangesBefore = before.priceRanges;
    check.rangesNow = now.priceRanges;
  }
  if (before.totalQuantity != now.totalQuantity) {
    check.quantityBefore = before.totalQuantity;
    check.quantityNow = now.totalQuantity;
  }
  std::map<std::string, const SkuSnapshot*> nowByKey;
  // emplace keeps the first SKU of a repeated key.
  for (const SkuSnapshot& sku : now.skus) nowByKey.emplace(sku.key, &sku);
  for (const SkuSnapshot& sku : before.skus) {
    const auto found = nowByKey.find(sku.key);
    if (found == nowByKey.end()) {
      check.skusGone.push_back(sku.key);
      continue;
    }
    if (found->second->price != sku.price) check.skuPrices.push_back({sku.key, sku.price, found->second->price});
    if (found->second->quantity != sku.quantity) {
      check.skuQuantities.push_back({sku.key, sku.quantity, found->second->quantity});
    }
    // Matched SKUs are erased, so the keys left afterwards are the SKUs that are new on the page.
    nowByKey.erase(found);
  }
  for (const SkuSnapshot& sku : now.skus) {
    if (nowByKey.contains(sku.key)) check.skusAdded.push_back(sku.key);
  }
  // The pictures must match in count and order; only the host part of each address may differ.
  check.picturesChanged = !std::ranges::equal(before.mainPictures, now.mainPictures, {}, pathOfAddress, pathOfAddress);
  const bool changed = check.priceChanged() || check.stockChanged() || !check.skusAdded.empty() ||
                       !check.skusGone.empty() || check.picturesChanged;
  check.verdict = changed ? CheckVerdict::Changed : CheckVerdict::Unchanged;
  return check;
}

std::vector<ItemRow> rowsToCopyAgain(const std::vector<ItemCheck>& checks) {
  std::vector<ItemRow> rows;
  for (const ItemCheck& check : checks) {
    if (check.verdict != CheckVerdict::Changed) continue;
    // The copy's title, an empty second field, its address and its offer id.
    rows.push_back({check.copied.title, "", check.copied.address, check.copied.offerId});
  }
  return rows;
}

std::vector<ItemCheck> checkSuppliers(const std::vector<CopiedItem>& copies, const std::filesystem::path& home,
                                      std::stop_token cancel,
                                      const std::function<void(const ItemCheck&, int, int)>& onChecked) {
  const Endpoints endpoints = loadEndpoints(home);
  // The page hosts take no more at once from a check than from a run.
  pacing::startRun({endpoints.sourceDetailHost, endpoints.mallDetailHost}, GenerationController::WorkerCount,
                   endpoints.sourceSecurityHost, [](const pacing::PacingEvent&) {});
  // One slot per copy keeps the results in the order of copies. Slots a stopped check never
  // reached stay empty.
  std::vector<std::optional<ItemCheck>> checks(copies.size());
  std::atomic<std::size_t> next{0};
  std::atomic<int> done{0};
  std::mutex reportLock;
  const auto work = [&](int workerNumber) {
    StageContext context;
    context.workerNumber = workerNumber;
    context.totalItems = static_cast<int>(copies.size());
    context.endpoints = &endpoints;
    context.home = home;
    context.cancel = cancel;
    // The atomic next++ gives each worker an index no other worker takes. Stop is checked before
    // claiming an index.
    for (std::size_t i; (i = next++) < copies.size() && !cancel.stop_requested();) {
      const SupplierPage page = readSupplierPage(copies[i].offerId, context);
      // A page read after a stop is not compared or reported.
      if (cancel.stop_requested()) break;
      checks[i] = compareWithPage(copies[i], page);
      const int count = ++done;
      if (onChecked) {
        // reportLock serialises the onChecked calls from the workers.
        std::lock_guard lock(reportLock);
        onChecked(*checks[i], count, static_cast<int>(copies.size()));
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    const int count = std::min<int>(GenerationController::WorkerCount, static_cast<int>(copies.size()));
    // Worker numbers run from 1. With no copies, no thread starts.
    for (int worker = 1; worker <= count; ++worker) workers.emplace_back(work, worker);
  }
  std::vector<ItemCheck> result;
  for (std::optional<ItemCheck>& check : checks) {
    if (check) result.push_back(std::move(*check));
  }
  return result;
}

}  // namespace kestrune
