// Files on Windows, through the Win32 API so that share modes, replace
// semantics and error codes are exactly the system's.
#include <cstring>
#include <vector>

#include "src/os/win32/win32.h"

namespace vontrel::os {

namespace win32 {

std::wstring long_path(const fs::path& path) { return long_path(std::wstring_view(path.native())); }

std::wstring long_path(std::wstring_view p) {
  if (p.size() < kLongPathFrom || is_verbatim_windows_path(p) || windows_root_length(p) < 3) return std::wstring(p);
  const std::wstring given(p);
  std::wstring full =
      grow_string([&](wchar_t* b, DWORD n) { return ::GetFullPathNameW(given.c_str(), n, b, nullptr); });
  if (full.empty() || is_verbatim_windows_path(std::wstring_view(full))) return full.empty() ? given : full;
  if (is_windows_separator(full[0])) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace win32

using win32::last_error;
using win32::long_path;
using win32::native;
using win32::UniqueFile;

void FileKind::close(std::intptr_t handle) noexcept { win32::close_handle(reinterpret_cast<HANDLE>(handle)); }

namespace {

// FILE_RENAME_INFO with the Ex flags: the SDK of the toolchain may predate
// them, so the values are spelled out here.
constexpr DWORD kFileRenameInfoEx = 22;           // FILE_INFO_BY_HANDLE_CLASS
constexpr DWORD kFileDispositionInfoEx = 21;      // FILE_INFO_BY_HANDLE_CLASS
constexpr DWORD kRenameReplaceIfExists = 0x1;     // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD kRenamePosixSemantics = 0x2;      // FILE_RENAME_FLAG_POSIX_SEMANTICS
constexpr DWORD kDispositionDelete = 0x1;         // FILE_DISPOSITION_FLAG_DELETE
constexpr DWORD kDispositionPosix = 0x2;          // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;  // ..._IGNORE_READONLY_ATTRIBUTE

bool rename_by_handle(const fs::path& from, const fs::path& to) {
  UniqueFile file(::CreateFileW(long_path(from).c_str(), DELETE | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  const std::wstring target = long_path(to);
  std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t);
  std::string buffer(size, '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The Ex class reads the first member as a flags word rather than a BOOLEAN.
  *reinterpret_cast<DWORD*>(info) = kRenameReplaceIfExists | kRenamePosixSemantics;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  return ::SetFileInformationByHandle(file.get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx),
                                      info, static_cast<DWORD>(size)) != 0;
}

bool delete_by_handle(const fs::path& path) {
  const std::wstring name = long_path(path);
  UniqueFile file(::CreateFileW(name.c_str(), DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  DWORD flags = kDispositionDelete | kDispositionPosix | kDispositionIgnoreReadOnly;
  if (::SetFileInformationByHandle(file.get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileDispositionInfoEx),
                                   &flags, sizeof flags))
    return true;
  // Systems without the Ex class: clear read-only and mark for deletion the old way.
  DWORD attrs = ::GetFileAttributesW(name.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) {
    ::SetFileAttributesW(name.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    if (::DeleteFileW(name.c_str())) return true;
    ::SetFileAttributesW(name.c_str(), attrs);
  }
  return false;
}

}  // namespace

Result<File> File::open_existing_exclusive(const fs::path& path) {
  const std::wstring name = long_path(path);
  UniqueFile file(
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // A read-only file refuses writers whether or not it runs. Asking for
    // exclusive read access still meets a running program's sharing
    // violation, so the file is not mistaken for one we may not touch.
    DWORD attrs = ::GetFileAttributesW(name.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
      file = UniqueFile(
          ::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    else
      ::SetLastError(ERROR_ACCESS_DENIED);
  }
  if (!file) return std::unexpected(last_error());
  return File(win32::adopt<FileKind>(std::move(file)));
}

Result<File> File::create_for_write(const fs::path& path) {
  UniqueFile file(::CreateFileW(long_path(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_error());
  return File(win32::adopt<FileKind>(std::move(file)));
}

Result<File> File::open_append(const fs::path& path) {
  // Append access alone: every write lands at the end, whoever else writes.
  UniqueFile file(::CreateFileW(long_path(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  if (!file) return std::unexpected(last_error());
  return File(win32::adopt<FileKind>(std::move(file)));
}

Result<> File::write_all(std::span<const std::byte> data) {
  while (!data.empty()) {
    DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(native<HANDLE>(handle_), data.data(), chunk, &written, nullptr))
      return std::unexpected(last_error());
    data = data.subspan(written);
  }
  return {};
}

namespace {

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

}  // namespace

// On a handle opened for synchronous use, an OVERLAPPED with an offset makes
// the transfer positioned; the system serialises such calls on one handle.
Result<> File::write_at(std::uint64_t offset, std::span<const std::byte> data) {
  while (!data.empty()) {
    DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    OVERLAPPED where = at_offset(offset);
    if (!::WriteFile(native<HANDLE>(handle_), data.data(), chunk, &written, &where))
      return std::unexpected(last_error());
    data = data.subspan(written);
    offset += written;
  }
  return {};
}

Result<> File::append(std::span<const std::byte> data) {
  // Windows writes through an append-only handle at the end in one step;
  // Wine finds the end first and then writes, so two processes appending at
  // once overwrite each other's lines. A lock on one byte far past any end
  // makes the writers take turns. Windows may refuse a lock on a handle
  // without read or write access; it needs none, and the write goes ahead.
  OVERLAPPED beyond{};
  beyond.Offset = 0xFFFFFFFE;
  beyond.OffsetHigh = 0x7FFFFFFF;
  const HANDLE file = native<HANDLE>(handle_);
  const bool locked = ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &beyond);
  Result<> written = write_all(data);
  if (locked) ::UnlockFileEx(file, 0, 1, 0, &beyond);
  return written;
}

Result<> File::flush() {
  if (!::FlushFileBuffers(native<HANDLE>(handle_))) return std::unexpected(last_error());
  return {};
}

Result<fs::path> full_path(const fs::path& path) {
  std::wstring p = path.native();
  if (!is_verbatim_windows_path<wchar_t>(p)) {
    p = win32::grow_string([&](wchar_t* b, DWORD n) { return ::GetFullPathNameW(path.c_str(), n, b, nullptr); });
    if (p.empty()) return std::unexpected(last_error());
  }
  const std::size_t root = windows_root_length<wchar_t>(p);
  while (p.size() > root && is_windows_separator(p.back())) p.pop_back();
  return fs::path(p);
}

Result<> create_directories(const fs::path& path) {
  // Walked by hand rather than with std::filesystem, so the codes are the
  // system's and every root form stops the walk where it should; iterative,
  // so no depth of folders can exhaust the stack.
  const std::wstring& p = path.native();
  if (p.empty()) return std::unexpected(Error::system(kPathNotFound));
  const std::size_t root = windows_root_length<wchar_t>(p);
  std::vector<std::size_t> ends;  // where each component below the root ends
  for (std::size_t i = root; i < p.size();) {
    std::size_t end = windows_component_end<wchar_t>(p, i);
    if (end > i) ends.push_back(end);
    i = end + 1;
  }
  if (ends.empty()) return {};  // a root: nothing to create
  // Each prefix goes to Win32 as text: made into a path object, a prefix of
  // thousands of components would be split again on every step.
  const std::wstring_view text = p;
  auto attributes = [&](std::size_t end) { return ::GetFileAttributesW(long_path(text.substr(0, end)).c_str()); };
  // The deepest folder that exists already; everything below it is made.
  std::size_t missing = ends.size();
  while (missing > 0 && attributes(ends[missing - 1]) == INVALID_FILE_ATTRIBUTES) --missing;
  if (missing == ends.size()) {
    if (attributes(ends.back()) & FILE_ATTRIBUTE_DIRECTORY) return {};
    return std::unexpected(Error::system(ERROR_ALREADY_EXISTS));
  }
  for (std::size_t k = missing; k < ends.size(); ++k) {
    if (!::CreateDirectoryW(long_path(text.substr(0, ends[k])).c_str(), nullptr)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_ALREADY_EXISTS && (attributes(ends[k]) & FILE_ATTRIBUTE_DIRECTORY)) continue;
      return std::unexpected(Error::system(err));
    }
  }
  return {};
}

Result<> rename_replace(const fs::path& from, const fs::path& to) {
  if (::MoveFileExW(long_path(from).c_str(), long_path(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  Error err = last_error();
  if (err.code != kAccessDenied) return std::unexpected(err);
  if (rename_by_handle(from, to)) return {};
  return std::unexpected(Error::system(kAccessDenied));
}

Result<> copy_file(const fs::path& from, const fs::path& to) {
  if (!::CopyFileExW(long_path(from).c_str(), long_path(to).c_str(), nullptr, nullptr, nullptr, 0))
    return std::unexpected(last_error());
  return {};
}

Result<> delete_file(const fs::path& path) {
  if (::DeleteFileW(long_path(path).c_str())) return {};
  Error err = last_error();
  if (err.code != kAccessDenied) return std::unexpected(err);
  if (delete_by_handle(path)) return {};
  return std::unexpected(Error::system(kAccessDenied));
}

Result<> remove_empty_directory(const fs::path& path) {
  if (!::RemoveDirectoryW(long_path(path).c_str())) return std::unexpected(last_error());
  return {};
}

Result<> remove_tree(const fs::path& path) {
  DWORD attrs = ::GetFileAttributesW(long_path(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_error());
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A link is removed as itself; what it points at is not ours.
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return remove_empty_directory(path);
    return delete_file(path);
  }
  WIN32_FIND_DATAW data;
  Result<> result;
  if (win32::UniqueFind find(::FindFirstFileW(long_path(path / L"*").c_str(), &data)); find) {
    do {
      std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (auto r = remove_tree(path / name); !r && result) result = r;
    } while (::FindNextFileW(find.get(), &data));
  }
  if (auto r = remove_empty_directory(path); !r && result) result = r;
  return result;
}

Result<std::uint64_t> file_size(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(long_path(path).c_str(), GetFileExInfoStandard, &data))
    return std::unexpected(last_error());
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool exists(const fs::path& path) { return ::GetFileAttributesW(long_path(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

Result<> clear_read_only(const fs::path& path) {
  const std::wstring name = long_path(path);
  DWORD attrs = ::GetFileAttributesW(name.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    Error err = last_error();
    if (err.code == kFileNotFound || err.code == kPathNotFound) return {};
    return std::unexpected(err);
  }
  if (!(attrs & FILE_ATTRIBUTE_READONLY)) return {};
  attrs &= ~FILE_ATTRIBUTE_READONLY;
  if (!::SetFileAttributesW(name.c_str(), attrs ? attrs : FILE_ATTRIBUTE_NORMAL)) return std::unexpected(last_error());
  return {};
}

}  // namespace vontrel::os
