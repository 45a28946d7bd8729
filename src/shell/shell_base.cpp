#include "src/shell/shell_base.h"

#include "src/os/os.h"
#include "src/setup/texts.h"

namespace vontrel::shell {

void ShellBase::report_exception() noexcept {
  try {
    std::string what = setup::kUnknownExceptionText;
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    os::write_stderr(setup::window_internal_error_text(what) + "\n");
  } catch (...) {
  }
}

setup::Outcome ShellBase::create_window(const WindowSettings& settings, WindowHandlers handlers) {
  if (has_window()) return std::unexpected(setup::kWindowExistsText);
  settings_ = settings;
  handlers_ = std::move(handlers);
  return open_window();
}

int ShellBase::run(std::function<void()> start, std::function<void()> final_exit) {
  if (!quitting()) {
    run_loop([this, start = std::move(start)] {
      if (quitting()) return;
      if (!guarded(false, [&] { return start(), true; })) exit(1);
    });
  }
  loop_ended();
  close_window();
  if (final_exit) guarded(final_exit);
  return exit_code();
}

void ShellBase::exit(int code) {
  bool expected = false;
  if (quitting_.compare_exchange_strong(expected, true)) exit_code_ = code;
  quit_loop();
}

void ShellBase::dispatch(std::function<void()> task) {
  std::lock_guard lock(loop_mutex_);
  if (ended_) return;  // `task` goes here, unrun
  queue_task(std::move(task));
}

void ShellBase::loop_ended() {
  std::lock_guard lock(loop_mutex_);
  ended_ = true;
  drop_queued_tasks();
}

Response ShellBase::serve(std::string_view url) {
  return guarded(Response{500, "text/plain; charset=utf-8", {}, {}}, [&] { return handlers_.serve(url); });
}

bool ShellBase::allow_navigation(std::string_view url) {
  return guarded(false, [&] { return handlers_.allow_navigation && handlers_.allow_navigation(url); });
}

void ShellBase::deliver_message(std::string_view origin, std::string_view text) {
  guarded([&] {
    if (handlers_.message) handlers_.message(origin, text);
  });
}

bool ShellBase::close_requested() {
  return guarded(false, [&] { return !handlers_.close_requested || handlers_.close_requested(); });
}

void ShellBase::page_loaded() {
  guarded([&] {
    if (handlers_.page_loaded) handlers_.page_loaded();
  });
}

}  // namespace vontrel::shell
