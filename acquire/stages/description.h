// The item's long description: fetched from the address the detail page names, prepared for the
// package's description column, and, at the end of a run, its links removed or replaced as the
// user chose (over all of the run's descriptions at once: whether links are removed at all
// depends on whether any description has one).
#pragma once

#include "package/finished_records.h"
#include "package/item_record.h"
#include "acquire/stage_context.h"

namespace kestrune {

// Reads pageText. Fills description (plain text; the row writers escape it for their format).
void fetchDescription(ItemRecord& record, const StageContext& context);

// Reads and fills the description of every finished record: rewrites its links, once, after the
// workers have left and before the rows are made.
void handleDescriptionLinks(FinishedRecords& finished, const StageContext& context);

}  // namespace kestrune
