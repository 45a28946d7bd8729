#include <gtest/gtest.h>

#include <algorithm>

#include "product_payload.h"
#include "version.h"
#include "src/setup/identity.h"
#include "src/setup/paths.h"
#include "src/setup/uninstall_entry.h"
#include "tests/support/test_support.h"

namespace vontrel::setup {
namespace {

using test::write_file;

class UninstallEntryTest : public testing::Test {
 protected:
  // The folder's text as the engine writes it into the registry.
  static std::string text(const fs::path& p) { return os::to_utf8(p); }

  std::vector<os::RegValue> stored() {
    auto key = os::RegKey::open(uninstall_key_path(), os::KeyAccess::read);
    if (!key) return {};
    return key->values().value_or(std::vector<os::RegValue>{});
  }
  void store_location(const std::string& location, os::RegType type = os::RegType::sz) {
    auto key = os::RegKey::create(uninstall_key_path(), os::KeyAccess::read_write);
    ASSERT_TRUE(key);
    if (type == os::RegType::dword)
      ASSERT_TRUE(key->set_dword("InstallLocation", 7));
    else
      ASSERT_TRUE(key->set_string("InstallLocation", location, type));
  }

  test::UserFixture user;
  test::TempDir temp;
};

TEST_F(UninstallEntryTest, WritesElevenValuesOnceAndAgain) {
  const fs::path dir = temp / "Vontrel";
  fs::create_directories(dir);
  write_file(dir / "uninstall.exe", std::string(4096, 'u'));
  ASSERT_TRUE(write_uninstall_entry(dir));
  ASSERT_TRUE(write_uninstall_entry(dir));

  const std::string uninstaller = "\"" + text(dir / "uninstall.exe") + "\"";
  using T = os::RegType;
  struct Expected {
    const char* name;
    T type;
    std::string text;
    std::uint32_t number;
  } expected[] = {
      {"DisplayName", T::sz, "Vontrel Prova", 0},
      {"DisplayVersion", T::sz, VONTREL_VERSION, 0},
      {"DisplayIcon", T::sz, text(dir / "vontrel.exe"), 0},
      {"Publisher", T::sz, "Kestrane Studios", 0},
      {"URLInfoAbout", T::sz, product_website(), 0},
      {"InstallLocation", T::sz, text(dir), 0},
      {"UninstallString", T::sz, uninstaller + " --uninstall", 0},
      {"QuietUninstallString", T::sz, uninstaller + " --uninstall --silent", 0},
      {"EstimatedSize", T::dword, "", static_cast<std::uint32_t>((4096 + PAYLOAD_SIZE) / 1024)},
      {"NoModify", T::dword, "", 1},
      {"NoRepair", T::dword, "", 1},
  };
  // The hive decides the enumeration order (Wine sorts), so look each one up.
  auto values = stored();
  ASSERT_EQ(values.size(), std::size(expected));
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    auto v = std::find_if(values.begin(), values.end(), [&](const os::RegValue& v) { return v.name == e.name; });
    ASSERT_NE(v, values.end());
    EXPECT_EQ(v->type, e.type);
    EXPECT_EQ(v->text, e.text);
    EXPECT_EQ(v->number, e.number);
  }
}

TEST_F(UninstallEntryTest, EstimatedSizeWithoutUninstaller) {
  ASSERT_TRUE(write_uninstall_entry(temp / "nothing here"));
  auto key = os::RegKey::open(uninstall_key_path(), os::KeyAccess::read);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->query("EstimatedSize")->number, PAYLOAD_SIZE / 1024);
}

