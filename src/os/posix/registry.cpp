// The stand-in for the current user's registry hive: one JSON file per key
// under the user's data folder, replaced atomically on every write, so a
// crash never leaves a half-written key.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <vector>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "src/os/os.h"
#include "src/os/posix/posix.h"

namespace vontrel::os {

namespace {

using nlohmann::json;

// A key is a folder and this file inside it holds the key's values as one JSON array of objects
// with "name", "type" and "data". Subkeys are folders beside it.
constexpr const char* kValuesFile = "values.json";

// An XDG_DATA_HOME that is set but empty counts as unset, so the hive then falls back to
// .local/share under HOME.
fs::path hive_root() {
  auto data = environment("XDG_DATA_HOME");
  fs::path base = data && !data->empty() ? fs::path(*data) : fs::path(environment("HOME").value_or("/")) / ".local/share";
  return base / "vontrel-registry" / "HKEY_CURRENT_USER";
}

// Each backslash-separated part becomes one folder level, and empty parts are dropped: both `A\B`
// and `A\\B\` give A/B under the hive root.
fs::path key_folder(const std::string& path) {
  fs::path folder = hive_root();
  std::stringstream in(path);
  std::string part;
  while (std::getline(in, part, '\\'))
    if (!part.empty()) folder /= part;
  return folder;
}

std::unexpected<Status> fail(std::uint32_t code) { return std::unexpected(Status::from_win32(code)); }

// A values file that cannot be opened reads as a key without values. The `false` makes the parser
// return a discarded value instead of throwing, so broken JSON becomes an error status.
StatusResult<json> load(const fs::path& folder) {
  std::ifstream in(folder / kValuesFile);
  if (!in) return json::array();
  json values = json::parse(in, nullptr, false);
  if (values.is_discarded() || !values.is_array()) return fail(1009);  // ERROR_BADDB
  return values;
}

// Writes a temporary file in the same folder, syncs it, then renames it over the old one. The sync
// comes first so that the new name never stands for data not yet on disk.
StatusResult<> store(const fs::path& folder, const json& values) {
  const fs::path file = folder / kValuesFile;
  const fs::path temp = folder / (std::string(kValuesFile) + ".tmp");
  std::string text = values.dump(2);
  UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out) return fail(windows_code(errno));
  bool ok = ::write(fd(out), text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd(out)) == 0;
  // Kept now, because closing the descriptor below may change errno.
  int err = errno;
  out.reset();
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    // The write went well, so it was the rename that failed and errno is its own.
    if (ok) err = errno;
    ::unlink(temp.c_str());
    return fail(windows_code(err));
  }
  return {};
}

// Linux paths are bytes, not always UTF-8, and a value must name its folder
// exactly: text JSON cannot hold goes in as its bytes.
json text_data(const std::string& text) {
  // The dump is a trial run: it throws on invalid UTF-8, which building the JSON string does not.
  // The bytes 61 FF, for example, are then stored as [97, 255], which to_value joins back into the
  // same text.
  try {
    (void)json(text).dump();
    return text;
  } catch (const json::type_error&) {
    return json(std::vector<unsigned char>(text.begin(), text.end()));
  }
}

RegValue to_value(const json& j) {
  RegValue v;
  v.name = j.value("name", "");
  v.type = static_cast<RegType>(j.value("type", 0u));
  if (v.type == RegType::dword)
    v.number = j.value("data", 0u);
  else if (j.contains("data") && j["data"].is_string())
    v.text = j["data"].get<std::string>();
  else if (j.contains("data") && j["data"].is_array())
    for (const auto& byte : j["data"]) v.text.push_back(static_cast<char>(byte.get<unsigned char>()));
  return v;
}

StatusResult<> set(const std::string& key, json value) {
  fs::path folder = key_folder(key);
  auto values = load(folder);
  if (!values) return std::unexpected(values.error());
  bool replaced = false;
  for (auto& v : *values)
    if (v.value("name", "") == value["name"]) {
      // Copied, not moved: the loop goes on and still reads the name from `value`. Replacing in
      // place keeps the value's position in the order.
      v = value;
      replaced = true;
    }
  if (!replaced) values->push_back(std::move(value));
  return store(folder, *values);
}

}  // namespace

// The stand-in's key is its folder, named by the path it keeps: there is no
// handle to close.
void KeyKind::close(std::intptr_t) noexcept {}

StatusResult<RegKey> RegKey::create(const std::string& path, KeyAccess) {
  fs::path folder = key_folder(path);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(windows_code(ec.value()));
  // An existing key keeps its values. The empty array written for a new one is what lets `open`
  // find it.
  if (!fs::exists(folder / kValuesFile))
    if (auto r = store(folder, json::array()); !r) return std::unexpected(r.error());
  RegKey k;
  k.path_ = path;
  return k;
}

StatusResult<RegKey> RegKey::open(const std::string& path, KeyAccess) {
  if (!fs::exists(key_folder(path) / kValuesFile)) return fail(kFileNotFound);
  RegKey k;
  k.path_ = path;
  return k;
}

StatusResult<> RegKey::set_string(const std::string& name, const std::string& value, RegType type) {
  return set(path_, {{"name", name}, {"type", static_cast<std::uint32_t>(type)}, {"data", text_data(value)}});
}

StatusResult<> RegKey::set_dword(const std::string& name, std::uint32_t value) {
  // 4 is RegType::dword, by which to_value knows to read a number.
  return set(path_, {{"name", name}, {"type", 4}, {"data", value}});
}

StatusResult<RegValue> RegKey::query(const std::string& name) const {
  auto all = values();
  if (!all) return std::unexpected(all.error());
  for (auto& v : *all)
    if (v.name == name) return std::move(v);
  return fail(kFileNotFound);
}

StatusResult<std::vector<RegValue>> RegKey::values() const {
  auto values = load(key_folder(path_));
  if (!values) return std::unexpected(values.error());
  std::vector<RegValue> out;
  for (const auto& j : *values) out.push_back(to_value(j));
  return out;
}

StatusResult<> reg_delete_tree(const std::string& path) {
  fs::path folder = key_folder(path);
  // Checked first because remove_all reports no error for a missing folder.
  if (!fs::exists(folder)) return fail(kFileNotFound);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) return fail(windows_code(ec.value()));
  return {};
}

}  // namespace vontrel::os
