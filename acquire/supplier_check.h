// Whether the suppliers still sell what was copied: each copied item's detail page is read again
// (the page only, no pictures, paced as a run is) and compared with the snapshot taken when it
// was copied. The result says per item what changed; the front ends decide how to show it and
// what to do with the changed items.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "acquire/copy_history.h"
#include "acquire/stage_context.h"
#include "items/item_list.h"
#include "package/item_record.h"

namespace kestrune {

// The snapshot of an item whose record holds the page's own prices and stock (no price rule
// applied). The one place that knows how the record keeps them.
SupplierSnapshot snapshotOf(const ItemRecord& record);
// The snapshot of a detail page's offer as the price stages read it, whatever rule a run applies.
SupplierSnapshot snapshotOfOffer(const Offer& offer);

// What reading a supplier's page gave.
struct SupplierPage {
  enum class State { Read, Gone, Unreadable } state = State::Unreadable;
  SupplierSnapshot snapshot;  // when Read
  std::string reason;         // when Gone or Unreadable, in the user's words
};
// Reads the offer's detail page as a run does and takes its snapshot.
SupplierPage readSupplierPage(const std::string& offerId, const StageContext& context);

enum class CheckVerdict { Unchanged, Changed, Gone, Unreadable };

struct SkuChange {
  std::string key;
  std::string before;
  std::string now;
  bool operator==(const SkuChange&) const = default;
};

// One copied item against its page now.
struct ItemCheck {
  CopiedItem copied;
  CheckVerdict verdict = CheckVerdict::Unchanged;
  std::string reason;  // Gone or Unreadable: why
  // Changed: each difference (the item's price, its price ranges, its total stock, per SKU).
  std::string priceBefore, priceNow;            // both empty when the price stayed
  std::string rangesBefore, rangesNow;          // both empty when the ranges stayed
  std::string quantityBefore, quantityNow;      // both empty when the total stock stayed
  std::vector<SkuChange> skuPrices;
  std::vector<SkuChange> skuQuantities;
  std::vector<std::string> skusAdded;
  std::vector<std::string> skusGone;
  bool picturesChanged = false;

  bool priceChanged() const { return !priceBefore.empty() || !priceNow.empty() || !skuPrices.empty() ||
                                     !rangesBefore.empty() || !rangesNow.empty(); }
  bool stockChanged() const { return !quantityBefore.empty() || !quantityNow.empty() || !skuQuantities.empty(); }
};

// Compares a copy with its page now.
ItemCheck compareWithPage(const CopiedItem& copied, const SupplierPage& page);

// The changed items as list rows, to copy them again into a new package (and so take a new
// snapshot of each).
std::vector<ItemRow> rowsToCopyAgain(const std::vector<ItemCheck>& checks);

// Checks every copy, five pages at a time with the run's pacing, and reports each as it is done
// (from the checking threads). Returns the checks in the order of `copies`; a stopped check
// returns those finished.
std::vector<ItemCheck> checkSuppliers(const std::vector<CopiedItem>& copies, const std::filesystem::path& home,
                                      std::stop_token cancel,
                                      const std::function<void(const ItemCheck&, int done, int total)>& onChecked = {});

}  // namespace kestrune
