/*
 * Copies the list's rows into run items numbered from 1 in list order.
 */
#include "acquire/run_items.h"

namespace kestrune {

std::vector<RunItem> runItemsOf(const ItemList& list) {
  std::vector<RunItem> items;
  for (const ItemRow& row : list.rows()) {
    items.push_back({static_cast<std::int32_t>(items.size() + 1), row.id, row.name, row.address});
  }
  return items;
}

}  // namespace kestrune
