#include "src/host/bridge.h"

#include <algorithm>
#include <exception>

#include "src/host/url.h"
#include "src/os/log.h"
#include "src/setup/texts.h"

namespace vontrel::host {

namespace {

const char* type_name(Json::value_t t) {
  switch (t) {
    case Json::value_t::boolean:
      return setup::kBooleanWord;
    case Json::value_t::string:
      return setup::kTextWord;
    default:
      return setup::kValueWord;
  }
}

// number_float in a command's declaration accepts integers as well, because the parser gives 3 and
// 3.5 different types; other types must match exactly.
bool has_type(const Json& v, Json::value_t t) { return t == Json::value_t::number_float ? v.is_number() : v.type() == t; }

// The unit of a "\uXXXX" escape starting at `at`, or -1.
int escaped_unit(std::string_view text, std::size_t at) {
  // A start too near the end, or past it, fails the first test before any character is read, so
  // scan can probe i + 6 without a check of its own.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int d = hex_digit(text[i]);
    if (d < 0) return -1;
    // Each digit shifts the earlier ones by four bits: D83D goes 13, 216, 3459, 55357.
    unit = unit * 16 + d;
  }
  return unit;
}

// One pass over the raw text, before any tree is built: how deep its arrays
// and objects nest, and each escaped lone surrogate (which the JSON library
// refuses, losing the id with the rest) turned into U+FFFD, in place.
std::size_t scan(std::string& text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Brackets count only outside strings, so {"a":"[["} has depth 1. A stray closing bracket at
    // depth 0 is ignored, which keeps the unsigned counter from wrapping.
    if (!in_string) {
      if (c == '"') in_string = true;
      else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
      else if ((c == ']' || c == '}') && depth > 0) --depth;
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      const int unit = escaped_unit(text, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const int next = escaped_unit(text, i + 6);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          // The pair is 12 characters long; the loop's own increment adds the last one.
          i += 11;  // a whole pair
          continue;
        }
      }
      // This catches a high surrogate without a low one after it, and a low one on its own. Four
      // digits replace four, so the text keeps its length and the index stays right.
      if (unit >= 0xD800 && unit <= 0xDFFF) text.replace(i + 2, 4, "FFFD");
      i += unit >= 0 ? 5 : 1;
    }
  }
  return deepest;
}

// Only the top-level "id" of a message too large or too deep to be read
// whole; every other member is skipped by the parser, so nothing of it is built.
Json id_only(std::string_view text) {
  auto keep = [](int depth, nlohmann::json::parse_event_t event, Json& parsed) {
    using E = nlohmann::json::parse_event_t;
    // Keys of the outermost object are reported at depth 1; an "id" nested deeper is not mistaken
    // for the message's own.
    if (event == E::key) return depth == 1 && parsed == "id";
    // Containers are kept at depth 0 alone, so an id that is itself an array or object is left out
    // and such an oversized message gets no answer.
    if (event == E::object_start || event == E::array_start) return depth == 0;
    return true;
  };
  return Json::parse(text, keep, false);
}

}  // namespace

Bridge::Bridge(Shell& shell, TaskPool& pool, std::string origin)
    : shell_(shell), pool_(pool), origin_(std::move(origin)) {
  // The shell's own operations that the page may use; every other one is unknown.
  add({"event.listen", {{"event", Json::value_t::string}}, Command::Runs::on_event_loop, [this](const Json& a) -> CommandResult {
         std::lock_guard lock(listening_mutex_);
         listening_.insert(a["event"].get<std::string>());
         return Json();
       }});
  add({"event.unlisten", {{"event", Json::value_t::string}}, Command::Runs::on_event_loop, [this](const Json& a) -> CommandResult {
         std::lock_guard lock(listening_mutex_);
         listening_.erase(a["event"].get<std::string>());
         return Json();
       }});
  add({"window.start_dragging", {}, Command::Runs::on_event_loop, [this](const Json&) -> CommandResult {
         shell_.start_dragging();
         return Json();
       }});
}

void Bridge::add(Command command) { commands_.push_back(std::move(command)); }

void Bridge::receive(std::string_view origin, std::string_view raw) {
  if (origin != origin_) return;
  std::string text(raw);
  const std::size_t depth = scan(text);
  if (text.size() > kMaxMessageBytes || depth > kMaxMessageDepth) {
    Json message = id_only(text);
    if (message.is_object() && message.contains("id"))
      reply(message["id"], std::unexpected(text.size() > kMaxMessageBytes ? setup::kRequestTooLargeText : setup::kRequestTooDeepText));
    return;
  }
  Json message = Json::parse(text, nullptr, false);
  // Without an id there is no promise to settle.
  if (message.is_discarded() || !message.is_object() || !message.contains("id")) return;
  Json id = std::move(message["id"]);
  if (!message.contains("cmd") || !message["cmd"].is_string()) return reply(id, std::unexpected(setup::kInvalidRequestText));
  const std::string name = message["cmd"].get<std::string>();
  auto command = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == name; });
  if (command == commands_.end()) return reply(id, std::unexpected(setup::unknown_command_text(name)));

  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
  if (!args.is_object()) return reply(id, std::unexpected(setup::invalid_arguments_text(name)));
  for (const auto& [key, type] : command->arguments) {
    if (!args.contains(key) || !has_type(args[key], type))
      return reply(id, std::unexpected(setup::missing_argument_text(key, type_name(type), name)));
  }
  dispatch(*command, std::move(id), std::move(args));
}

void Bridge::dispatch(const Command& command, Json id, Json args) {
  // The page's arguments are switches and names of its own, never a secret.
  os::log("comando dalla pagina: " + command.name + " " + args.dump(-1, ' ', false, Json::error_handler_t::replace));
  auto run = [this, name = command.name, handler = command.handler, id = std::move(id), args = std::move(args)] {
    CommandResult result;
    try {
      result = handler(args);
    } catch (const std::exception& e) {
      result = std::unexpected(setup::internal_error_text(e.what()));
    } catch (...) {
      result = std::unexpected(std::string(setup::kInternalErrorText));
    }
    os::log("comando " + name +
               (!result           ? ": non riuscito: " + result.error()
                : result->is_null() ? std::string(": riuscito")
                                    : ": riuscito, " + result->dump(-1, ' ', false, Json::error_handler_t::replace)));
    reply(id, result);
  };
  if (command.runs == Command::Runs::on_pool)
    pool_.submit(std::move(run));
  else
    run();
}

void Bridge::reply(const Json& id, const CommandResult& result) {
  Json message{{"id", id}, {"ok", result.has_value()}};
  if (result)
    message["value"] = *result;
  else
    message["error"] = result.error();
  // Replacing invalid UTF-8 keeps dump from throwing, for instance on the text of a caught
  // exception, after which no answer would be sent.
  shell_.post_to_page(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Bridge::emit(const std::string& event, const Json& payload) {
  {
    // The lock is released before posting, so the shell is not called with it held; an event can
    // still go out just after its name was removed.
    std::lock_guard lock(listening_mutex_);
    if (!listening_.contains(event)) return;
  }
  Json message{{"event", event}, {"payload", payload}};
  shell_.post_to_page(message.dump());
}

}  // namespace vontrel::host
