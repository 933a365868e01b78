// The import checks on each row a run makes, before the row joins the package: a title the
// marketplace would cut is cut when the settings say so, every finding is one log line of the
// item, and a row the import would refuse makes the item fail, so that it stays in the list and
// is not counted as copied. The checks themselves are package/import_checks.h.
#pragma once

#include <vector>

#include "acquire/stage_context.h"
#include "package/import_checks.h"
#include "package/item_record.h"

namespace kestrune {

// The findings on the row `record` makes; none for an item that has failed already.
std::vector<ImportFinding> checkRowForImport(ItemRecord& record, const StageContext& context);

}  // namespace kestrune
