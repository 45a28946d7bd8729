// The current user's registry hive.
#include <utility>

#include "src/os/win32/win32.h"

namespace vontrel::os {

using win32::narrow;
using win32::widen;

namespace {

HKEY as_key(std::intptr_t h) { return reinterpret_cast<HKEY>(h); }

std::unexpected<Status> fail(LSTATUS code) { return std::unexpected(Status::from_win32(static_cast<std::uint32_t>(code))); }

StatusResult<RegValue> decode(std::string name, DWORD type, const std::vector<BYTE>& data) {
  RegValue v{std::move(name), static_cast<RegType>(type), {}, 0};
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    // Kept whole: a folder name that is not valid text must still name the folder.
    v.text = narrow(text, win32::Units::keep);
  } else if (type == REG_DWORD && data.size() >= sizeof(DWORD)) {
    v.number = *reinterpret_cast<const DWORD*>(data.data());
  }
  return v;
}

}  // namespace

RegKey::RegKey(RegKey&& o) noexcept : handle_(std::exchange(o.handle_, 0)) {}
RegKey& RegKey::operator=(RegKey&& o) noexcept {
  if (this != &o) {
    if (handle_) ::RegCloseKey(as_key(handle_));
    handle_ = std::exchange(o.handle_, 0);
  }
  return *this;
}
RegKey::~RegKey() {
  if (handle_) ::RegCloseKey(as_key(handle_));
}

StatusResult<RegKey> RegKey::create(const std::string& path, std::uint32_t access) {
  HKEY key = nullptr;
  LSTATUS r = ::RegCreateKeyExW(HKEY_CURRENT_USER, widen(path).c_str(), 0, nullptr, 0, access, nullptr, &key, nullptr);
  if (r != ERROR_SUCCESS) return fail(r);
  RegKey k;
  k.handle_ = reinterpret_cast<std::intptr_t>(key);
  return k;
}

StatusResult<RegKey> RegKey::open(const std::string& path, std::uint32_t access) {
  HKEY key = nullptr;
  LSTATUS r = ::RegOpenKeyExW(HKEY_CURRENT_USER, widen(path).c_str(), 0, access, &key);
  if (r != ERROR_SUCCESS) return fail(r);
  RegKey k;
  k.handle_ = reinterpret_cast<std::intptr_t>(key);
  return k;
}

StatusResult<> RegKey::set_string(const std::string& name, const std::string& value, RegType type) {
  std::wstring text = widen(value);
  LSTATUS r = ::RegSetValueExW(as_key(handle_), widen(name).c_str(), 0, static_cast<DWORD>(type),
                               reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (r != ERROR_SUCCESS) return fail(r);
  return {};
}

StatusResult<> RegKey::set_dword(const std::string& name, std::uint32_t value) {
  DWORD v = value;
  LSTATUS r = ::RegSetValueExW(as_key(handle_), widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                               sizeof v);
  if (r != ERROR_SUCCESS) return fail(r);
  return {};
}

StatusResult<RegValue> RegKey::query(const std::string& name) const {
  std::wstring wname = widen(name);
  for (;;) {
    DWORD type = 0, size = 0;
    LSTATUS r = ::RegQueryValueExW(as_key(handle_), wname.c_str(), nullptr, &type, nullptr, &size);
    if (r != ERROR_SUCCESS) return fail(r);
    std::vector<BYTE> data(size);
    r = ::RegQueryValueExW(as_key(handle_), wname.c_str(), nullptr, &type, data.data(), &size);
    if (r == ERROR_MORE_DATA) continue;  // it grew between the two calls
    if (r != ERROR_SUCCESS) return fail(r);
    data.resize(size);
    return decode(name, type, data);
  }
}

StatusResult<std::vector<RegValue>> RegKey::values() const {
  std::vector<RegValue> out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD name_len = 16384, type = 0, size = 0;
    LSTATUS r = ::RegEnumValueW(as_key(handle_), i, name, &name_len, nullptr, &type, nullptr, &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) return fail(r);
    std::vector<BYTE> data(size);
    name_len = 16384;
    r = ::RegEnumValueW(as_key(handle_), i, name, &name_len, nullptr, &type, data.data(), &size);
    if (r != ERROR_SUCCESS) return fail(r);
    data.resize(size);
    auto v = decode(narrow(std::wstring_view(name, name_len)), type, data);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

StatusResult<> reg_delete_tree(const std::string& path) {
  LSTATUS r = ::RegDeleteTreeW(HKEY_CURRENT_USER, widen(path).c_str());
  if (r != ERROR_SUCCESS) return fail(r);
  return {};
}

}  // namespace vontrel::os
