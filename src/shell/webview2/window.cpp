#include "src/shell/webview2/window.h"

#include <dwmapi.h>

#include <cstdint>
#include <utility>

#include "src/os/win32/win32.h"
#include "src/setup/texts.h"

namespace vontrel::shell {
namespace {

using os::win32::widen;

constexpr const wchar_t* kWindowClass = L"VontrelSetupWindow";
constexpr const wchar_t* kMessageClass = L"VontrelSetupMessages";
constexpr int kIconResource = 32512;

// Private messages of the message-only window.
constexpr UINT kDispatchMessage = WM_APP + 1;  // tasks are waiting in the queue
constexpr UINT kExitMessage = WM_APP + 2;

// No caption bar is drawn (WM_NCCALCSIZE gives the whole window to the client
// area), but WS_CAPTION keeps the system's frame behind it: the drop shadow and
// the minimise animation. No WS_THICKFRAME and no WS_MAXIMIZEBOX: the window is
// neither resizable nor maximizable.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

HICON load_icon(int metric_x, int metric_y) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                         ::GetSystemMetrics(metric_x), ::GetSystemMetrics(metric_y),
                                         LR_DEFAULTCOLOR));
}

std::string last_error_text() {
  const DWORD code = ::GetLastError();
  return os::os_error_text(os::Error::system(code));
}

}  // namespace

FramelessWindowShell::~FramelessWindowShell() {
  window_.reset();
  drop_queued_tasks();
  messages_.reset();
  // The class holds our brush and icons, which go with this object.
  ::UnregisterClassW(kWindowClass, ::GetModuleHandleW(nullptr));
  ::UnregisterClassW(kMessageClass, ::GetModuleHandleW(nullptr));
}

setup::Outcome FramelessWindowShell::init() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  icon_ = UniqueIcon(load_icon(SM_CXICON, SM_CYICON));
  small_icon_ = UniqueIcon(load_icon(SM_CXSMICON, SM_CYSMICON));

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &FramelessWindowShell::window_proc;
  window_class.hInstance = instance;
  window_class.hIcon = icon_.get();
  window_class.hIconSm = small_icon_.get();
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // The background brush is the window's own, made from its settings.
  window_class.lpszClassName = kWindowClass;
  if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return std::unexpected(setup::step_failed_text(setup::kWindowClassStep, last_error_text()));

  WNDCLASSEXW message_class{};
  message_class.cbSize = sizeof message_class;
  message_class.lpfnWndProc = &FramelessWindowShell::message_proc;
  message_class.hInstance = instance;
  message_class.lpszClassName = kMessageClass;
  if (!::RegisterClassExW(&message_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return std::unexpected(setup::step_failed_text(setup::kMessageClassStep, last_error_text()));
  messages_ = UniqueWindow(
      ::CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this));
  if (!messages_) return std::unexpected(setup::step_failed_text(setup::kMessageQueueStep, last_error_text()));
  return {};
}

