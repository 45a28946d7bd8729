#include <gtest/gtest.h>

#include "src/main/windowed.h"

namespace vontrel::startup {
namespace {

TEST(Windowed, TheContextIsBuiltOnItsOwnThreadOrTheUserIsToldWhyNot) {
  struct Case {
    const char* name;
    bool thread_starts;
    bool built;
  } cases[] = {
      {"the thread runs", true, true},
      // The user must read why: the sentence ends with a reason, never with nothing.
      {"the thread cannot start", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t stack = 0;
    auto context = check_page_files_on_thread([&](std::size_t bytes, const std::function<void()>& fn) {
      // Recorded before the refusal, so the 8 MiB (8388608 bytes) check holds in both cases.
      stack = bytes;
      if (c.thread_starts) fn();
      return c.thread_starts;
    });
    EXPECT_EQ(stack, 8u * 1024 * 1024);
    // Must be fatal: error() below may only be read when no value is held.
    ASSERT_EQ(context.has_value(), c.built);
    if (!c.built) {
      EXPECT_EQ(context.error(), "il thread che lo costruisce non è partito");
    }
  }
}

}  // namespace
}  // namespace vontrel::startup
