// The target marketplace's side of an item (Taobao Assistant output): the target category found
// by a keyword search, and that category's property catalogue through the cache in the options
// folder, where three remote sources fill it in turn (the target marketplace's property listing,
// the vendor's archive service, the outside mirror). Matching attributes against the catalogue
// is left to property matching.
#pragma once

#include <string>
#include <string_view>

#include "acquire/stage_context.h"
#include "base/civil_date.h"
#include "package/item_record.h"

namespace kestrune {

// Reads title and sourceCategoryId. Fills sourceCategoryName and targetCategoryId.
void findTargetCategory(ItemRecord& record, const StageContext& context);

// Reads targetCategoryId. Fills propertyCatalogue (UTF-8 text of the catalogue, "鞋码" read as "尺码"); empty when no
// source had one. A targetCategoryId that is not all digits gets no cache file and no request.
void loadPropertyCatalogue(ItemRecord& record, const StageContext& context);

// The source marketplace's category table built into the program: GBK lines of a decimal id,
// "," and a name, separated by CR LF, none after the last.
std::string_view categoryTableText();

// The name (UTF-8) of the first line after the table's first whose id is `id`. The first line
// is never found and the last line gives an empty name, as the table has always been read.
std::string categoryNameIn(std::string_view gbkTable, std::string_view id);

// The category search keyword: the title with every '"' doubled (the form the title has always
// had in the search) followed by the category name, every "%" removed, every GBK byte
// percent-encoded (letters and digits too).
std::string categoryKeyword(std::string_view title, std::string_view categoryName);

// The week number of a date: the smallest whole number not below (D + W) / 7, with D the days
// since 1 January and W the weekday of 1 January (Sunday 0). A Sunday 1 January is week 0.
int archiveWeekNumber(CivilDate date);

// The vendor archive's "un" parameter: the GBK bytes of cid + ".txt.zip" under RC4 with the
// decimal week number as key, written as upper-case hexadecimal.
std::string archiveParameter(std::string_view cid, int weekNumber);

}  // namespace kestrune
