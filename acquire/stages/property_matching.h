// Matching an item's attributes and sale values onto the property and value ids of its target
// category's catalogue (Taobao Assistant output).
#pragma once

#include "package/item_record.h"
#include "acquire/stage_context.h"

namespace kestrune {

// Reads attributeText, propertyCatalogue, skus and the sale-property pictures. Fills cateProps,
// inputPids, inputValues, propAlias, inputCustomCpv and brandValue; gives each SKU value and
// sale-property picture the ids found for its value, and marks the SKUs the package cannot sell
// as the page does left out (counted in skusLeftOut). The mapping lines and the standard-value option are read
// from the settings for each attribute, so a change during a run applies to later attributes.
void matchProperties(ItemRecord& record, const StageContext& context);

}  // namespace kestrune
