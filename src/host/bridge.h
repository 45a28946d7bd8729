// The page ↔ native bridge: requests from the page are checked (origin,
// shape, command, arguments) and dispatched to a command table; every
// request that can be answered is answered exactly once.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/host/shell.h"
#include "src/host/task_pool.h"

namespace vontrel::host {

using Json = nlohmann::ordered_json;

// A command's outcome: a JSON value, or an Italian sentence the page shows.
using CommandResult = os::Checked<Json, std::string>;

struct Command {
  enum class Runs { on_event_loop, on_pool };
  std::string name;
  // Required arguments and their JSON types, checked before the command runs.
  std::vector<std::pair<std::string, Json::value_t>> arguments;
  Runs runs = Runs::on_event_loop;
  std::function<CommandResult(const Json& args)> handler;
};

// What the bridge reads of a message. The page's own requests are a few
// hundred bytes, two levels deep; a message past either limit is refused
// before any tree is built from it (answered with an error when its
// top-level id can be read, dropped otherwise), so no message can make the
// JSON library recurse deep enough to exhaust a thread's stack.
inline constexpr std::size_t kMaxMessageBytes = 1 << 20;
inline constexpr std::size_t kMaxMessageDepth = 32;

class Bridge {
 public:
  Bridge(Shell& shell, TaskPool& pool, std::string origin);

  void add(Command command);

  // A message from the page (event-loop thread). Messages from any origin but
  // the page host's are dropped unanswered. Any message with a top-level
  // "id", of whatever JSON type, is answered with that id.
  void receive(std::string_view origin, std::string_view text);

  // Sends an event to the page if it listens for it (any thread).
  void emit(const std::string& event, const Json& payload);

 private:
  void reply(const Json& id, const CommandResult& result);
  void dispatch(const Command& command, Json id, Json args);

  Shell& shell_;
  TaskPool& pool_;
  std::string origin_;
  std::vector<Command> commands_;
  std::mutex listening_mutex_;
  std::set<std::string> listening_;
};

}  // namespace vontrel::host
