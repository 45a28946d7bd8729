// The current user's registry hive (on the stand-in, folders of files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/os/handle.h"
#include "src/os/result.h"

namespace vontrel::os {

enum class RegType : std::uint32_t { none = 0, sz = 1, expand_sz = 2, binary = 3, dword = 4 };

struct RegValue {
  std::string name;
  RegType type = RegType::none;
  std::string text;          // REG_SZ / REG_EXPAND_SZ, UTF-8
  std::uint32_t number = 0;  // REG_DWORD
};

// What an opened key may be used for.
enum class KeyAccess { read, read_write };

// An open key under HKEY_CURRENT_USER, closed when the object goes away.
// Paths use backslashes, as the registry does.
class RegKey {
 public:
  RegKey() = default;

  static StatusResult<RegKey> create(const std::string& path, KeyAccess access);
  static StatusResult<RegKey> open(const std::string& path, KeyAccess access);

  StatusResult<> set_string(const std::string& name, const std::string& value, RegType type = RegType::sz);
  StatusResult<> set_dword(const std::string& name, std::uint32_t value);
  // A value as stored. Text that is not valid UTF-16 comes back as WTF-8.
  StatusResult<RegValue> query(const std::string& name) const;
  // Every value, in the order the hive keeps them.
  StatusResult<std::vector<RegValue>> values() const;

 private:
  Handle<KeyKind> handle_;
  std::string path_;  // the stand-in's key; unused on Windows
};

// Deletes a key with all its values and subkeys.
StatusResult<> reg_delete_tree(const std::string& path);

}  // namespace vontrel::os
