// The current user's registry hive.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "src/os/win32/win32.h"

namespace vontrel::os {

namespace win32 {

// Reads one value through a buffer that starts at 256 bytes and grows when the data is larger.
// RegKey::query and RegKey::values both rely on it; the raw LSTATUS comes back as the error so
// that they can pass it to fail.
Checked<RegValue, LSTATUS> read_value(HKEY key, const wchar_t* name) {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes(256);
  LSTATUS status = ERROR_SUCCESS;
  const bool read = grow(bytes, [&](BYTE* data, DWORD capacity) {
    // The call overwrites size with the bytes needed or written, so every attempt starts again
    // from the capacity.
    DWORD size = capacity;
    status = ::RegQueryValueExW(key, name, nullptr, &type, data, &size);
    if (status == ERROR_MORE_DATA) return Filled::more(size);
    if (status != ERROR_SUCCESS) return Filled::failure();
    return Filled::wrote(size);
  });
  if (!read) return std::unexpected(status);
  // Types other than strings and DWORDs, and a DWORD with fewer than four bytes, keep the empty
  // text and zero set here.
  RegValue value{narrow(name, Units::keep), static_cast<RegType>(type), {}, 0};
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Stored strings need not end in a NUL or hold an even number of bytes. The division drops a
    // stray byte, so 7 bytes give 3 units, and without a NUL find returns npos and substr keeps
    // them all.
    std::wstring_view units(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    value.text = narrow(units.substr(0, units.find(L'\0')), Units::keep);
  } else if (type == REG_DWORD && bytes.size() >= sizeof(DWORD)) {
    DWORD number = 0;
    std::memcpy(&number, bytes.data(), sizeof number);
    value.number = number;
  }
  return value;
}

}  // namespace win32

using win32::narrow;
using win32::native;
using win32::widen;

void KeyKind::close(std::intptr_t handle) noexcept { win32::reg_close(reinterpret_cast<HKEY>(handle)); }

namespace {

// Carries no value type, so one helper serves every StatusResult here.
std::unexpected<Status> fail(LSTATUS code) { return std::unexpected(Status::from_win32(static_cast<std::uint32_t>(code))); }

// KEY_WRITE alone does not grant the right to query values, hence both.
REGSAM rights(KeyAccess access) { return access == KeyAccess::read_write ? KEY_READ | KEY_WRITE : KEY_READ; }

}  // namespace

// Opens the key if it already exists, and creates missing parents along the path.
StatusResult<RegKey> RegKey::create(const std::string& path, KeyAccess access) {
  win32::UniqueKey key;
  LSTATUS r = ::RegCreateKeyExW(HKEY_CURRENT_USER, widen(path).c_str(), 0, nullptr, 0, rights(access), nullptr,
                                key.put(), nullptr);
  if (r != ERROR_SUCCESS) return fail(r);
  RegKey k;
  k.handle_ = win32::adopt<KeyKind>(std::move(key));
  return k;
}

// Unlike create, a missing key is an error here.
StatusResult<RegKey> RegKey::open(const std::string& path, KeyAccess access) {
  win32::UniqueKey key;
  LSTATUS r = ::RegOpenKeyExW(HKEY_CURRENT_USER, widen(path).c_str(), 0, rights(access), key.put());
  if (r != ERROR_SUCCESS) return fail(r);
  RegKey k;
  k.handle_ = win32::adopt<KeyKind>(std::move(key));
  return k;
}

StatusResult<> RegKey::set_string(const std::string& name, const std::string& value, RegType type) {
  std::wstring text = widen(value);
  // The size is in bytes and counts the terminator: "ab" is stored as (2 + 1) * 2 = 6 bytes.
  LSTATUS r = ::RegSetValueExW(native<HKEY>(handle_), widen(name).c_str(), 0, static_cast<DWORD>(type),
                               reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (r != ERROR_SUCCESS) return fail(r);
  return {};
}

StatusResult<> RegKey::set_dword(const std::string& name, std::uint32_t value) {
  DWORD v = value;
  LSTATUS r = ::RegSetValueExW(native<HKEY>(handle_), widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                               sizeof v);
  if (r != ERROR_SUCCESS) return fail(r);
  return {};
}

StatusResult<RegValue> RegKey::query(const std::string& name) const {
  auto value = win32::read_value(native<HKEY>(handle_), widen(name).c_str());
  if (!value) return fail(value.error());
  return std::move(*value);
}

// All or nothing: a value that vanishes between being listed and being read fails the whole call.
StatusResult<std::vector<RegValue>> RegKey::values() const {
  const HKEY key = native<HKEY>(handle_);
  std::vector<RegValue> out;
  for (DWORD i = 0;; ++i) {
    // The name alone here; the value is then read by it, as query reads one.
    LSTATUS r = ERROR_SUCCESS;
    std::wstring name(MAX_PATH, L'\0');
    const bool named = win32::grow(name, [&](wchar_t* buffer, DWORD capacity) {
      DWORD length = capacity;
      r = ::RegEnumValueW(key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr);
      if (r == ERROR_MORE_DATA) return win32::Filled::more();  // it does not say how long the name is
      if (r != ERROR_SUCCESS) return win32::Filled::failure();
      return win32::Filled::wrote(length);
    });
    // The end of the list also arrives as a failed grow, so it must be told apart before the error
    // return.
    if (!named && r == ERROR_NO_MORE_ITEMS) break;
    if (!named) return fail(r);
    auto value = win32::read_value(key, name.c_str());
    if (!value) return fail(value.error());
    out.push_back(std::move(*value));
  }
  return out;
}

// Removes the key itself along with its values and subkeys; a missing key is reported as an error.
StatusResult<> reg_delete_tree(const std::string& path) {
  LSTATUS r = ::RegDeleteTreeW(HKEY_CURRENT_USER, widen(path).c_str());
  if (r != ERROR_SUCCESS) return fail(r);
  return {};
}

}  // namespace vontrel::os
