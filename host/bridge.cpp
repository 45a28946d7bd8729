/*
 * Turns JSON text from the page into calls of registered handlers and sends each outcome back
 * under the id that the page chose. A message goes through receive, which checks origin, id,
 * command name and arguments in that order, then dispatch, which runs the handler in place or on
 * the pool, then reply; a refusal goes straight from receive to reply. Events travel the other way
 * through emit, which consults the set of names that the listen and unlisten commands keep under a
 * mutex. The command table has no lock, so it must be filled before another thread can deliver
 * messages.
 */
#include "host/bridge.h"

#include <algorithm>
#include <exception>

namespace vontrel::host {

namespace {

const char* type_name(Json::value_t t) {
  switch (t) {
    case Json::value_t::boolean:
      return "booleano";
    case Json::value_t::string:
      return "testo";
    default:
      return "valore";
  }
}

// A declared type of number_float stands for any number: a plain 3 is parsed as an integer and
// would fail an exact comparison.
bool has_type(const Json& v, Json::value_t t) { return t == Json::value_t::number_float ? v.is_number() : v.type() == t; }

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

void Bridge::receive(std::string_view origin, std::string_view text) {
  if (origin != origin_) return;
  // With exceptions off, malformed text gives a discarded value, which the next check drops.
  Json message = Json::parse(text, nullptr, false);
  // Without a numeric id there is no promise to settle.
  if (message.is_discarded() || !message.is_object() || !message.contains("id") || !message["id"].is_number()) return;
  const Json id = message["id"];
  if (!message.contains("cmd") || !message["cmd"].is_string()) return reply(id, std::unexpected("Richiesta non valida."));
  const std::string name = message["cmd"].get<std::string>();
  // The first entry with the name wins, so a later command added under a taken name is never
  // reached.
  auto command = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == name; });
  if (command == commands_.end()) return reply(id, std::unexpected("Comando sconosciuto: " + name + "."));

  Json args = message.contains("args") ? message["args"] : Json::object();
  if (!args.is_object()) return reply(id, std::unexpected("Argomenti non validi per " + name + "."));
  for (const auto& [key, type] : command->arguments) {
    if (!args.contains(key) || !has_type(args[key], type))
      return reply(id, std::unexpected("Argomento «" + key + "» mancante o non " + type_name(type) + " per " + name + "."));
  }
  dispatch(*command, id, std::move(args));
}

void Bridge::dispatch(const Command& command, Json id, Json args) {
  // The closure owns the handler, id and arguments, since on the pool it can run after receive has
  // returned. The bridge itself is held by pointer and must outlive it.
  auto run = [this, handler = command.handler, id = std::move(id), args = std::move(args)] {
    CommandResult result;
    try {
      result = handler(args);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string("Errore interno: ") + e.what());
    } catch (...) {
      result = std::unexpected(std::string("Errore interno."));
    }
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
  // Invalid UTF-8, for instance in an exception's text, becomes U+FFFD here; the default handler
  // would throw and the request would stay unanswered.
  shell_.post_to_page(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Bridge::emit(const std::string& event, const Json& payload) {
  {
    // The lock covers the lookup alone, so an event may still go out just after its name was
    // removed.
    std::lock_guard lock(listening_mutex_);
    if (!listening_.contains(event)) return;
  }
  Json message{{"event", event}, {"payload", payload}};
  shell_.post_to_page(message.dump());
}

}  // namespace vontrel::host
