// Files and folders.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "src/os/handle.h"
#include "src/os/result.h"

namespace vontrel::os {

// True on the Linux stand-in, whose folders are POSIX paths.
extern const bool kPosixPaths;

// An open file, closed when the object goes away.
class File {
 public:
  File() = default;

  // Opens an existing file for writing, sharing nothing with other openers.
  // A running program's executable refuses this with a sharing violation.
  static Result<File> open_existing_exclusive(const fs::path& path);
  // Creates or truncates a file for writing, sharing read, write and delete.
  static Result<File> create_for_write(const fs::path& path);
  // Opens a file for appending, creating it when missing; every write goes
  // to its end. Shared for reading and writing, so a tool can follow it and
  // another process (the uninstaller's copy) can append to it as well.
  static Result<File> open_append(const fs::path& path);

  Result<> write_all(std::span<const std::byte> data);
  // Writes `data` at `offset`, leaving the file position alone; threads may
  // write different ranges of one file at once. A file grows to what is
  // written, however far past its end.
  Result<> write_at(std::uint64_t offset, std::span<const std::byte> data);
  // Writes `data` at the end of a file open_append opened, in one piece and
  // whole even while another process appends to the same file.
  Result<> append(std::span<const std::byte> data);
  Result<> flush();
  void close() { handle_.reset(); }
  bool is_open() const { return static_cast<bool>(handle_); }

 private:
  explicit File(Handle<FileKind> handle) : handle_(std::move(handle)) {}
  Handle<FileKind> handle_;
};

// An absolute path resolved the way the system resolves it: on Windows
// GetFullPathNameW (`.`, `..`, trailing dots and blanks, `/`), a `\\?\` path
// kept as written; on Linux the lexical normal form. Trailing separators are
// dropped except on a root.
Result<fs::path> full_path(const fs::path& path);

// Creates a folder and its missing parents, walking the path's components
// without recursion, for every absolute form (drive, UNC, `\\?\` of both).
Result<> create_directories(const fs::path& path);
// Moves `from` over `to`, replacing it; on access denied tries once more with
// a rename of POSIX semantics before giving up with access denied.
Result<> rename_replace(const fs::path& from, const fs::path& to);
// Copies a file, overwriting the target.
Result<> copy_file(const fs::path& from, const fs::path& to);
// Deletes a file; on access denied tries once more with a delete of POSIX
// semantics that ignores the read-only attribute.
Result<> delete_file(const fs::path& path);
Result<> remove_empty_directory(const fs::path& path);
// Deletes a folder and everything in it; best effort.
Result<> remove_tree(const fs::path& path);
Result<std::uint64_t> file_size(const fs::path& path);
bool exists(const fs::path& path);
// Clears a file's read-only attribute (on Linux: gives its owner write
// permission). A file that is not there is not an error.
Result<> clear_read_only(const fs::path& path);

}  // namespace vontrel::os
