// Which lock a run claims. Under the test identity a suite's tag gives it a
// lock of its own, so suites side by side as one user do not refuse each
// other's runs; a tag that is not plain, and any tag under the product's own
// identity, changes nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "src/setup/identity.h"
#include "src/setup/run_lock.h"
#include "src/setup/texts.h"
#include "tests/support/test_support.h"

namespace vontrel::setup {
namespace {

// Whether a run claiming the lock now, on a thread of its own (a Windows
// mutex is its holder thread's again), would get it; given back at once.
bool free_for(std::optional<std::string> identity, std::optional<std::string> tag) {
  test::ScopedEnv id(kTestVariable, identity), suite(kTestRunLockVariable, tag);
  bool taken = false;
  std::thread([&] {
    auto lock = claim_run(0);
    taken = lock.has_value();
    if (!lock) {
      EXPECT_EQ(lock.error(), kAnotherRunText);
    }
  }).join();
  return taken;
}

TEST(ClaimRun, ASuitesTagNamesALockOfItsOwn) {
  const struct {
    const char* held_by;
    std::optional<std::string> held_identity, held_tag;
    const char* asked_by;
    std::optional<std::string> identity, tag;
    bool free;
  } cases[] = {
      {"a test run without a tag", "1", std::nullopt, "another without one", "1", std::nullopt, false},
      {"a test run without a tag", "1", std::nullopt, "one with a tag", "1", "suite-b", true},
      {"a test run without a tag", "1", std::nullopt, "one whose tag is not plain", "1", "../suite", false},
      {"a test run without a tag", "1", std::nullopt, "one whose tag is a name with a separator", "1", "a\\b", false},
      {"a suite's run", "1", "suite-a", "the same suite's", "1", "suite-a", false},
      {"a suite's run", "1", "suite-a", "another suite's", "1", "suite-b", true},
      {"the product's run", std::nullopt, std::nullopt, "the product's with a tag", std::nullopt, "suite-b", false},
      {"the product's run", std::nullopt, std::nullopt, "a test run's", "1", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.held_by) + ", then " + c.asked_by);
    std::optional<os::RunLock> held;
    {
      test::ScopedEnv id(kTestVariable, c.held_identity), suite(kTestRunLockVariable, c.held_tag);
      auto lock = claim_run(0);
      ASSERT_TRUE(lock) << lock.error();
      held = std::move(*lock);
    }
    EXPECT_EQ(free_for(c.identity, c.tag), c.free);
  }
}

}  // namespace
}  // namespace vontrel::setup
