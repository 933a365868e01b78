// The first stage of every item: download its detail page from the source marketplace and read
// the facts later stages need (title, source category, attribute pairs, seller location).
// The Business Assistant form requests live elsewhere.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "package/item_record.h"

namespace kestrune {

struct StageContext;

// Fetches the item's detail page into pageText (as UTF-8, from GBK or UTF-8 as the page says),
// reads it into the record's offer by the reader of its layout, and takes the title; logs the
// "开始获取" line. A failed request leaves pageText and title empty. A page without a title fails
// the item with what it was: taken down, a security check (which also slows the run down), a
// sign-in wall, or a layout no reader knows (kept in the home, the log names the file).
void readDetailPage(ItemRecord& record, const StageContext& context);

// What a page that gave no title is: a page of a layout read here that holds no item (taken
// down), the marketplace's security check or sign-in wall (both served in place of the item), or
// a page no reader here knows (a newer layout, a known one whose data could not be read).
enum class UnreadPage { TakenDown, SecurityCheck, SignInWall, UnknownLayout };
UnreadPage unreadPageKind(std::string_view pageText);

// Unreadable pages kept in the home, so that a change of layout costs one report: the newest
// of them, each cut to a size.
inline constexpr std::size_t MostUnreadPagesKept = 20;
inline constexpr std::size_t LargestUnreadPageKept = 2 << 20;  // bytes
// Keeps the page's bytes as unread-pages/<offer id>.html in the home, dropping the oldest beyond
// MostUnreadPagesKept; the file kept, or why it could not be.
std::expected<std::filesystem::path, std::string> keepUnreadPage(const std::filesystem::path& home,
                                                                  std::string_view offerId,
                                                                  std::string_view bytes);

// Taobao Assistant output, each from the record's offer: sourceCategoryId; attributeSourceText
// and attributeText; province and city.
void readSourceCategoryId(ItemRecord& record);
void readAttributeText(ItemRecord& record);
void readLocation(ItemRecord& record);

}  // namespace kestrune
