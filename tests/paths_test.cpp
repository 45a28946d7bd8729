// The folder and name rules, on both targets: which folders a run may work
// on, how two folders and two link targets compare, the uninstaller's name,
// and the one choice of the folder a run works on.
#include <gtest/gtest.h>

#include "src/setup/identity.h"
#include "src/setup/install_dir.h"
#include "src/setup/paths.h"
#include "src/setup/uninstall_entry.h"
#include "tests/support/test_support.h"

namespace vontrel::setup {
namespace {

namespace fs = std::filesystem;

TEST(Paths, UninstallerNameIgnoresAsciiCase) {
  EXPECT_TRUE(is_uninstaller_name("uninstall.exe"));
  EXPECT_TRUE(is_uninstaller_name("Uninstall.EXE"));
  EXPECT_FALSE(is_uninstaller_name("uninstall.exe.bak"));
  EXPECT_FALSE(is_uninstaller_name("uninstall"));
  EXPECT_FALSE(is_uninstaller_name("Vontrel-Uninstall-12.exe"));
}

// Texts in WTF-8 where a name holds a lone UTF-16 surrogate: two names that
// differ only there read alike once made fit for showing (each unit becomes
// U+FFFD), so a comparison through shown text took one for the other.
constexpr const char* kLoneHigh = "\xED\xA0\x80";  // U+D800
constexpr const char* kLoneLow = "\xED\xB0\x80";   // U+DC00

TEST(Paths, SameLinkTargetFoldsOnlyAscii) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"C:\\A\\b.EXE", "c:\\a\\B.exe", true},
      {"C:\\É", "C:\\é", false},
      {"C:\\a", "C:\\a\\", false},
      {std::string("C:\\x") + kLoneHigh + "\\vontrel.exe", std::string("C:\\x") + kLoneLow + "\\vontrel.exe", false},
      {std::string("C:\\x") + kLoneHigh + "\\vontrel.exe", std::string("c:\\X") + kLoneHigh + "\\VONTREL.exe", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(same_link_target(os::from_utf8(c.a), os::from_utf8(c.b)), c.same);
  }
}

// Whether a removal's folder is the registered one, and whether a program
// runs from the temporary folder: component by component, in the system's
// own units.
TEST(Paths, SameFolder) {
  const struct {
    const char* comment;
    std::string a, b;
    bool same;
  } cases[] = {
      {"the same text", "C:\\Apps\\Vontrel", "C:\\Apps\\Vontrel", true},
      {"a drive letter in either case", "C:\\Apps", "c:\\Apps", true},
      {"other letters' case counts", "C:\\Apps", "C:\\apps", false},
      {"a trailing separator", "C:\\Apps\\", "C:\\Apps", true},
      {"repeated separators", "C:\\\\Apps\\\\Vontrel", "C:\\Apps\\Vontrel", true},
      {"either separator", "C:/Apps/Vontrel", "C:\\Apps\\Vontrel", true},
      {"a share is not a rooted folder", "\\\\server\\share", "\\server\\share", false},
      {"a folder inside the other", "C:\\Apps\\Vontrel", "C:\\Apps", false},
      {"POSIX folders alike", "/opt/apps/", "/opt/apps", true},
      {"names that differ only in a unit that is no text",
       std::string("C:\\x") + kLoneHigh, std::string("C:\\x") + kLoneLow, false},
      {"the same unit that is no text", std::string("C:\\x") + kLoneHigh, std::string("C:\\x") + kLoneHigh, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(same_folder(os::from_utf8(c.a), os::from_utf8(c.b)), c.same);
    EXPECT_EQ(same_folder(os::from_utf8(c.b), os::from_utf8(c.a)), c.same);
  }
}

// The rule --dir, the registered location and a picked folder all pass: only
// an absolute folder, resolved once as the system resolves it.
TEST(Paths, UsableFolder) {
  const bool posix = os::kPosixPaths;
  const struct {
    const char* comment;
    std::string text;
    std::optional<std::string> folder;
  } cases[] = {
      {"absolute", posix ? "/opt/apps" : "C:\\Apps", posix ? "/opt/apps" : "C:\\Apps"},
      {"a trailing separator dropped", posix ? "/opt/apps/" : "C:\\Apps\\", posix ? "/opt/apps" : "C:\\Apps"},
      {"dot components resolved", posix ? "/opt/./x/../apps" : "C:\\.\\x\\..\\Apps", posix ? "/opt/apps" : "C:\\Apps"},
      {"a drive's or the system's root", posix ? "/" : "D:\\", posix ? "/" : "D:\\"},
      {"relative", "Apps", std::nullopt},
      {"relative to the working folder", posix ? "./apps" : ".\\Apps", std::nullopt},
      {"relative to a drive's current folder", "C:Apps", std::nullopt},
      {"rooted on the current drive", "\\Apps", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto folder = usable_dir(c.text);
    ASSERT_EQ(folder.has_value(), c.folder.has_value()) << c.text;
    if (folder) {
      EXPECT_EQ(os::to_utf8(*folder), *c.folder);
    }
  }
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
    DirSource source;
  } cases[] = {
      {"no --dir, nothing registered", std::nullopt, false, false, standard, DirSource::standard},
      {"an absolute --dir", os::to_utf8(apps), false, false, apps, DirSource::given},
      {"an absolute --dir ending in a separator", os::to_utf8(apps) + sep, false, false, apps, DirSource::given},
      {"an absolute --dir beats the registered install", os::to_utf8(apps), true, true, apps, DirSource::given},
      {"a relative --dir", std::string("Logged"), false, false, standard, DirSource::standard},
      {"a relative --dir, an install registered", std::string("Logged"), true, true, registered,
       DirSource::registered},
      {"an empty --dir", std::string(), true, true, registered, DirSource::registered},
      {"no --dir, an install registered", std::nullopt, true, true, registered, DirSource::registered},
      {"no --dir, the registered folder lost its product", std::nullopt, false, true, standard,
       DirSource::standard},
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
    auto named = name_picked_dir(os::from_utf8(c.chosen));
    ASSERT_EQ(named.has_value(), c.named.has_value());
    if (named) {
      EXPECT_EQ(os::to_utf8(*named), *c.named);
    }
  }
}

}  // namespace
}  // namespace vontrel::setup
