#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/setup/identity.h"
#include "src/setup/in_use.h"
#include "src/setup/install.h"
#include "src/setup/shortcuts.h"
#include "src/setup/uninstall.h"
#include "src/setup/uninstall_entry.h"
#include "tests/support/test_support.h"

namespace vontrel::setup {
namespace {

using test::read_file;
using test::write_file;

class UninstallTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = temp / "Vontrel";
    ASSERT_TRUE(install(dir, true, [](double) {}));
    test::wait_until_free(dir / "vontrel.exe");
  }
  fs::path link(os::KnownFolder folder) { return *os::known_folder(folder) / os::from_utf8(shortcut_name()); }
  bool entry_exists() { return os::RegKey::open(uninstall_key_path(), os::KeyAccess::read).has_value(); }

  test::UserFixture user;
  test::TempDir temp;
  fs::path dir;
  std::vector<double> reports;
  Report record = [this](double f) { reports.push_back(f); };
};

TEST_F(UninstallTest, RemovesEverythingTheInstallMade) {
  ASSERT_TRUE(fs::exists(link(os::KnownFolder::desktop)));
  auto removed = uninstall(dir, false, record);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(fs::exists(link(os::KnownFolder::programs)));
  EXPECT_FALSE(fs::exists(link(os::KnownFolder::desktop)));
  EXPECT_FALSE(entry_exists());
  EXPECT_EQ(reports, (std::vector<double>{0.2, 0.6, 1.0}));
  EXPECT_TRUE(fs::exists(temp.path())) << "folders above the install folder stay";
}

TEST_F(UninstallTest, FolderWithoutInstallOnlyLosesItselfWhenEmpty) {
  const fs::path empty = temp / "empty";
  fs::create_directories(empty);
  ASSERT_TRUE(uninstall(empty, false, record));
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_EQ(reports, (std::vector<double>{0.2, 0.6, 1.0}));
  EXPECT_TRUE(fs::exists(dir / "vontrel.exe")) << "another install is not touched";
  EXPECT_TRUE(entry_exists()) << "the entry names another folder";
  EXPECT_TRUE(fs::exists(link(os::KnownFolder::programs))) << "the shortcut points at another folder";
}

TEST_F(UninstallTest, UserFilesKeepTheFolder) {
  write_file(dir / "progetto.txt", "mine");
  auto removed = uninstall(dir, false, record);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(read_file(dir / "progetto.txt"), "mine");
  EXPECT_FALSE(fs::exists(dir / "vontrel.exe"));
  EXPECT_FALSE(fs::exists(dir / "uninstall.exe"));
}

