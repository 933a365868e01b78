// The stages one item goes through, in their order, from the detail page to the finished record
// that the row writer turns into a package row. Each stage reads and fills the record.
#pragma once

#include "package/item_record.h"
#include "acquire/stage_context.h"

namespace kestrune {

// Runs every stage for the record's item (itemNumber and offerId set). Stages run even when an
// earlier one found nothing; the item has failed when title is empty at the end. Returns false
// when the run was stopped before the last stage.
bool runItemStages(ItemRecord& record, const StageContext& context);

// The stages of one package kind, between the detail page and the description (the kinds'
// descriptions in acquire/package_kinds.cpp name them). False once the run has been stopped.
bool runTaobaoStages(ItemRecord& record, const StageContext& context);
bool runBusinessStages(ItemRecord& record, const StageContext& context);

}  // namespace kestrune
