#include "scenario.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "com.h"
#include "log.h"
#include "objects.h"
#include "queue.h"

namespace standin {
namespace {

std::deque<std::string> steps;
std::string waiting_for;  // a posted text must contain it before the next step
bool scenario_started = false;
int bodies = 0;
// Posts not yet matched by a wait: a reply can arrive before the scenario
// reaches the step that waits for it.
std::deque<std::string> unread_posts;
bool take_post(const std::string& wanted) {
  for (auto it = unread_posts.begin(); it != unread_posts.end(); ++it) {
    if (it->find(wanted) != std::string::npos) {
      unread_posts.erase(unread_posts.begin(), it + 1);
      return true;
    }
  }
  return false;
}

std::vector<std::string> words(const std::string& line, std::size_t count) {
  // The first count-1 words, then the rest of the line as one.
  std::vector<std::string> out;
  std::size_t at = 0;
  while (out.size() + 1 < count) {
    std::size_t space = line.find(' ', at);
    if (space == std::string::npos) break;
    out.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  out.push_back(line.substr(at));
  return out;
}

void step_navigation_starting(const std::string& uri) {
  auto* args = new_starting_args(uri);
  for (Held& h : std::vector<Held>(the_webview->starting)) handler_invoke<void*, void*>(h.p, the_webview, args);
  log("navigation_starting " + uri + " cancel=" + std::to_string(args->cancel ? 1 : 0));
  release(args);
}

// A page's window.open or a link with a target.
void step_new_window(const std::string& uri) {
  auto* args = new_window_args(uri);
  for (Held& h : std::vector<Held>(the_webview->new_windows)) handler_invoke<void*, void*>(h.p, the_webview, args);
  log("new_window " + uri + " handled=" + std::to_string(args->handled ? 1 : 0));
  release(args);
}

void step_navigation_completed() {
  auto* args = new_completed_args();
  log("navigation_completed");
  for (Held& h : std::vector<Held>(the_webview->completed)) handler_invoke<void*, void*>(h.p, the_webview, args);
  release(args);
}

void step_message(const std::string& source, const std::string& text) {
  auto* args = new_message_args(source, text);
  log("message " + source + " " + text);
  for (Held& h : std::vector<Held>(the_webview->messages)) handler_invoke<void*, void*>(h.p, the_webview, args);
  release(args);
}

void step_request(const std::string& uri, int context) {
  auto* request = new_request(uri);
  auto* args = new_resource_args(request, context);
  for (Held& h : std::vector<Held>(the_webview->resources)) handler_invoke<void*, void*>(h.p, the_webview, args);
  ResponseObject* r = args->response;
  if (!r) {
    log("response " + uri + " none");
  } else {
    // The body goes to a file beside the log, for the test to compare.
    std::string body;
    if (r->content) {
      char buffer[4096];
      ULONG got = 0;
      while (SUCCEEDED(r->content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
    }
    const std::wstring file = env(L"VONTREL_STANDIN_LOG") + L".body" + std::to_wstring(++bodies);
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(h, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
      CloseHandle(h);
    }
    log("response " + uri + " status=" + std::to_string(r->status) + " reason=" + r->reason +
        " body=" + std::to_string(bodies) + " bytes=" + std::to_string(body.size()));
    // One header a line, "Name: value".
    std::size_t at = 0;
    while (at <= r->headers.size()) {
      std::size_t end = r->headers.find('\n', at);
      std::string header = r->headers.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!header.empty() && header.back() == '\r') header.pop_back();
      if (!header.empty()) log("header " + header);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  release(request);
  // The arguments own one reference to the response they were given.
  if (release(args) == 0 && args->response) release(args->response);
}

void step_window(const std::string& label) {
  HWND w = parent_window;
  RECT client{}, frame{};
  GetClientRect(w, &client);
  GetWindowRect(w, &frame);
  wchar_t title[256] = L"";
  GetWindowTextW(w, title, 256);
  char line[512];
  std::snprintf(line, sizeof line,
                "window %s exists=%d visible=%d style=0x%08lX exstyle=0x%08lX client=%ldx%ld frame=%ld,%ld,%ldx%ld "
                "dpi=%u foreground=%d iconic=%d zoomed=%d icon=%d title=",
                label.c_str(), IsWindow(w) ? 1 : 0, IsWindowVisible(w) ? 1 : 0,
                static_cast<unsigned long>(GetWindowLongPtrW(w, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongPtrW(w, GWL_EXSTYLE)), client.right - client.left,
                client.bottom - client.top, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                GetDpiForWindow(w), GetForegroundWindow() == w ? 1 : 0, IsIconic(w) ? 1 : 0, IsZoomed(w) ? 1 : 0,
                GetClassLongPtrW(w, GCLP_HICON) ? 1 : 0);
  log(line + utf8(title));
}

}  // namespace

void load_scenario(const std::wstring& scenario) {
  if (scenario.empty()) return;
  HANDLE h = CreateFileW(scenario.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(h);
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      std::string l = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!l.empty() && l.back() == '\r') l.pop_back();
      steps.push_back(l);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
}

void start_scenario() {
  if (scenario_started) return;
  scenario_started = true;
  later(next_step);
}

void page_posted(const std::string& text) {
  unread_posts.push_back(text);
  if (!waiting_for.empty() && take_post(waiting_for)) {
    waiting_for.clear();
    KillTimer(queue_window(), kPostTimer);
    later(next_step);
  }
}

void next_step() {
  while (!steps.empty()) {
    std::string line = steps.front();
    steps.pop_front();
    if (line.empty() || line[0] == '#') continue;
    auto w = words(line, 2);
    const std::string& verb = w[0];
    const std::string rest = w.size() > 1 ? w[1] : "";
    if (verb == "navigation_starting") {
      step_navigation_starting(rest);
    } else if (verb == "new_window") {
      step_new_window(rest);
    } else if (verb == "navigation_completed") {
      step_navigation_completed();
    } else if (verb == "request") {
      auto r = words(rest, 2);
      step_request(r[0], r.size() > 1 ? std::atoi(r[1].c_str()) : 0);
    } else if (verb == "message") {
      auto m = words(rest, 2);
      step_message(m[0], m.size() > 1 ? m[1] : "");
    } else if (verb == "window") {
      step_window(rest);
    } else if (verb == "maximize") {
      // What the system menu, Win+Up or a caption's double press would ask.
      log("maximize");
      SendMessageW(parent_window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      SendMessageW(parent_window, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    } else if (verb == "wait_button") {
      // The test presses the primary button over the window from outside,
      // through the display, as a hand on the page's drag region would.
      log("wait_button");
      SetTimer(queue_window(), kButtonTimer, 25, nullptr);
      return;
    } else if (verb == "restore") {
      log("restore");
      ShowWindow(parent_window, SW_RESTORE);
    } else if (verb == "close") {
      log("close");
      PostMessageW(parent_window, WM_CLOSE, 0, 0);
    } else if (verb == "wait_post") {
      if (take_post(rest)) continue;
      waiting_for = rest;
      SetTimer(queue_window(), kPostTimer, 20000, nullptr);
      return;
    } else if (verb == "sleep") {
      SetTimer(queue_window(), kSleepTimer, static_cast<UINT>(std::atoi(rest.c_str())), nullptr);
      return;
    } else {
      log("unknown step " + line);
    }
    // One step a turn of the message loop, as separate events would come.
    later(next_step);
    return;
  }
}

}  // namespace standin
