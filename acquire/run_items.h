// The items of one run, copied from the list when the run starts: the workers take their items
// from this copy and the run reports item numbers and offer ids, so the list itself may change
// while the run goes on. Which rows leave the list at the end is decided by offer id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "items/item_list.h"

namespace kestrune {

struct RunItem {
  std::int32_t itemNumber = 0;  // 1-based, in the list's order when the run started
  std::string offerId;
  std::string name;     // the list's "名称", shown in the item's log lines
  std::string address;  // the list's address of the item's page
};

// Every row of the list, in order, as run items.
std::vector<RunItem> runItemsOf(const ItemList& list);

}  // namespace kestrune
