/*
 * Writes a whole file by filling a new file in the target's folder and then replacing the target
 * with it, and removes that new file on any failure. The byte-string form hands its bytes as one
 * piece to the piecewise form. The named-file form closes the new file at once and lets the
 * caller's writer fill it by path.
 */
#include "base/atomic_file.h"

#include <system_error>

namespace kestrune {
namespace {

// A new file beside the target. The leading dot keeps the half-written file out of ordinary
// folder listings.
std::expected<NewFile, std::string> newFileBeside(const std::filesystem::path& target, FileAccess access) {
  // A path such as "out/" has no file name, so it is refused before any file is made.
  if (target.empty() || !target.has_filename()) return std::unexpected(std::string("no file name"));
  std::filesystem::path folder = target.parent_path();
  // For a bare name such as "list.ini" the parent is empty, so the folder becomes "." and the stem
  // ".list.ini.".
  if (folder.empty()) folder = ".";
  std::filesystem::path stem = ".";
  stem += target.filename();
  stem += ".";
  return createNewFile(folder, stem, access);
}

}  // namespace

std::expected<void, std::string> writeFileAtomically(const std::filesystem::path& target,
                                                     std::string_view bytes, FileAccess access,
                                                     Durability durability) {
  return writeFileAtomically(
      target, [bytes](const FilePieceAppender& append) { return append(bytes); }, access,
      durability);
}

std::expected<void, std::string> writeFileAtomically(const std::filesystem::path& target,
                                                     const PiecewiseContent& produce,
                                                     FileAccess access, Durability durability) {
  std::expected<NewFile, std::string> file = newFileBeside(target, access);
  if (!file) return std::unexpected(file.error());

  std::expected<void, std::string> done =
      produce([&file](std::string_view piece) { return file->write(piece); });
  // Each step runs only when every earlier one succeeded, so the first error is the one returned.
  if (done && durability == Durability::ToDisk) done = file->syncToDisk();
  if (done) done = file->close();
  if (done) done = replaceFile(file->path(), target, durability);
  // The file is closed again with its result ignored, then removed; a removal error is dropped so
  // the first error still reaches the caller.
  if (!done) {
    (void)file->close();
    std::error_code ignored;
    std::filesystem::remove(file->path(), ignored);
  }
  return done;
}

std::expected<void, std::string> writeFileAtomically(const std::filesystem::path& target,
                                                     const NamedFileWriter& write) {
  std::expected<NewFile, std::string> file = newFileBeside(target, FileAccess::Default);
  if (!file) return std::unexpected(file.error());
  // The file is closed before the writer runs because the writer opens it by path; replaceFile is
  // called here without a durability.
  std::expected<void, std::string> done = file->close();
  if (done) done = write(file->path());
  if (done) done = replaceFile(file->path(), target);
  if (!done) {
    std::error_code ignored;
    std::filesystem::remove(file->path(), ignored);
  }
  return done;
}

}  // namespace kestrune
