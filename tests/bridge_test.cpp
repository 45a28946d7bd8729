// The bridge in process, over a stand-in shell: what it refuses, and that it
// answers every request it can read while bounding what it reads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/commands_fixture.h"

namespace vontrel::host {
namespace {

using namespace test_fixture;
using namespace std::chrono_literals;
using BridgeTest = CommandsTest;

TEST_F(BridgeTest, RefusesBadRequests) {
  struct Case {
    std::string cmd;
    Json args;
  } cases[] = {
      {"run", Json::object()},
      {"run", {{"option", "yes"}}},
      {"run", {{"option", 1}}},
      {"open_page", {{"page", nullptr}}},
      {"event.listen", Json::object()},
      {"format_disk", Json::object()},
      {"window.set_size", Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    Json r = call(c.cmd, c.args);
    EXPECT_EQ(r["ok"], false);
    EXPECT_TRUE(r["error"].is_string());
    EXPECT_FALSE(setup.busy.load());
  }
  EXPECT_FALSE(fs::exists(temp / "Vontrel")) << "no run started";

  // Another origin gets no answer at all, and nothing runs.
  const std::size_t before = shell.posted.size();
  send("run", {{"option", false}}, "https://example.com");
  bridge.receive(kOrigin, "not json");
  bridge.receive(kOrigin, R"({"cmd":"info"})");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(shell.posted.size(), before);
  EXPECT_FALSE(fs::exists(temp / "Vontrel"));
}

TEST_F(BridgeTest, AnswersEveryIdAndBoundsWhatItReads) {
  auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The posted answer whose id is `id`, if one came.
  auto answer = [&](const Json& id) -> std::optional<Json> {
    std::lock_guard lock(shell.mutex);
    for (const auto& m : shell.posted)
      if (m.contains("id") && m["id"] == id) return m;
    return std::nullopt;
  };
  struct Case {
    const char* name;
    std::string text;
    Json id;
    std::optional<bool> ok;  // nullopt: no answer can be given
  } cases[] = {
      // Deep enough to exhaust any thread's stack if copied or destroyed
      // recursively; refused before a tree is built, the id still answered.
      {"deep arguments", R"({"id":"deep","cmd":"info","args":)" + nested(100000) + "}", "deep", false},
      {"deep unused member", R"({"id":"unused","cmd":"info","x":)" + nested(100000) + "}", "unused", false},
      {"deep, no id", R"({"cmd":"info","args":)" + nested(100000) + "}", nullptr, std::nullopt},
      {"deep at the top", nested(100000), nullptr, std::nullopt},
      {"too large", R"({"id":"big","cmd":"info","args":{"x":")" + std::string(kMaxMessageBytes, 'a') + R"("}})", "big", false},
      {"just deep enough", R"({"id":"fits","cmd":"info","args":{"x":)" + nested(kMaxMessageDepth - 2) + "}}", "fits", true},
      // Ids of every JSON type are settled, not only numbers.
      {"text id", R"({"id":"abc","cmd":"info"})", "abc", true},
      {"fractional id", R"({"id":1.5,"cmd":"info"})", 1.5, true},
      {"object id", R"({"id":{"n":1},"cmd":"info"})", Json{{"n", 1}}, true},
      // A lone surrogate escape would make the whole message unreadable.
      {"lone surrogate in an argument", R"({"id":"lone","cmd":"info","args":{"x":"\ud800"}})", "lone", true},
      {"lone surrogate in the command", R"({"id":"cmd","cmd":"info\udc00"})", "cmd", false},
      {"a valid pair stays one character", R"({"id":"pair","cmd":"open_page","args":{"page":"\ud83d\ude00"}})", "pair", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = shell.posted.size();
    bridge.receive(kOrigin, c.text);
    if (!c.ok) {
      EXPECT_EQ(shell.posted.size(), before) << "nothing can be answered";
      continue;
    }
    auto got = answer(c.id);
    ASSERT_TRUE(got) << "never answered";
    EXPECT_EQ((*got)["ok"], *c.ok) << got->dump();
  }
  EXPECT_EQ((*answer("cmd"))["error"], "Comando sconosciuto: info\xEF\xBF\xBD.");
}

}  // namespace
}  // namespace vontrel::host
