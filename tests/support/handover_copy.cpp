// Both sides of the uninstaller's hand-over, for the platform layer's tests.
//   handover_copy copy STARTER_ID OUT ACTION WAIT_MS
//     takes the hand-over left by STARTER_ID, then with ACTION "raise" says it
//     holds the lock and waits at most WAIT_MS for the starter to end, with
//     "end" ends at once, with "stay" runs for a minute. Writes to OUT what it
//     found: "taken=0|1 variable=0|1", then "ended=0|1 after=MS".
//   handover_copy start OUT LINGER_MS
//     starts itself as a copy with "raise", waits for its word, writes
//     "word=0|1" to OUT.start, and ends LINGER_MS later.
//   handover_copy log FILE TAG COUNT
//     writes COUNT events "TAG N" to the run's log FILE, as the two processes
//     of a removal write to one log.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "src/os/log.h"
#include "src/os/os.h"

namespace os = vontrel::os;

namespace {

void write(const std::string& file, const std::string& text) {
  auto f = os::File::create_for_write(os::from_utf8(file));
  if (f) (void)f->write_all(std::as_bytes(std::span(text)));
}

int copy(const std::vector<std::string>& args) {
  const auto id = static_cast<std::uint32_t>(std::strtoul(args[1].c_str(), nullptr, 10));
  auto starter = os::Starter::take(id);
  std::string found = "taken=" + std::string(starter ? "1" : "0") +
                      " variable=" + (os::environment("VONTREL_SETUP_HANDOVER") ? "1" : "0") + "\n";
  write(args[2], found);
  if (!starter || args[3] == "end") return 0;
  if (args[3] == "stay") {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  starter->raise();
  const auto began = std::chrono::steady_clock::now();
  const bool ended = starter->wait_for_end(static_cast<std::uint32_t>(std::strtoul(args[4].c_str(), nullptr, 10)));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  write(args[2], found + "ended=" + (ended ? "1" : "0") + " after=" + std::to_string(ms) + "\n");
  return 0;
}

int start(const std::vector<std::string>& args) {
  auto self = os::module_path();
  if (!self) return 2;
  auto handover =
      os::Handover::start(*self, {"copy", std::to_string(os::process_id()), args[1], "raise", "20000"});
  if (!handover) return 2;
  const bool word = handover->wait_or_end(20000);
  write(args[1] + ".start", std::string("word=") + (word ? "1" : "0") + "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(args[2].c_str(), nullptr, 10)));
  return 0;
}

int log_lines(const std::vector<std::string>& args) {
  if (!os::open_log(os::from_utf8(args[1]))) return 2;
  const unsigned long count = std::strtoul(args[3].c_str(), nullptr, 10);
  for (unsigned long i = 0; i < count; ++i) os::log(args[2] + " " + std::to_string(i));
  return 0;
}

}  // namespace

int main() {
  const auto args = os::arguments();
  if (args.size() == 5 && args[0] == "copy") return copy(args);
  if (args.size() == 3 && args[0] == "start") return start(args);
  if (args.size() == 4 && args[0] == "log") return log_lines(args);
  std::fprintf(stderr, "usage: handover_copy copy STARTER_ID OUT ACTION WAIT_MS | start OUT LINGER_MS | log FILE TAG COUNT\n");
  return 2;
}
