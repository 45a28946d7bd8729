#include "src/setup/run_lock.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>

#include "src/os/log.h"
#include "src/setup/failure.h"
#include "src/setup/identity.h"
#include "src/setup/texts.h"

namespace vontrel::setup {

namespace {

// The copy's hand-over: taken on the main thread at the start, used by
// whichever thread takes the lock or removes the files.
std::mutex starter_mutex;
std::optional<os::Starter> starter;

// The lock's name: the product's, or under the test identity the test
// product's, with its tag when the tag is plain (it becomes part of a file or
// object name, so no separator or other sign may pass).
std::string lock_name() {
  std::string name = std::string(kProductIdentifier);
  if (test_identity()) {
    name += ".test";
    auto tag = os::environment(kTestRunLockVariable);
    auto plain = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'; };
    if (tag && !tag->empty() && tag->size() <= 64 && std::all_of(tag->begin(), tag->end(), plain)) name += "." + *tag;
  }
  return name + ".setup";
}

}  // namespace

std::string lock_failure_text(const os::Error& error) {
  if (error.code == os::kHeldByAnotherAccount)
    return lock_held_by_account_text(error.text);
  return lock_unavailable_text(os::os_error_text(error));
}

os::Checked<os::RunLock, std::string> claim_run(std::uint32_t wait_ms) {
  const auto began = std::chrono::steady_clock::now();
  auto lock = os::RunLock::acquire(lock_name(), wait_ms);
  const std::string waited = std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
  if (!lock) {
    os::log("blocco non preso dopo " + waited + " ms");
    if (lock.error().code == os::kTimeout) return std::unexpected(kAnotherRunText);
    // Not a folder problem, whatever the code: the sentence says what it was.
    return std::unexpected(lock_failure_text(lock.error()));
  }
  {
    std::lock_guard guard(starter_mutex);
    if (starter) starter->raise();
  }
  os::log("blocco preso dopo " + waited + " ms");
  return std::move(*lock);
}

std::uint32_t starter_id(const std::filesystem::path& running) {
  const std::string name = os::to_utf8(running.filename());
  std::string_view rest(name);
  if (!rest.starts_with(kUninstallCopyPrefix) || !rest.ends_with(".exe")) return 0;
  rest.remove_prefix(std::string_view(kUninstallCopyPrefix).size());
  rest.remove_suffix(4);
  if (rest.empty() || rest.size() > 10) return 0;
  std::uint64_t id = 0;
  for (char c : rest) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return id > UINT32_MAX ? 0 : static_cast<std::uint32_t>(id);
}

void take_handover(const std::filesystem::path& running) {
  auto taken = os::Starter::take(starter_id(running));
  std::lock_guard guard(starter_mutex);
  starter = std::move(taken);
}

void await_starter_end() {
  std::lock_guard guard(starter_mutex);
  if (!starter) return;
  if (starter->wait_for_end(kStarterEndWaitMs)) {
    os::log("processo iniziale terminato");
    return;
  }
  // Its file is tried all the same: the delete retries for a while more.
  os::log("processo iniziale ancora in corso dopo " + std::to_string(kStarterEndWaitMs / 1000) + " s");
}

}  // namespace vontrel::setup
