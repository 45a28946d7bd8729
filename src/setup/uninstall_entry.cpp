#include "src/setup/uninstall_entry.h"

#include <utility>
#include <variant>

#include "product_payload.h"
#include "src/os/log.h"
#include "src/setup/failure.h"
#include "src/setup/identity.h"
#include "src/setup/paths.h"

namespace vontrel::setup {

namespace {

std::string quoted(const fs::path& p) { return "\"" + os::to_wtf8(p) + "\""; }

std::string strip_quotes(std::string text) {
  std::size_t begin = text.find_first_not_of('"');
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of('"') - begin + 1);
}

// InstallLocation as stored, quotes removed from both ends; nothing when it
// is missing, of another type or not valid text.
std::optional<std::string> read_location(const os::RegKey& key) {
  auto value = key.query("InstallLocation");
  if (!value || (value->type != os::RegType::sz && value->type != os::RegType::expand_sz)) return std::nullopt;
  return strip_quotes(value->text);
}

}  // namespace

std::string uninstall_key_path() { return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + display_name(); }

os::StatusResult<> write_uninstall_entry(const fs::path& dir) {
  auto key = os::RegKey::create(uninstall_key_path(), os::KeyAccess::read_write);
  if (!key) return std::unexpected(key.error());
  const fs::path uninstaller = uninstaller_path(dir);
  const std::uint64_t uninstaller_size = os::file_size(uninstaller).value_or(0);
  const auto estimated = static_cast<std::uint32_t>((uninstaller_size + PAYLOAD_SIZE) / 1024);

  const std::string uninstall = quoted(uninstaller);
  using Data = std::variant<std::string, std::uint32_t>;
  const std::pair<const char*, Data> values[] = {
      {"DisplayName", display_name()},
      {"DisplayVersion", std::string(kVersion)},
      {"DisplayIcon", os::to_wtf8(product_path(dir))},
      {"Publisher", std::string(kPublisher)},
      {"URLInfoAbout", std::string(product_website())},
      {"InstallLocation", os::to_wtf8(dir)},
      {"UninstallString", uninstall + " --uninstall"},
      {"QuietUninstallString", uninstall + " --uninstall --silent"},
      {"EstimatedSize", estimated},
      {"NoModify", 1u},
      {"NoRepair", 1u},
  };
  // Every write replaces what was there; the first failure stops, keeping
  // the values already written.
  for (const auto& [name, data] : values) {
    auto r = std::holds_alternative<std::string>(data) ? key->set_string(name, std::get<std::string>(data))
                                                       : key->set_dword(name, std::get<std::uint32_t>(data));
    if (!r) return r;
    os::log("registro: HKCU\\" + uninstall_key_path() + " " + name + " = " +
        (std::holds_alternative<std::string>(data) ? std::get<std::string>(data)
                                                   : std::to_string(std::get<std::uint32_t>(data))));
  }
  return {};
}

std::optional<InstalledEntry> read_installed() {
  auto key = os::RegKey::open(uninstall_key_path(), os::KeyAccess::read);
  if (!key) return std::nullopt;
  auto location = read_location(*key);
  if (!location) return std::nullopt;
  // Only a location that passes the rule --dir passes counts: a relative or
  // empty one would be looked up in the working folder, whose files are not ours.
  auto folder = usable_dir(*location);
  if (!folder || !os::exists(product_path(*folder))) return std::nullopt;
  InstalledEntry entry{"", *folder};
  auto version = key->query("DisplayVersion");
  if (version && (version->type == os::RegType::sz || version->type == os::RegType::expand_sz))
    entry.version = version->text;
  return entry;
}

void remove_uninstall_entry(const fs::path& dir) {
  std::optional<std::string> location;
  {
    auto key = os::RegKey::open(uninstall_key_path(), os::KeyAccess::read);
    if (!key) {
      os::log("voce del registro assente");
      return;
    }
    location = read_location(*key);
  }
  if (!location || !same_folder(os::from_utf8(*location), dir)) {
    os::log("voce del registro lasciata: è di un’installazione in un’altra cartella");
    return;
  }
  if (auto r = os::reg_delete_tree(uninstall_key_path()); !r)
    os::log("voce del registro non eliminata, si prosegue: " + failure_message(r.error()));
  else
    os::log("voce del registro eliminata: HKCU\\" + uninstall_key_path());
}

}  // namespace vontrel::setup
