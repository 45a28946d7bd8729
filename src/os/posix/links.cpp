// The stand-in for the shell: XDG folders for the known folders, and link
// files in a small text format of our own that records target and
// description and can be read back.
#include <fstream>
#include <sstream>

#include "src/os/os.h"
#include "src/os/posix/posix.h"

namespace vontrel::os {

namespace {

constexpr const char* kLinkHeader = "[Vontrel Link]";

fs::path home() { return fs::path(environment("HOME").value_or("/")); }

// Reads a link target as the shell would: into 1,024 UTF-16 units, so a
// longer target comes back cut short at 1,023.
std::string cut_to_utf16_buffer(const std::string& text) {
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::size_t need = len == 4 ? 2 : 1;
    if (units + need > 1023) break;
    units += need;
    i += len;
  }
  return text.substr(0, i);
}

}  // namespace

StatusResult<fs::path> known_folder(KnownFolder folder) {
  fs::path path;
  if (folder == KnownFolder::programs) {
    auto data = environment("XDG_DATA_HOME");
    path = (data && !data->empty() ? fs::path(*data) : home() / ".local/share") / "applications";
  } else {
    auto desktop = environment("XDG_DESKTOP_DIR");
    path = desktop && !desktop->empty() ? fs::path(*desktop) : home() / "Desktop";
  }
  // Windows' Start-menu and desktop folders always exist; a fresh Linux
  // profile may lack these, so they are made the first time they are asked for.
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(Status::from_win32(windows_code(ec.value())));
  return path;
}

StatusResult<> create_link(const fs::path& link, const fs::path& target, const std::string& description) {
  std::ofstream out(link, std::ios::binary | std::ios::trunc);
  out << kLinkHeader << "\nTarget=" << target.string() << "\nDescription=" << description << "\n";
  out.close();
  if (!out) return std::unexpected(Status::from_win32(windows_code(errno ? errno : EIO)));
  return {};
}

StatusResult<fs::path> read_link_target(const fs::path& link) {
  std::ifstream in(link, std::ios::binary);
  if (!in) return std::unexpected(Status::from_win32(kFileNotFound));
  std::string line;
  if (!std::getline(in, line) || line != kLinkHeader)
    return std::unexpected(Status{static_cast<std::int32_t>(0x80004005), "not a link file"});  // E_FAIL
  while (std::getline(in, line))
    if (line.starts_with("Target=")) return fs::path(cut_to_utf16_buffer(line.substr(7)));
  return std::unexpected(Status{static_cast<std::int32_t>(0x80004005), "link without a target"});
}

}  // namespace vontrel::os