setup::Outcome FramelessWindowShell::create_frame() {
  // Centred on the primary monitor's work area, sized at that monitor's DPI:
  // the window is made there first so the system can tell its DPI.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT work = monitor.rcWork;
  DWORD ex_style = WS_EX_APPWINDOW;  // a taskbar button, even when not activatable
  if (!settings().focusable) ex_style |= WS_EX_NOACTIVATE;
  HWND hwnd = ::CreateWindowExW(ex_style, kWindowClass, widen(settings().title).c_str(), kStyle, work.left,
                                work.top, settings().width, settings().height, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), this);
  if (!hwnd) return std::unexpected(setup::step_failed_text(setup::kWindowStep, last_error_text()));
  window_ = UniqueWindow(hwnd);
  // The ground the window shows before the webview paints: the settings'
  // colour, as the webview's own.
  const std::uint32_t rgba = settings().background_rgba;
  brush_ = UniqueBrush(::CreateSolidBrush(RGB(rgba >> 24, (rgba >> 16) & 0xff, (rgba >> 8) & 0xff)));
  ::SetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush_.get()));

  const UINT dpi = ::GetDpiForWindow(hwnd) ? ::GetDpiForWindow(hwnd) : USER_DEFAULT_SCREEN_DPI;
  const int width = ::MulDiv(settings().width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
  const int height = ::MulDiv(settings().height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
  const int x = settings().centered ? work.left + (work.right - work.left - width) / 2 : work.left;
  const int y = settings().centered ? work.top + (work.bottom - work.top - height) / 2 : work.top;
  ::SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

  // A one-pixel sheet of the system frame inside the window brings back the
  // shadow a window without non-client area would lose. The webview covers
  // it. Without desktop composition this fails, and there is no shadow.
  const MARGINS margins{1, 1, 1, 1};
  ::DwmExtendFrameIntoClientArea(hwnd, &margins);
  return {};
}

void FramelessWindowShell::close_window() {
  close_content();
  window_.reset();  // DestroyWindow
}

setup::Outcome FramelessWindowShell::move_to_physical(int x, int y) {
  if (!window_) return std::unexpected(setup::kNoWindowText);
  // The process is aware of each monitor's DPI, so these are physical pixels.
  if (!::SetWindowPos(window_.get(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return std::unexpected(setup::step_failed_text(setup::kWindowMoveStep, last_error_text()));
  return {};
}

void FramelessWindowShell::show_frame(bool activate) {
  if (!window_) return;
  if (activate) {
    ::ShowWindow(window_.get(), SW_SHOWNORMAL);
    ::SetForegroundWindow(window_.get());
  } else {
    ::ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
  }
}

void FramelessWindowShell::minimize() {
  if (window_) ::ShowWindow(window_.get(), SW_MINIMIZE);
}

void FramelessWindowShell::request_close() {
  if (window_) ::PostMessageW(window_.get(), WM_CLOSE, 0, 0);
}

void FramelessWindowShell::start_dragging() {
  if (!window_) return;
  // The page's press reaches us through the bridge, a moment late: if the
  // button is already up, a move loop started now would carry the window
  // with the pointer until the next click.
  const int primary = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  if (!(::GetAsyncKeyState(primary) & 0x8000)) return;
  // The standard drag of a caption: the system runs its own move loop until
  // the button is released.
  ::ReleaseCapture();
  ::SendMessageW(window_.get(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void FramelessWindowShell::run_loop(std::function<void()> start) {
  looping_ = true;
  start();
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  looping_ = false;
}

// Only a running loop is told to end: a quit message left in the thread's
// queue by a window closed outside it (a start that failed before the loop)
// would end the next loop on this thread at once.
void FramelessWindowShell::end_loop() {
  if (looping_) ::PostQuitMessage(exit_code());
}

void FramelessWindowShell::quit_loop() {
  if (messages_) ::PostMessageW(messages_.get(), kExitMessage, 0, 0);
}

bool FramelessWindowShell::pump_until(const bool& done) {
  MSG msg;
  while (!done) {
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
      return false;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return true;
}

// The tasks wait in our queue; a message wakes the loop for them.
void FramelessWindowShell::queue_task(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  if (messages_) ::PostMessageW(messages_.get(), kDispatchMessage, 0, 0);
}

void FramelessWindowShell::drop_queued_tasks() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(tasks_mutex_);
    dropped.swap(tasks_);
    next_task_ = 0;
  }
}

// The tasks queued so far, in order; one taken at a time, so a task that runs
// a loop of its own (the folder dialog) lets the next ones run in it.
void FramelessWindowShell::run_queued_tasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(tasks_mutex_);
      if (next_task_ == tasks_.size()) return;
      task = std::move(tasks_[next_task_++]);
      if (next_task_ == tasks_.size()) {  // all taken: the queue starts over
        tasks_.clear();
        next_task_ = 0;
      }
    }
    guarded(task);
  }
}

LRESULT FramelessWindowShell::on_window_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCALCSIZE:
      if (wp) return 0;  // the whole window is client area: no caption, no border
      break;
    case WM_NCHITTEST:
      return HTCLIENT;  // the page has its own drag region
    case WM_NCACTIVATE:
      // -1 stops the default handler from painting a caption we do not have.
      return ::DefWindowProcW(hwnd, msg, wp, -1);
    case WM_NCLBUTTONDBLCLK:
      return 0;  // a double press on the drag region must not maximise
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_MAXIMIZE || (wp & 0xFFF0) == SC_SIZE) return 0;
      break;
    case WM_MOUSEACTIVATE:
      if (!settings().focusable) return MA_NOACTIVATE;
      break;
    case WM_SIZE:
      content_resized(wp == SIZE_MINIMIZED);
      return 0;
    case WM_MOVE:
      content_moved();
      return 0;
    case WM_DPICHANGED: {
      // Keep 860 × 540 logical pixels on a monitor of another scale.
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      content_focused();
      return 0;
    case WM_CLOSE:
      if (close_requested()) close_window();
      return 0;
    case WM_DESTROY:
      close_content();
      window_.release();  // already being destroyed
      exit(0);            // keeps a code asked for earlier
      end_loop();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT FramelessWindowShell::on_private_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kDispatchMessage:
      run_queued_tasks();
      return 0;
    case kExitMessage:
      if (window_) {
        close_window();  // WM_DESTROY posts the quit
      } else {
        end_loop();
      }
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, wp, lp);
  }
}

template <LRESULT (FramelessWindowShell::*Handle)(HWND, UINT, WPARAM, LPARAM)>
LRESULT FramelessWindowShell::dispatch_to_shell(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<FramelessWindowShell*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
  return (self->*Handle)(hwnd, msg, wp, lp);
}

LRESULT CALLBACK FramelessWindowShell::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return dispatch_to_shell<&FramelessWindowShell::on_window_message>(hwnd, msg, wp, lp);
}

LRESULT CALLBACK FramelessWindowShell::message_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return dispatch_to_shell<&FramelessWindowShell::on_private_message>(hwnd, msg, wp, lp);
}

}  // namespace vontrel::shell
