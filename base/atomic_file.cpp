#include "base/atomic_file.h"

#include <system_error>

namespace kestrune {

std::expected<void, std::string> writeFileAtomically(const std::filesystem::path& target,
                                                     std::string_view bytes, FileAccess access) {
  if (target.empty() || !target.has_filename()) return std::unexpected(std::string("no file name"));
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // A leading dot keeps the half-written file out of ordinary folder listings.
  std::filesystem::path stem = ".";
  stem += target.filename();
  stem += ".";
  std::expected<NewFile, std::string> file = createNewFile(folder, stem, access);
  if (!file) return std::unexpected(file.error());

  std::expected<void, std::string> done = file->write(bytes);
  if (done) done = file->syncToDisk();
  if (done) done = file->close();
  if (done) done = replaceFile(file->path(), target);
  if (!done) {
    (void)file->close();
    std::error_code ignored;
    std::filesystem::remove(file->path(), ignored);
  }
  return done;
}

}  // namespace kestrune
