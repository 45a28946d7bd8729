#include "queue.h"

#include <memory>
#include <utility>

#include "log.h"
#include "scenario.h"

namespace standin {
namespace {

constexpr UINT kRun = WM_APP + 7;
HWND the_queue = nullptr;
HINSTANCE self_module = nullptr;

LRESULT CALLBACK queue_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kRun) {
    std::unique_ptr<std::function<void()>> t(reinterpret_cast<std::function<void()>*>(l));
    (*t)();
    return 0;
  }
  if (m == WM_TIMER) {
    if (w == kButtonTimer) {
      static int polls = 0;
      if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000) && ++polls < 400) return 0;
      if (polls >= 400) log("timeout");
      polls = 0;
    }
    KillTimer(h, w);
    if (w == kPostTimer) log("timeout");
    PostMessageW(h, kRun, 0, reinterpret_cast<LPARAM>(new std::function<void()>(&next_step)));
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

void set_module(HINSTANCE module) { self_module = module; }

void later(std::function<void()> task) {
  if (!the_queue) {
    WNDCLASSW c{};
    c.lpfnWndProc = &queue_proc;
    c.hInstance = self_module;
    c.lpszClassName = L"StandInWebViewQueue";
    RegisterClassW(&c);
    the_queue = CreateWindowExW(0, c.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
  }
  PostMessageW(the_queue, kRun, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(task))));
}

HWND queue_window() { return the_queue; }

}  // namespace standin
