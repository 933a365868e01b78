// The item's pictures: downloaded into the run's picture folder under the names the shop tool
// reads, and listed in pictureList; the description's pictures stored beside them in a folder
// per item title, with the description pointing at the stored files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "package/item_record.h"
#include "acquire/stage_context.h"

namespace kestrune {

// The pictures of sale values (Taobao Assistant output): one entry each at the end of
// pictureList, in page order.
void downloadSalePropertyPictures(ItemRecord& record, const StageContext& context);

// The item's main pictures (at most 5 for a Taobao Assistant package, 3 for a Business Assistant
// one): one entry each in front of pictureList, so the list holds them from the last to the first.
void downloadMainPictures(ItemRecord& record, const StageContext& context);

// Stores the pictures that description names (<img> tags, then background attributes) in the
// item's description-picture folder and points the description at the stored files; the address
// of a picture that cannot be had is removed.
void localizeDescriptionPictures(ItemRecord& record, const StageContext& context);

// The main or sale-property picture name: MD5 of the GBK bytes of the millisecond time, the title
// and the offer id. Each name of a record takes a later millisecond than the one before.
std::string pictureNameFor(ItemRecord& record);

// The title without the characters that file systems refuse in a folder name (and without
// control characters), cut on a character boundary to a length every file system accepts.
std::string cleanedTitle(std::string_view title);

// A local file as the link the description holds: "file://" and the absolute path on POSIX,
// "file:///" and the drive path on Windows.
std::string fileLinkOf(const std::filesystem::path& file);

// How many of one item's picture downloads may be under way at once (default 4); 1 downloads
// them one after the other. Names, pictureList, files and the description come out the same
// either way. For comparing the two in benchmarks.
void setPictureDownloadsAtOnce(int count);

}  // namespace kestrune
