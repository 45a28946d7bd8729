// The folder and name rules, on both targets: which paths Windows takes as
// absolute and where their roots end, the uninstaller's name, and how two
// link targets compare.
#include <gtest/gtest.h>

#include "src/os/windows_path.h"
#include "src/setup/identity.h"
#include "src/setup/install_dir.h"
#include "src/setup/paths.h"
#include "src/setup/uninstall_entry.h"
#include "tests/support/test_support.h"

namespace vontrel::setup {
namespace {

namespace fs = std::filesystem;

TEST(Paths, AbsoluteWindowsPaths) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\Program Files\\Vontrel", true},
      {"d:/tools", true},
      {"D:\\", true},
      {"\\\\server\\share\\dir", true},
      {"\\\\server\\share", true},
      {"\\\\server\\share\\", true},
      {"\\\\?\\UNC\\server\\share\\wv2", true},
      {"\\\\?\\", false},
      {"\\\\\\share", false},
      {"//server/share", true},
      {"\\\\?\\C:\\x", true},
      {"\\\\.\\pipe\\x", true},
      {"C:", false},
      {"C:relative", false},
      {"\\foo", false},
      {"/foo", false},
      {"relative\\path", false},
      {"\\\\server", false},
      {"\\\\server\\", false},
      {"1:\\x", false},
      {"", false},
      {"--silent", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::is_absolute_windows_path(std::string_view(c.path)), c.absolute) << c.path;
    // The same rule on the system's own text.
    const std::wstring wide(c.path, c.path + std::char_traits<char>::length(c.path));
    EXPECT_EQ(os::is_absolute_windows_path(std::wstring_view(wide)), c.absolute) << c.path;
  }
}

// Where the root ends decides where a folder walk starts and whether a path
// may be resolved and prefixed: a root counted one unit short makes the walk
// try to create the drive or the share itself.
TEST(Paths, RootLengthOfEveryForm) {
  const struct {
    const char* comment;
    std::wstring_view path;
    std::size_t length;
  } cases[] = {
      {"drive", L"C:\\x", 3},
      {"drive, forward slash", L"C:/x", 3},
      {"drive alone", L"C:", 2},
      {"drive-relative: no separator to count", L"C:x", 2},
      {"share", L"\\\\server\\share\\x", 15},
      {"share alone", L"\\\\server\\share", 14},
      {"share, forward slashes", L"//server/share/x", 15},
      {"server without a share", L"\\\\server", 8},
      {"verbatim drive", L"\\\\?\\C:\\x", 7},
      {"verbatim drive alone", L"\\\\?\\C:", 6},
      {"verbatim share", L"\\\\?\\UNC\\server\\share\\x", 21},
      {"verbatim share, lower case", L"\\\\?\\unc\\server\\share\\x", 21},
      {"verbatim share alone", L"\\\\?\\UNC\\server\\share", 20},
      {"device", L"\\\\.\\pipe\\x", 9},
      {"relative", L"a\\b", 0},
      {"empty", L"", 0},
      {"rooted on the current drive", L"\\x", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(os::windows_root_length(c.path), c.length);
  }
}

TEST(Paths, UninstallerNameIgnoresAsciiCase) {
  EXPECT_TRUE(is_uninstaller_name("uninstall.exe"));
  EXPECT_TRUE(is_uninstaller_name("Uninstall.EXE"));
  EXPECT_FALSE(is_uninstaller_name("uninstall.exe.bak"));
  EXPECT_FALSE(is_uninstaller_name("uninstall"));
  EXPECT_FALSE(is_uninstaller_name("Vontrel-Uninstall-12.exe"));
}

TEST(Paths, SameLinkTargetFoldsOnlyAscii) {
  EXPECT_TRUE(same_link_target("C:\\A\\b.EXE", "c:\\a\\B.exe"));
  EXPECT_FALSE(same_link_target("C:\\É", "C:\\é"));
  EXPECT_FALSE(same_link_target("C:\\a", "C:\\a\\"));
}

// The one rule for the folder a run works on: a usable --dir wins, then the
// registered install, then the default; a --dir passed over never leaves the
// run without a folder.
TEST(Paths, ChooseDirTakesGivenThenRegisteredThenDefault) {
  test::UserFixture user;
  test::TempDir temp;
  test::ScopedEnv local("LOCALAPPDATA", os::to_utf8(temp.path()));
  const fs::path standard = temp / "Vontrel Prova";
  const fs::path registered = temp / "Registrata";
  const fs::path apps = temp / "Apps";
  const std::string sep = os::kPosixPaths ? "/" : "\\";
  const struct Case {
    const char* comment;
    std::optional<std::string> given;
    bool installed;  // a registered install whose folder holds the product
    bool entry;      // the registered location, with or without the product
    fs::path dir;
    FolderSource source;
  } cases[] = {
      {"no --dir, nothing registered", std::nullopt, false, false, standard, FolderSource::standard},
      {"an absolute --dir", os::to_utf8(apps), false, false, apps, FolderSource::given},
      {"an absolute --dir ending in a separator", os::to_utf8(apps) + sep, false, false, apps, FolderSource::given},
      {"an absolute --dir beats the registered install", os::to_utf8(apps), true, true, apps, FolderSource::given},
      {"a relative --dir", std::string("Logged"), false, false, standard, FolderSource::standard},
      {"a relative --dir, an install registered", std::string("Logged"), true, true, registered,
       FolderSource::registered},
      {"an empty --dir", std::string(), true, true, registered, FolderSource::registered},
      {"no --dir, an install registered", std::nullopt, true, true, registered, FolderSource::registered},
      {"no --dir, the registered folder lost its product", std::nullopt, false, true, standard,
       FolderSource::standard},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    (void)os::reg_delete_tree(uninstall_key_path());
    std::error_code ec;
    fs::remove_all(registered, ec);
    fs::create_directories(registered);
    if (c.installed) test::write_file(product_path(registered), "x");
    if (c.entry) {
      auto key = os::RegKey::create(uninstall_key_path(), os::KeyAccess::read_write);
      ASSERT_TRUE(key);
      ASSERT_TRUE(key->set_string("InstallLocation", os::to_utf8(registered), os::RegType::sz));
    }
    auto chosen = choose_dir(c.given);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->dir, c.dir);
    EXPECT_EQ(chosen->source, c.source);
  }
  (void)os::reg_delete_tree(uninstall_key_path());
}

// A folder picked in the dialog is named like any install folder and passes
// the rule --dir passes.
TEST(Paths, NamePickedFolder) {
  const std::string root = os::kPosixPaths ? "/" : "D:\\";
  const std::string apps = os::kPosixPaths ? "/opt/apps" : "C:\\Apps";
  const std::string sep = os::kPosixPaths ? "/" : "\\";
  const struct {
    std::string chosen;
    std::optional<std::string> named;
  } cases[] = {
      {root, root + "Vontrel"},
      {apps, apps + sep + "Vontrel"},
      {apps + sep, apps + sep + "Vontrel"},
      {apps + sep + "VONTREL", apps + sep + "VONTREL"},
      {apps + sep + "Vontrel" + sep, apps + sep + "Vontrel"},
      {apps + sep + "Vontrel2", apps + sep + "Vontrel2" + sep + "Vontrel"},
      {"apps", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    auto named = name_picked_folder(os::from_utf8(c.chosen));
    ASSERT_EQ(named.has_value(), c.named.has_value());
    if (named) {
      EXPECT_EQ(os::to_utf8(*named), *c.named);
    }
  }
}

}  // namespace
}  // namespace vontrel::setup
