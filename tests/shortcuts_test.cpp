#include <gtest/gtest.h>

#include "src/setup/delete_with_retry.h"
#include "src/setup/paths.h"
#include "src/setup/shortcuts.h"
#include "src/setup/setup.h"
#include "src/setup/uninstall.h"
#include "tests/support/test_support.h"

namespace vontrel::setup {
namespace {

class ShortcutsTest : public testing::Test {
 protected:
  fs::path start_menu_link() { return *os::known_folder(os::KnownFolder::programs) / os::from_utf8(shortcut_name()); }

  test::UserFixture user;
  test::TempDir temp;
};

TEST_F(ShortcutsTest, CreatedLinkReadsBackItsTarget) {
  EXPECT_EQ(shortcut_name(), "Vontrel Prova.lnk");
  const fs::path first = temp / "first" / "vontrel.exe", second = temp / "second" / "vontrel.exe";
  ASSERT_TRUE(create_shortcut(start_menu_link(), first));
  EXPECT_EQ(os::read_link_target(start_menu_link()).value_or(fs::path()), first);
  ASSERT_TRUE(create_shortcut(start_menu_link(), second));
  EXPECT_EQ(os::read_link_target(start_menu_link()).value_or(fs::path()), second);
  int links = 0;
  for (const auto& e : fs::directory_iterator(start_menu_link().parent_path()))
    links += e.path().filename() == start_menu_link().filename();
  EXPECT_EQ(links, 1);
}

TEST_F(ShortcutsTest, RemovesOnlyOurLinks) {
  const std::string ours = os::to_utf8(temp / "Vontrel" / "vontrel.exe");
  const std::string accented = os::to_utf8(temp / "Città" / "vontrel.exe");
  std::string upper = ours;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  struct Case {
    const char* name;
    std::optional<std::string> link_target;  // nullopt: a file that is no link
    std::string target;                      // what the removal looks for
    bool removed;
  } cases[] = {
      {"same target", ours, ours, true},
      {"ASCII case differs", upper, ours, true},
      {"non-ASCII case differs", os::to_utf8(temp / "CittÀ" / "vontrel.exe"), accented, false},
      {"another folder", os::to_utf8(temp / "Altro" / "vontrel.exe"), ours, false},
      {"not a link", std::nullopt, ours, false},
      {"target of 1,024 units", ours + std::string(1024 - ours.size(), 'x'), ours + std::string(1024 - ours.size(), 'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = start_menu_link();
    if (c.link_target)
      ASSERT_TRUE(create_shortcut(link, os::from_utf8(*c.link_target)));
    else
      test::write_file(link, "just a file");
    remove_shortcut_if_ours(link, os::from_utf8(c.target));
    EXPECT_EQ(!fs::exists(link), c.removed);
    (void)delete_with_retry(link);
  }
  remove_shortcut_if_ours(start_menu_link(), os::from_utf8(ours));  // missing file: nothing happens
  EXPECT_FALSE(fs::exists(start_menu_link()));
}

}  // namespace
}  // namespace vontrel::setup