TEST_F(UninstallEntryTest, ReadInstalled) {
  const fs::path dir = temp / "Vontrel";
  fs::create_directories(dir);
  write_file(dir / "vontrel.exe", "product");
  const fs::path empty = temp / "empty";
  fs::create_directories(empty);

  EXPECT_FALSE(read_installed()) << "absent key";
  test::ScopedEnv expands("VONTREL_EXPANDS_TO", text(dir));

  struct Case {
    const char* name;
    std::string location;
    os::RegType type;
    bool with_version;
    std::optional<std::string> version;  // nullopt: nothing installed
  } cases[] = {
      {"plain", text(dir), os::RegType::sz, true, "0.1.0"},
      {"quoted", "\"" + text(dir) + "\"", os::RegType::sz, true, "0.1.0"},
      {"folder without the product", text(empty), os::RegType::sz, true, std::nullopt},
      {"no DisplayVersion", text(dir), os::RegType::sz, false, ""},
      // Taken as stored, never expanded: expanded, it would name the install.
      {"expandable, unexpanded", "%VONTREL_EXPANDS_TO%", os::RegType::expand_sz, true, std::nullopt},
      {"expandable", text(dir), os::RegType::expand_sz, true, "0.1.0"},
      {"another type", "", os::RegType::dword, true, std::nullopt},
      // Resolved once, as the system resolves it, so every caller works on one text.
      {"unresolved", text(temp / "empty" / ".." / "Vontrel"), os::RegType::sz, true, "0.1.0"},
      // Not absolute: each would name the working folder, which holds a
      // vontrel.exe of somebody else's (see below).
      {"empty", "", os::RegType::sz, true, std::nullopt},
      {"only quotes", "\"\"", os::RegType::sz, true, std::nullopt},
      {"drive without a separator", "C:", os::RegType::sz, true, std::nullopt},
      {"relative", "Vontrel", os::RegType::sz, true, std::nullopt},
  };
  // The working folder holds the product under each of those readings.
  const fs::path working = temp / "working";
  for (const fs::path& folder : {working, working / "Vontrel", working / "C:"}) {
    fs::create_directories(folder);
    write_file(folder / "vontrel.exe", "somebody else's");
  }
  const fs::path before = fs::current_path();
  fs::current_path(working);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)os::reg_delete_tree(uninstall_key_path());
    store_location(c.location, c.type);
    if (c.with_version) {
      ASSERT_TRUE(os::RegKey::open(uninstall_key_path(), os::KeyAccess::read_write)->set_string("DisplayVersion", "0.1.0"));
    }
    auto entry = read_installed();
    EXPECT_EQ(entry.has_value(), c.version.has_value());
    if (!entry || !c.version) continue;
    EXPECT_EQ(entry->version, *c.version);
    EXPECT_EQ(entry->location, dir);
  }
  fs::current_path(before);
}

TEST_F(UninstallEntryTest, RemovesOnlyTheEntryOfTheSameFolder) {
  struct Case {
    const char* stored;
    const char* dir;
    bool removed;
  } cases[] = {
      {"C:\\Users\\u\\Vontrel", "C:\\Users\\u\\Vontrel", true},
      {"\"C:\\Users\\u\\Vontrel\"", "C:\\Users\\u\\Vontrel", true},
      {"C:\\Users\\u\\Vontrel\\", "C:\\Users\\u\\Vontrel", true},
      {"C:\\Users\\\\u\\Vontrel", "C:\\Users\\u\\Vontrel", true},
      {"c:\\Users\\u\\Vontrel", "C:\\Users\\u\\Vontrel", true},
      {"C:\\Users\\u\\vontrel", "C:\\Users\\u\\Vontrel", false},
      {"C:\\Users\\u\\Altro", "C:\\Users\\u\\Vontrel", false},
      {"/home/u/Vontrel/", "/home/u/Vontrel", true},
      {"/home/u/Vontrel", "/home/u/vontrel", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " vs " + c.dir);
    store_location(c.stored);
    remove_uninstall_entry(os::from_utf8(c.dir));
    EXPECT_EQ(!os::RegKey::open(uninstall_key_path(), os::KeyAccess::read).has_value(), c.removed);
    (void)os::reg_delete_tree(uninstall_key_path());
  }
}

TEST_F(UninstallEntryTest, TestIdentityNeverSeesTheRealEntry) {
  const fs::path dir = temp / "Vontrel";
  fs::create_directories(dir);
  write_file(dir / "vontrel.exe", "product");
  const std::string real = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vontrel";
  (void)os::reg_delete_tree(real);
  {
    auto key = os::RegKey::create(real, os::KeyAccess::read_write);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set_string("InstallLocation", text(dir)));
  }
  EXPECT_FALSE(read_installed());
  ASSERT_TRUE(write_uninstall_entry(temp / "other"));
  remove_uninstall_entry(dir);
  auto key = os::RegKey::open(real, os::KeyAccess::read);
  ASSERT_TRUE(key);
  auto values = key->values();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), 1u) << "the real entry is untouched";
  EXPECT_EQ(uninstall_key_path(), real + " Prova");
  (void)os::reg_delete_tree(real);
}

}  // namespace
}  // namespace vontrel::setup
