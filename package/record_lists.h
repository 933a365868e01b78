// The list columns of a package row, written from the record's typed SKUs and pictures: the only
// place that knows how the import tools want them spelt. Stages fill the typed values; these
// texts exist only in rows.
#pragma once

#include <string>

#include "package/item_record.h"

namespace kestrune {

// The skuProps column: one entry per SKU the package sells, in the reverse of page order, each
// price ":" quantity "::" and then its sale values, each closed by ';' and the last value first.
// A value stands as its ids once property matching gave it some, else as the page's word.
std::string skuPropsText(const ItemRecord& record);

// The picture columns (picture, imageList): the stored main pictures from the last to the first,
// each "name:1:position:|;", then the stored sale-property pictures in page order, each
// "name:2:0:" and the value's ids (or its word while it has none) and "|;".
std::string pictureListText(const ItemRecord& record);

// The Business Assistant's productFeatureList: the offer's attributes as one object, each member
// "featureId":"value" (an empty entry as nothing between its commas), closed by the price steps
// (4341), the unit (1459) and the single price (8021).
std::string offerAttributesText(const ItemRecord& record);

// The priceRanges column: the price steps, each quantity ":" price, parted by "`".
std::string priceRangesText(const ItemRecord& record);

// The isSkuTradeSupported column: "0" for a list of steps, "1" for one minimum-quantity price.
std::string priceRangeFormText(const ItemRecord& record);

}  // namespace kestrune
