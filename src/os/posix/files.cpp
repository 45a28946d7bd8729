// Files on the Linux stand-in: real POSIX calls, errors translated to the
// Windows codes the engine words.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "src/os/os.h"
#include "src/os/posix/posix.h"

namespace vontrel::os {

void FileKind::close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

Result<File> File::open_existing_exclusive(const fs::path& path) {
  // POSIX has no share modes. A running executable refuses writers
  // (ETXTBSY), which maps to the sharing violation; and a file another
  // process holds under an exclusive lock stands for one opened without
  // sharing, as a scanner or a program the kernel cannot run (a Windows
  // build of the product) holds it. The lock is kept while the file is open.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file) return std::unexpected(errno_error(errno));
  if (::flock(fd(file), LOCK_EX | LOCK_NB) != 0)
    return std::unexpected(errno_error(errno == EWOULDBLOCK ? EBUSY : errno));
  return File(std::move(file));
}

Result<File> File::create_for_write(const fs::path& path) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (!file) return std::unexpected(errno_error(errno));
  return File(std::move(file));
}

Result<File> File::open_append(const fs::path& path) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!file) return std::unexpected(errno_error(errno));
  return File(std::move(file));
}

Result<> File::write_all(std::span<const std::byte> data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<> File::write_at(std::uint64_t offset, std::span<const std::byte> data) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd(handle_), data.data(), data.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    data = data.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

// O_APPEND moves to the end and writes in one step.
Result<> File::append(std::span<const std::byte> data) { return write_all(data); }

Result<> File::flush() {
  if (::fsync(fd(handle_)) != 0) return std::unexpected(errno_error(errno));
  return {};
}

Result<fs::path> full_path(const fs::path& path) {
  std::error_code ec;
  fs::path full = path.is_absolute() ? path : fs::absolute(path, ec);
  if (ec) return std::unexpected(errno_error(ec.value()));
  full = full.lexically_normal();
  if (!full.has_filename() && full != full.root_path()) full = full.parent_path();
  return full;
}

Result<> create_directories(const fs::path& path) {
  // One component at a time, never recursing: no depth exhausts the stack.
  if (path.empty()) return std::unexpected(Error::system(kPathNotFound));
  fs::path prefix;
  for (const fs::path& part : path) {
    prefix /= part;
    if (part.empty() || prefix == prefix.root_path()) continue;
    if (::mkdir(prefix.c_str(), 0755) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return std::unexpected(errno_error(err));
  }
  return {};
}

Result<> rename_replace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno_error(errno));
  return {};
}

Result<> copy_file(const fs::path& from, const fs::path& to) {
  // By hand: std::filesystem's copy reports a short copy as an I/O error,
  // and a full disk must read as a full disk.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::unexpected(errno_error(errno));
  struct stat st {};
  ::fstat(fd(in), &st);
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777));
  if (!out) return std::unexpected(errno_error(errno));
  std::vector<char> buffer(1 << 17);
  int err = 0;
  for (;;) {
    ssize_t n = ::read(fd(in), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    for (ssize_t done = 0; done < n && !err;) {
      ssize_t w = ::write(fd(out), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno != EINTR) err = errno;
      if (w > 0) done += w;
    }
    if (err) break;
  }
  if (!err && ::fchmod(fd(out), st.st_mode & 07777) != 0) err = errno;
  if (err) return std::unexpected(errno_error(err));
  return {};
}

Result<> delete_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(errno_error(errno));
  return {};
}

Result<> remove_empty_directory(const fs::path& path) {
  if (::rmdir(path.c_str()) != 0) return std::unexpected(errno_error(errno));
  return {};
}

Result<> remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(errno_error(ec.value()));
  return {};
}

Result<std::uint64_t> file_size(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno_error(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

Result<> clear_read_only(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(errno_error(errno));
  }
  if (::chmod(path.c_str(), st.st_mode | S_IWUSR) != 0) return std::unexpected(errno_error(errno));
  return {};
}

bool exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace vontrel::os
