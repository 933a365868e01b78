// Files as the system gives them: a new file nobody could plant ahead, a rename that replaces,
// a file held by one process alone, a folder for its owner alone, whether a file may be run.
// Each system's calls live in platform_files_posix.cpp and platform_files_windows.cpp.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune {

// Who may read a file the program creates: everyone the system's defaults allow, or its owner
// alone (files that hold sign-ins). On Windows such files lie in the user's own profile and
// keep the rights they inherit there.
enum class FileAccess { Default, OwnerOnly };

class NewFile;
// Creates a new, empty file in `folder` whose name is `stem` followed by a random part nobody can
// guess in advance. It never opens a file that is already there and never follows a link: a name
// that is taken, by anything, is passed over for another.
std::expected<NewFile, std::string> createNewFile(const std::filesystem::path& folder,
                                                  const std::filesystem::path& stem,
                                                  FileAccess access);

// A file this process has just created for writing; the destructor closes it (and leaves it).
// Failures come back as the system's word for why.
class NewFile {
 public:
  NewFile();
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  const std::filesystem::path& path() const { return path_; }
  std::expected<void, std::string> write(std::string_view bytes);
  // Hands the written bytes to the disk itself, not only to the system's cache.
  std::expected<void, std::string> syncToDisk();
  std::expected<void, std::string> close();

 private:
  friend std::expected<NewFile, std::string> createNewFile(const std::filesystem::path&,
                                                           const std::filesystem::path&, FileAccess);
  struct Native;  // the open file as the system knows it
  std::unique_ptr<Native> native_;
  std::filesystem::path path_;
};

// Renames `from` to `to` in one step, replacing whatever `to` names: a link standing there is
// itself replaced, never written through. The folder's entry is then flushed to disk as well.
// With Durability::Cached the folder is left to the system's cache.
enum class Durability { ToDisk, Cached };
std::expected<void, std::string> replaceFile(const std::filesystem::path& from,
                                             const std::filesystem::path& to,
                                             Durability durability = Durability::ToDisk);

// Why a file could not be held: another process holds it, or the system's word for what failed.
struct HoldRefusal {
  bool heldElsewhere = false;
  std::string reason;
};

class HeldFile;
std::expected<HeldFile, HoldRefusal> holdFile(const std::filesystem::path& path);

// A file this process holds alone: opened for reading and appending (created when missing, never
// through a link), and locked so that another process asking for it is refused at once instead of
// made to wait. The hold goes with the process however it ends, so a killed program leaves
// nothing held. The destructor ends the hold and closes the file (and leaves it).
class HeldFile {
 public:
  HeldFile();
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();

  const std::filesystem::path& path() const { return path_; }
  // The whole content as it stands.
  std::expected<std::string, std::string> readAll();
  // Cuts the file to its first `size` bytes; later appends go after them.
  std::expected<void, std::string> truncate(std::uint64_t size);
  std::expected<void, std::string> append(std::string_view bytes);
  // Hands the appended bytes to the disk itself, not only to the system's cache.
  std::expected<void, std::string> syncToDisk();
  // Takes the file's name away while still holding it; the hold ends with the object.
  std::expected<void, std::string> remove();

 private:
  friend std::expected<HeldFile, HoldRefusal> holdFile(const std::filesystem::path&);
  struct Native;  // the held file as the system knows it
  std::unique_ptr<Native> native_;
  std::filesystem::path path_;
};

// True when `path` names a file this user may run.
bool isRunnableFile(const std::filesystem::path& path);

// Creates `folder` (and its parents) when missing; on Linux it is made readable by its owner
// alone, also when it was there already. On Windows a folder in the user's own profile keeps the
// rights it inherits there.
std::expected<void, std::string> makePrivateFolder(const std::filesystem::path& folder);

}  // namespace kestrune
