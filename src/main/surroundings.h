// What startup asks of the system around it, and the two ways it speaks to a
// person. The program always runs with the real ones (main passes nothing);
// a test build hands in its own to play what cannot be had on a test machine:
// a service account's token, a running file named uninstall.exe, a window
// that cannot be made.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/host/shell.h"
#include "src/os/os.h"
#include "src/shell/backend.h"

namespace vontrel::startup {

// Runs a function on a new thread with the given stack and waits for it;
// false when the thread could not start.
using ThreadRunner = std::function<bool(std::size_t stack_bytes, const std::function<void()>& fn)>;

struct Surroundings {
  // The command line as the system holds it, for the log and for a second
  // reading when the arguments came out wrong.
  std::function<std::string()> command_line = os::command_line;
  std::function<std::optional<os::TokenFacts>()> token_facts = os::token_facts;
  std::function<os::Result<std::filesystem::path>()> module_path = os::module_path;
  std::function<void(std::string_view)> write_stderr = os::write_stderr;
  std::function<bool(const std::string& text, const std::string& caption, os::BoxStyle)> message_box =
      os::message_box;
  // The windowed way, up to its window.
  std::function<bool()> ensure_webview_runtime = shell::ensure_webview_runtime;
  ThreadRunner run_on_thread = os::run_on_thread;
  std::function<os::Checked<std::unique_ptr<host::Shell>, std::string>()> create_shell = shell::create_shell;
};

}  // namespace vontrel::startup
