// What the page host and the commands ask of the webview shell: one
// frameless window with a webview, a page host that answers requests from
// memory, a page ↔ native message transport and an event loop. The shell
// floor (src/shell) implements it, one backend per target.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/os/os.h"
#include "src/setup/outcome.h"

namespace vontrel::host {

// An answer of the page host.
struct Response {
  int status = 200;  // 404: the shell's not-found response
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<unsigned char> body;
};

struct WindowSettings {
  std::string label = "main";
  std::string title;
  int width = 860;  // client area, logical pixels
  int height = 540;
  bool resizable = false;
  bool maximizable = false;
  bool decorations = false;
  bool visible = false;  // shown by the page-load handler
  bool centered = true;
  std::uint32_t background_rgba = 0x0a0a0aff;  // window and webview
  std::filesystem::path data_folder;           // the webview's profile
  bool focused = true;                         // false under test
  bool focusable = true;                       // false under test
};

// What the shared host code asks of the shell's window. Every handler runs
// on the event-loop thread.
struct WindowHandlers {
  // A request to the page host's origin (full URL).
  std::function<Response(std::string_view url)> serve;
  // Whether a navigation to `url` may happen.
  std::function<bool(std::string_view url)> allow_navigation;
  // A message from the page: the origin of the document that sent it and its text.
  std::function<void(std::string_view origin, std::string_view text)> message;
  // A request to close the window (the page's close, Alt+F4, the taskbar); false refuses it.
  std::function<bool()> close_requested;
  // The page's load has finished.
  std::function<void()> page_loaded;
};

// The answer of the folder dialog.
struct FolderChoice {
  enum Kind { chosen, cancelled, not_local } kind = cancelled;
  std::filesystem::path folder;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // The page host's origin, "scheme://host" with no trailing slash. The
  // window's content is origin + "/index.html".
  virtual std::string page_origin() const = 0;

  // Event-loop thread. Creates the hidden window and its webview and starts
  // loading the page. The error is the shell's own text.
  virtual setup::Outcome create_window(const WindowSettings& settings,
                                                         WindowHandlers handlers) = 0;
  // Event-loop thread. Moves the window to a physical screen position.
  virtual setup::Outcome move_to_physical(int x, int y) = 0;
  // Event-loop thread. Failures are ignored.
  virtual void show() = 0;
  virtual void minimize() = 0;
  virtual void request_close() = 0;  // goes through close_requested
  virtual void start_dragging() = 0;
  // Event-loop thread: shows the system's folder dialog, modal to the window.
  virtual FolderChoice pick_folder(const std::string& title) = 0;

  // Any thread: hands a message to the page (its transport's onmessage).
  virtual void post_to_page(std::string text) = 0;
  // Any thread: runs `task` on the event-loop thread.
  virtual void dispatch(std::function<void()> task) = 0;
  // Any thread: ends the event loop with this exit code.
  virtual void exit(int code) = 0;

  // Runs the event loop on the calling (main) thread: `start` once before any
  // page message can arrive, `final_exit` once just before it returns the
  // exit code.
  virtual int run(std::function<void()> start, std::function<void()> final_exit) = 0;
};

}  // namespace vontrel::host