TEST_F(UninstallTest, ReadOnlyProductIsDeleted) {
  fs::permissions(dir / "vontrel.exe", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  ASSERT_EQ(fs::status(dir / "vontrel.exe").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_TRUE(check_not_running(dir)) << "read-only is not running";
  auto removed = uninstall(dir, false, record);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(dir / "vontrel.exe"));
}

TEST_F(UninstallTest, PurgeDeletesSettingsOnlyWhenAskedAndNotUnderTest) {
  struct Case {
    bool purge, test_identity, appdata, localappdata;
    bool roaming_gone, local_gone;
  } cases[] = {
      {false, false, true, true, false, false},
      {true, false, true, true, true, true},
      {true, true, true, true, false, false},
      {true, false, false, true, false, true},
      {true, false, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "purge " << c.purge << " test " << c.test_identity << " APPDATA "
                                    << c.appdata << " LOCALAPPDATA " << c.localappdata);
    const fs::path roaming = temp / "Roaming", local = temp / "Local";
    for (const auto& base : {roaming, local}) {
      fs::create_directories(base / kProductIdentifier / "sub");
      write_file(base / kProductIdentifier / "sub" / "settings.json", "{}");
    }
    test::ScopedEnv appdata("APPDATA", c.appdata ? std::optional(os::to_utf8(roaming)) : std::nullopt);
    test::ScopedEnv localappdata("LOCALAPPDATA", c.localappdata ? std::optional(os::to_utf8(local)) : std::nullopt);
    test::ScopedEnv identity(kTestVariable, c.test_identity ? std::optional<std::string>("") : std::nullopt);
    ASSERT_TRUE(uninstall(temp / "nothing", c.purge, [](double) {}));
    EXPECT_EQ(!fs::exists(roaming / kProductIdentifier), c.roaming_gone);
    EXPECT_EQ(!fs::exists(local / kProductIdentifier), c.local_gone);
  }
}

// Share modes exist only on Windows: the Linux stand-in cannot refuse a delete.
class LockedProductTest : public UninstallTest {
 protected:
  void SetUp() override {
    if (os::kPosixPaths) GTEST_SKIP() << "no share modes on this platform";
    UninstallTest::SetUp();
  }
  // Locks vontrel.exe once the shortcuts are gone (the running-product check
  // has passed by then) and lets it go after `hold`.
  void lock_after_shortcuts(std::chrono::milliseconds hold) {
    record = [this, hold](double f) {
      reports.push_back(f);
      if (f != 0.2) return;
      test::wait_until_free(dir / "vontrel.exe");
      auto file = os::File::open_existing_exclusive(dir / "vontrel.exe");
      ASSERT_TRUE(file);
      holder = std::thread([f = std::move(*file), hold]() mutable {
        std::this_thread::sleep_for(hold);
        f.close();
      });
    };
  }
  void TearDown() override {
    if (holder.joinable()) holder.join();
  }
  std::thread holder;
};

TEST_F(LockedProductTest, ShortLockIsWaitedOut) {
  lock_after_shortcuts(std::chrono::milliseconds(1000));
  auto removed = uninstall(dir, false, record);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(LockedProductTest, LongLockFailsAndKeepsFilesAndEntry) {
  lock_after_shortcuts(std::chrono::milliseconds(5000));
  auto r = uninstall(dir, false, record);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Vontrel è aperto. Salva il lavoro, chiudilo e riprova.");
  EXPECT_FALSE(fs::exists(link(os::KnownFolder::programs)));
  EXPECT_FALSE(fs::exists(link(os::KnownFolder::desktop)));
  EXPECT_TRUE(fs::exists(dir / "vontrel.exe"));
  EXPECT_TRUE(fs::exists(dir / "uninstall.exe"));
  EXPECT_TRUE(entry_exists());
  EXPECT_EQ(reports, (std::vector<double>{0.2}));
}

TEST(ScheduleSelfDelete, DeletesOnlyACopyInTheTemporaryFolder) {
  // The temporary folder's name holds every character the shell could read
  // as syntax; a decoy sits where an expanded %OS% would point.
  test::TempDir base;
  const fs::path tmp = base / "t %OS% !x! ^&() y";
  const fs::path decoy_dir = base / "t Windows_NT !x! ^&() y";
  fs::create_directories(tmp);
  fs::create_directories(decoy_dir);
  test::ScopedEnv t1("TMP", os::to_utf8(tmp)), t2("TEMP", os::to_utf8(tmp)), t3("TMPDIR", os::to_utf8(tmp));
  ASSERT_EQ(os::to_utf8(os::temp_directory()->lexically_normal()), os::to_utf8(tmp.lexically_normal()) + (os::kPosixPaths ? "" : "\\"));

  // A ping planted in the temporary folder would run if the shell looked it up there.
  const fs::path marker = base / "planted-ran.txt";
  for (const char* name : {"ping.bat", "PING.cmd"})
    write_file(tmp / name, "@echo ran > \"" + os::to_utf8(marker) + "\"\r\n");

  struct Case {
    fs::path file;
    bool deleted;
  } cases[] = {
      {tmp / "Vontrel-Uninstall-4242.exe", true},
      {decoy_dir / "Vontrel-Uninstall-4242.exe", false},
      {tmp / "sub" / "Vontrel-Uninstall-4243.exe", false},
      {tmp / "Vontrel-Setup-4244.exe", false},
      {tmp / "vontrel-uninstall-4245.exe", false},
      {tmp / "Vontrel-Uninstall-%OS%.exe", false},
  };
  for (const auto& c : cases) {
    fs::create_directories(c.file.parent_path());
    write_file(c.file, "copy");
    schedule_self_delete(c.file);
  }
  schedule_self_delete({});
  for (int i = 0; i < 100 && fs::exists(cases[0].file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(c.file), c.deleted) << os::to_utf8(c.file);
  EXPECT_FALSE(fs::exists(marker)) << "a planted ping ran";
}

}  // namespace
}  // namespace vontrel::setup
