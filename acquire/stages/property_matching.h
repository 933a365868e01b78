// Matching an item's attributes and sale values onto the property and value ids of its target
// category's catalogue (Taobao Assistant output).
#pragma once

#include "package/item_record.h"
#include "acquire/stage_context.h"

namespace kestrune {

// Fills cateProps, inputPids, inputValues, propAlias and inputCustomCpv, and rewrites the values
// in skuProps and pictureList as ids. The mapping lines and the standard-value option are read
// from the settings for each attribute, so a change during a run applies to later attributes.
void matchProperties(ItemRecord& record, const StageContext& context);

}  // namespace kestrune
