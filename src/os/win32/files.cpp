// Files on Windows, through the Win32 API so that share modes, replace
// semantics and error codes are exactly the system's.
#include <cstring>

#include "src/os/win32/win32.h"

namespace vontrel::os {

using win32::last_error;
using win32::UniqueFile;

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

Result<File> adopt(HANDLE h, File (*make)(std::intptr_t)) {
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return make(reinterpret_cast<std::intptr_t>(h));
}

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
  UniqueFile file(::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  const std::wstring& target = to.native();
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
  UniqueFile file(::CreateFileW(path.c_str(), DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  DWORD flags = kDispositionDelete | kDispositionPosix | kDispositionIgnoreReadOnly;
  if (::SetFileInformationByHandle(file.get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileDispositionInfoEx),
                                   &flags, sizeof flags))
    return true;
  // Systems without the Ex class: clear read-only and mark for deletion the old way.
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) {
    ::SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    if (::DeleteFileW(path.c_str())) return true;
    ::SetFileAttributesW(path.c_str(), attrs);
  }
  return false;
}

}  // namespace

void File::close() {
  if (handle_ != -1) {
    ::CloseHandle(as_handle(handle_));
    handle_ = -1;
  }
}

Result<File> File::open_existing_exclusive(const fs::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // A read-only file refuses writers whether or not it runs. Asking for
    // exclusive read access still meets a running program's sharing
    // violation, so the file is not mistaken for one we may not touch.
    DWORD attrs = ::GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
      h = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    else
      ::SetLastError(ERROR_ACCESS_DENIED);
  }
  return adopt(h,
               [](std::intptr_t h) {
                 File f;
                 f.handle_ = h;
                 return f;
               });
}

Result<File> File::create_for_write(const fs::path& path) {
  return adopt(::CreateFileW(path.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
               [](std::intptr_t h) {
                 File f;
                 f.handle_ = h;
                 return f;
               });
}

Result<> File::write_all(std::span<const std::byte> data) {
  while (!data.empty()) {
    DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(as_handle(handle_), data.data(), chunk, &written, nullptr))
      return std::unexpected(last_error());
    data = data.subspan(written);
  }
  return {};
}

Result<> File::flush() {
  if (!::FlushFileBuffers(as_handle(handle_))) return std::unexpected(last_error());
  return {};
}

Result<> create_directories(const fs::path& path) {
  // std::filesystem reports errors as errno-like values on mingw; walk the
  // parents ourselves so the codes are the system's.
  if (path.empty()) return std::unexpected(Error::system(kPathNotFound));
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return std::unexpected(Error::system(183));  // ERROR_ALREADY_EXISTS
  }
  fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path && parent != path.root_path()) {
    if (auto r = os::create_directories(parent); !r) return r;
  }
  if (!::CreateDirectoryW(path.c_str(), nullptr)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS) return {};
    return std::unexpected(Error::system(err));
  }
  return {};
}

Result<> rename_replace(const fs::path& from, const fs::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  Error err = last_error();
  if (err.code != kAccessDenied) return std::unexpected(err);
  if (rename_by_handle(from, to)) return {};
  return std::unexpected(Error::system(kAccessDenied));
}

Result<> copy_file(const fs::path& from, const fs::path& to) {
  if (!::CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, 0))
    return std::unexpected(last_error());
  return {};
}

Result<> delete_file(const fs::path& path) {
  if (::DeleteFileW(path.c_str())) return {};
  Error err = last_error();
  if (err.code != kAccessDenied) return std::unexpected(err);
  if (delete_by_handle(path)) return {};
  return std::unexpected(Error::system(kAccessDenied));
}

Result<> remove_empty_directory(const fs::path& path) {
  if (!::RemoveDirectoryW(path.c_str())) return std::unexpected(last_error());
  return {};
}

Result<> remove_tree(const fs::path& path) {
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_error());
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A link is removed as itself; what it points at is not ours.
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return remove_empty_directory(path);
    return delete_file(path);
  }
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((path / L"*").c_str(), &data);
  Result<> result;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (auto r = remove_tree(path / name); !r && result) result = r;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  if (auto r = remove_empty_directory(path); !r && result) result = r;
  return result;
}

Result<std::uint64_t> file_size(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return std::unexpected(last_error());
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool exists(const fs::path& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace vontrel::os
