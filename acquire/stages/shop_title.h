// The package's title: the page's title with the shop's title rules applied, as the last step of
// an item, after every picture has been named from the page's title (so that a rule change never
// renames files). The list keeps the page's name; the row writers take the result.
#pragma once

#include "acquire/stage_context.h"
#include "package/item_record.h"

namespace kestrune {

// Reads title and the settings' title rules; replaces `title` by the ruled title. Rules that leave nothing, or make the title too long for
// the shop, keep the page's title, and the item's log line says so.
void applyShopTitle(ItemRecord& record, const StageContext& context);

}  // namespace kestrune
