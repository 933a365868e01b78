// Writing a whole file so that a failure never leaves it half written and nothing planted in the
// folder can redirect the write: the bytes go to a new file of an unguessable name beside the
// target, reach the disk, and only then take the target's place in one rename. Packages, list
// files, settings and the cookie store are all written this way.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/platform_files.h"

namespace kestrune {

// Makes `bytes` the whole content of `target`. A link standing at `target` is replaced by the
// file, never written through; an older file there stays untouched until the new one is complete.
// On failure nothing is left behind, and the error is the system's word for why (callers name the
// file in their own message).
//
// Durability::Cached skips handing the bytes to the disk before the rename: for the thousands of
// picture files of a run, where waiting for the disk each time would cost more than the whole
// download; after a power cut the run journal finds the pictures that did not survive by their
// sizes, and their items are fetched again.
std::expected<void, std::string> writeFileAtomically(const std::filesystem::path& target,
                                                     std::string_view bytes,
                                                     FileAccess access = FileAccess::Default,
                                                     Durability durability = Durability::ToDisk);

// The same for a writer that only takes a file name (a library that opens the file itself): it
// is handed a new, empty file of an unguessable name beside `target` to fill, which then takes
// the target's place; on failure the file is removed.
using NamedFileWriter = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;
std::expected<void, std::string> writeFileAtomically(const std::filesystem::path& target,
                                                     const NamedFileWriter& write);

// The same for content made piece by piece (a package of a thousand rows), so that the whole
// file never has to be held in memory at once: `produce` hands each piece, in order, to the
// appender it is given, and stops at the first error the appender returns.
using FilePieceAppender = std::function<std::expected<void, std::string>(std::string_view)>;
using PiecewiseContent = std::function<std::expected<void, std::string>(const FilePieceAppender&)>;
std::expected<void, std::string> writeFileAtomically(const std::filesystem::path& target,
                                                     const PiecewiseContent& produce,
                                                     FileAccess access = FileAccess::Default,
                                                     Durability durability = Durability::ToDisk);

}  // namespace kestrune
