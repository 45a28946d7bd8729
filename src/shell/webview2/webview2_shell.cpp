// The Windows backend of the webview shell: one frameless top-level window
// holding one WebView2 controller. The page host is an https origin of our own
// whose every request is answered from memory; the transport is web messages
// both ways. Only the thread that runs the event loop touches the window or
// the webview: every other thread posts to it.
#include <dwmapi.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/host/page_host.h"
#include "src/shell/backend.h"
#include "src/shell/shell_base.h"
#include "src/host/shell.h"
#include "src/shell/webview2/webview2_api.h"
#include "src/shell/webview2/webview2_runtime.h"
#include "src/setup/setup.h"
#include "src/os/win32/win32.h"

namespace vontrel::shell {
namespace {

using os::win32::ComPtr;
using os::win32::narrow;
using os::win32::widen;

constexpr const wchar_t* kWindowClass = L"VontrelSetupWindow";
constexpr const wchar_t* kMessageClass = L"VontrelSetupMessages";
constexpr const char* kOrigin = "https://installer.vontrel";
constexpr int kIconResource = 32512;
constexpr int kMoveFocusProgrammatic = 0;

// Private messages of the message-only window.
constexpr UINT kDispatchMessage = WM_APP + 1;  // tasks are waiting in the queue
constexpr UINT kExitMessage = WM_APP + 2;

// No caption bar is drawn (WM_NCCALCSIZE gives the whole window to the client
// area), but WS_CAPTION keeps the system's frame behind it: the drop shadow and
// the minimise animation. No WS_THICKFRAME and no WS_MAXIMIZEBOX: the window is
// neither resizable nor maximizable.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string message = os::status_message(hr);
  return message.empty() ? std::string(code) : message + " (" + code + ")";
}

// Takes a string the runtime allocated.
std::string take_string(LPWSTR text) {
  const os::win32::UniqueCoTaskMem<wchar_t> owned(text);
  return owned ? narrow(owned.get()) : std::string();
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    default:
      return "Internal Server Error";
  }
}

// A COM object with one method, the runtime's callbacks: it forwards to a
// function and keeps its own count of references.
template <class A, class B>
class Handler {
 public:
  using Vtbl = wv2::HandlerVtbl<A, B>;
  using Self = typename Vtbl::Self;

  static ComPtr<Handler> make(const GUID& iid, std::function<HRESULT(A, B)> fn) {
    ComPtr<Handler> p;
    *p.put() = new Handler(iid, std::move(fn));
    return p;
  }
  ULONG Release() { return release(self()); }
  void* as_argument() { return this; }

 private:
  Handler(const GUID& iid, std::function<HRESULT(A, B)> fn) : iid_(iid), fn_(std::move(fn)) {}
  Self* self() { return reinterpret_cast<Self*>(this); }
  static Handler* of(Self* s) { return reinterpret_cast<Handler*>(s); }

  static HRESULT STDMETHODCALLTYPE query(Self* s, const GUID& iid, void** out) {
    if (!out) return E_POINTER;
    if (::IsEqualGUID(iid, wv2::kIidUnknown) || ::IsEqualGUID(iid, of(s)->iid_)) {
      add_ref(s);
      *out = s;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Self* s) { return ++of(s)->refs_; }
  static ULONG STDMETHODCALLTYPE release(Self* s) {
    ULONG left = --of(s)->refs_;
    if (left == 0) delete of(s);
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(Self* s, A a, B b) {
    // Nothing may unwind into the runtime's frames.
    return ShellBase::guarded(static_cast<HRESULT>(E_FAIL), [&] { return of(s)->fn_(a, b); });
  }
  static constexpr Vtbl kVtbl{&query, &add_ref, &release, &invoke};

  const Vtbl* v_ = &kVtbl;  // first: the object is used as an interface pointer
  std::atomic<ULONG> refs_{1};
  GUID iid_;
  std::function<HRESULT(A, B)> fn_;
};

HICON load_icon(int metric_x, int metric_y) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                         ::GetSystemMetrics(metric_x), ::GetSystemMetrics(metric_y),
                                         LR_DEFAULTCOLOR));
}

void destroy_icon(HICON icon) { ::DestroyIcon(icon); }
void delete_brush(HBRUSH brush) { ::DeleteObject(brush); }
void destroy_window(HWND window) { ::DestroyWindow(window); }
using UniqueIcon = os::win32::Unique<HICON, 0, destroy_icon>;
using UniqueBrush = os::win32::Unique<HBRUSH, 0, delete_brush>;
using UniqueWindow = os::win32::Unique<HWND, 0, destroy_window>;

// The apartment of the event-loop thread; the runtime requires a
// single-threaded one there.
class ComApartment {
 public:
  ComApartment() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT status() const { return hr_; }

 private:
  HRESULT hr_;
};

class WebView2Shell final : public ShellBase {
 public:
  WebView2Shell(std::unique_ptr<ComApartment> apartment, wv2::RuntimeLibrary runtime)
      : apartment_(std::move(apartment)), runtime_(std::move(runtime)) {}

  ~WebView2Shell() override {
    close_webview();
    window_.reset();
    drop_queued_tasks();
    messages_.reset();
    // The class holds our brush and icons, which go with this object.
    ::UnregisterClassW(kWindowClass, ::GetModuleHandleW(nullptr));
    ::UnregisterClassW(kMessageClass, ::GetModuleHandleW(nullptr));
  }

  os::Outcome init() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    icon_ = UniqueIcon(load_icon(SM_CXICON, SM_CYICON));
    small_icon_ = UniqueIcon(load_icon(SM_CXSMICON, SM_CYSMICON));

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &WebView2Shell::window_proc;
    window_class.hInstance = instance;
    window_class.hIcon = icon_.get();
    window_class.hIconSm = small_icon_.get();
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The background brush is the window's own, made from its settings.
    window_class.lpszClassName = kWindowClass;
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return std::unexpected("la classe della finestra non si è registrata: " + last_error_text());

    WNDCLASSEXW message_class{};
    message_class.cbSize = sizeof message_class;
    message_class.lpfnWndProc = &WebView2Shell::message_proc;
    message_class.hInstance = instance;
    message_class.lpszClassName = kMessageClass;
    if (!::RegisterClassExW(&message_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return std::unexpected("la classe dei messaggi non si è registrata: " + last_error_text());
    messages_ = UniqueWindow(
        ::CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this));
    if (!messages_) return std::unexpected("la coda dei messaggi non si è creata: " + last_error_text());
    return {};
  }

  std::string page_origin() const override { return kOrigin; }

  os::Outcome move_to_physical(int x, int y) override {
    if (!window_) return std::unexpected("la finestra non esiste");
    // The process is aware of each monitor's DPI, so these are physical pixels.
    if (!::SetWindowPos(window_.get(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
      return std::unexpected("la finestra non si è spostata: " + last_error_text());
    return {};
  }

  void show() override {
    if (!window_) return;
    if (takes_focus()) {
      ::ShowWindow(window_.get(), SW_SHOWNORMAL);
      ::SetForegroundWindow(window_.get());
      if (controller_.get()) controller_->v->MoveFocus(controller_.get(), kMoveFocusProgrammatic);
    } else {
      ::ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
    }
  }

  void minimize() override {
    if (window_) ::ShowWindow(window_.get(), SW_MINIMIZE);
  }

  void request_close() override {
    if (window_) ::PostMessageW(window_.get(), WM_CLOSE, 0, 0);
  }

  void start_dragging() override {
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

  FolderChoice pick_folder(const std::string& title) override {
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  dialog.put_void())))
      return {FolderChoice::not_local, {}};
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(widen(title).c_str());
    HRESULT hr = dialog->Show(window_.get());
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return {FolderChoice::cancelled, {}};
    ComPtr<IShellItem> item;
    if (FAILED(hr) || FAILED(dialog->GetResult(item.put()))) return {FolderChoice::not_local, {}};
    os::win32::UniqueCoTaskMem<wchar_t> path;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path) return {FolderChoice::not_local, {}};
    return {FolderChoice::chosen, std::filesystem::path(path.get())};
  }

  void post_to_page(std::string text) override {
    dispatch([this, text = widen(text)] {
      if (webview_.get()) webview_->v->PostWebMessageAsString(webview_.get(), text.c_str());
    });
  }

 protected:
  os::Outcome open_window() override {
    if (auto r = create_native_window(); !r) return r;
    if (auto r = create_webview(); !r) {
      close_window();
      return r;
    }
    return {};
  }
  bool has_window() const override { return static_cast<bool>(window_); }
  void close_window() override {
    close_webview();
    window_.reset();
  }
  void run_loop(std::function<void()> start) override {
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
  void end_loop() {
    if (looping_) ::PostQuitMessage(exit_code());
  }
  void quit_loop() override {
    if (messages_) ::PostMessageW(messages_.get(), kExitMessage, 0, 0);
  }
  // The tasks wait in our queue; a message wakes the loop for them.
  void queue_task(std::function<void()> task) override {
    {
      std::lock_guard lock(tasks_mutex_);
      tasks_.push_back(std::move(task));
    }
    if (messages_) ::PostMessageW(messages_.get(), kDispatchMessage, 0, 0);
  }
  void drop_queued_tasks() override {
    std::vector<std::function<void()>> dropped;
    {
      std::lock_guard lock(tasks_mutex_);
      dropped.swap(tasks_);
      next_task_ = 0;
    }
  }

 private:
  // The tasks queued so far, in order; one taken at a time, so a task that
  // runs a loop of its own (the folder dialog) lets the next ones run in it.
  void run_queued_tasks() {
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

  static std::string last_error_text() {
    const DWORD code = ::GetLastError();
    return setup::os_error_text(os::Error::system(code));
  }

  os::Outcome create_native_window() {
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
    if (!hwnd) return std::unexpected("la finestra non si è creata: " + last_error_text());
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

  // Runs the message loop until `done` is true: the runtime answers
  // asynchronously, on this thread. False when the loop was asked to end.
  bool pump_until(const bool& done) {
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

  os::Outcome create_webview() {
    // A user data folder an administrator or the user set for every WebView2
    // program wins over ours, as it does with Microsoft's loader.
    const std::wstring data_folder =
        runtime_.runtime.user_data_folder.empty() ? settings().data_folder.native() : runtime_.runtime.user_data_folder;
    bool done = false;
    HRESULT result = E_FAIL;
    auto environment_done = Handler<HRESULT, wv2::Environment*>::make(
        wv2::kIidEnvironmentCompleted, [&](HRESULT hr, wv2::Environment* environment) {
          result = hr;
          // Like the official loader, take the environment through its own
          // interface rather than trusting the pointer's static type.
          if (SUCCEEDED(hr) && environment) {
            result = environment->QueryInterface(wv2::kIidEnvironment, environment_.put_void());
            if (SUCCEEDED(result) && !environment_.get()) result = E_NOINTERFACE;
          } else if (SUCCEEDED(hr)) {
            result = E_POINTER;
          }
          done = true;
          return S_OK;
        });
    HRESULT hr = runtime_.create(true, runtime_.runtime.type, data_folder.empty() ? nullptr : data_folder.c_str(),
                                 nullptr, environment_done->as_argument());
    if (FAILED(hr)) return std::unexpected("l’ambiente WebView2 non si è avviato: " + hresult_text(hr));
    if (!pump_until(done)) return std::unexpected("l’avvio è stato interrotto");
    if (FAILED(result)) return std::unexpected("l’ambiente WebView2 non si è avviato: " + hresult_text(result));

    done = false;
    result = E_FAIL;
    auto controller_done = Handler<HRESULT, wv2::Controller*>::make(
        wv2::kIidControllerCompleted, [&](HRESULT hr, wv2::Controller* controller) {
          result = SUCCEEDED(hr) && !controller ? E_POINTER : hr;
          if (SUCCEEDED(result)) {
            controller->AddRef();
            *controller_.put() = controller;
          }
          done = true;
          return S_OK;
        });
    hr = environment_->v->CreateCoreWebView2Controller(environment_.get(), window_.get(),
                                                       controller_done->as_argument());
    if (SUCCEEDED(hr) && !pump_until(done)) return std::unexpected("l’avvio è stato interrotto");
    if (FAILED(hr) || FAILED(result))
      return std::unexpected("la vista web non si è creata: " + hresult_text(FAILED(hr) ? hr : result));

    return configure_webview();
  }

  os::Outcome configure_webview() {
    if (auto r = prepare_webview(); !r) return r;
    wv2::WebView* webview = webview_.get();
    if (auto r = add_navigation_filters(webview); !r) return r;
    if (auto r = add_page_channels(webview); !r) return r;
    // The page is loaded only once the runtime has taken the transport.
    return add_transport_and_load(webview);
  }

  // The controller's background and bounds, the webview and its settings.
  os::Outcome prepare_webview() {
    wv2::Controller* controller = controller_.get();
    // The ground the runtime paints before the page does.
    ComPtr<wv2::Controller2> controller2;
    if (SUCCEEDED(controller->QueryInterface(wv2::kIidController2, controller2.put_void())) && controller2.get()) {
      const std::uint32_t rgba = settings().background_rgba;
      controller2->v->put_DefaultBackgroundColor(
          controller2.get(), wv2::Color{static_cast<BYTE>(rgba & 0xff), static_cast<BYTE>(rgba >> 24),
                                        static_cast<BYTE>(rgba >> 16), static_cast<BYTE>(rgba >> 8)});
    }
    update_bounds();

    HRESULT hr = controller->v->get_CoreWebView2(controller, webview_.put());
    if (FAILED(hr) || !webview_.get()) return std::unexpected("la vista web non è disponibile: " + hresult_text(hr));
    wv2::WebView* webview = webview_.get();

    ComPtr<wv2::Settings> settings;
    if (SUCCEEDED(webview->v->get_Settings(webview, settings.put())) && settings.get()) {
      wv2::Settings* s = settings.get();
      s->v->put_IsScriptEnabled(s, TRUE);
      s->v->put_IsWebMessageEnabled(s, TRUE);
      s->v->put_AreDefaultScriptDialogsEnabled(s, TRUE);  // alert and confirm as native boxes
      s->v->put_IsStatusBarEnabled(s, FALSE);
      s->v->put_AreDevToolsEnabled(s, FALSE);
      s->v->put_AreDefaultContextMenusEnabled(s, FALSE);
      s->v->put_AreHostObjectsAllowed(s, FALSE);
      s->v->put_IsZoomControlEnabled(s, FALSE);
      // Reload, find, print and the like belong to a browser, not to this
      // window; a runtime too old for the setting keeps them.
      ComPtr<wv2::Settings3> settings3;
      if (SUCCEEDED(s->QueryInterface(wv2::kIidSettings3, settings3.put_void())) && settings3.get())
        settings3->v->put_AreBrowserAcceleratorKeysEnabled(settings3.get(), FALSE);
    }
    return {};
  }

  // Where the view may go: the page host only, and no window of its own.
  os::Outcome add_navigation_filters(wv2::WebView* webview) {
    HRESULT hr = S_OK;
    wv2::EventToken token{};
    auto starting = Handler<wv2::WebView*, wv2::NavigationStartingEventArgs*>::make(
        wv2::kIidNavigationStarting, [this](wv2::WebView*, wv2::NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          args->v->get_Uri(args, &uri);
          if (!allow_navigation(take_string(uri))) args->v->put_Cancel(args, TRUE);
          return S_OK;
        });
    if (FAILED(hr = webview->v->add_NavigationStarting(webview, starting->as_argument(), &token)))
      return std::unexpected("il filtro della navigazione non si è installato: " + hresult_text(hr));

    auto completed = Handler<wv2::WebView*, wv2::NavigationCompletedEventArgs*>::make(
        wv2::kIidNavigationCompleted, [this](wv2::WebView*, wv2::NavigationCompletedEventArgs*) {
          page_loaded();
          return S_OK;
        });
    if (FAILED(hr = webview->v->add_NavigationCompleted(webview, completed->as_argument(), &token)))
      return std::unexpected("la fine del caricamento non si può seguire: " + hresult_text(hr));

    // window.open and links with a target would otherwise open a window of
    // the runtime's own, outside the navigation filter. External pages go
    // through the page's open_page command instead.
    auto new_window = Handler<wv2::WebView*, wv2::NewWindowRequestedEventArgs*>::make(
        wv2::kIidNewWindowRequested, [](wv2::WebView*, wv2::NewWindowRequestedEventArgs* args) {
          args->v->put_Handled(args, TRUE);
          return S_OK;
        });
    if (FAILED(hr = webview->v->add_NewWindowRequested(webview, new_window->as_argument(), &token)))
      return std::unexpected("il filtro delle nuove finestre non si è installato: " + hresult_text(hr));
    return {};
  }

  // The page's messages in, and the page host's answers out.
  os::Outcome add_page_channels(wv2::WebView* webview) {
    HRESULT hr = S_OK;
    wv2::EventToken token{};
    auto message = Handler<wv2::WebView*, wv2::WebMessageReceivedEventArgs*>::make(
        wv2::kIidWebMessageReceived, [this](wv2::WebView*, wv2::WebMessageReceivedEventArgs* args) {
          LPWSTR source = nullptr, text = nullptr;
          if (FAILED(args->v->get_Source(args, &source))) source = nullptr;
          // The transport posts strings only; anything else is not ours.
          if (FAILED(args->v->TryGetWebMessageAsString(args, &text)) || !text) {
            take_string(source);
            return S_OK;
          }
          const std::string origin = host::url_origin(take_string(source));
          deliver_message(origin, take_string(text));
          return S_OK;
        });
    if (FAILED(hr = webview->v->add_WebMessageReceived(webview, message->as_argument(), &token)))
      return std::unexpected("il canale dei messaggi della pagina non è disponibile: " + hresult_text(hr));

    auto resource = Handler<wv2::WebView*, wv2::WebResourceRequestedEventArgs*>::make(
        wv2::kIidWebResourceRequested,
        [this](wv2::WebView*, wv2::WebResourceRequestedEventArgs* args) { return answer_request(args); });
    if (FAILED(hr = webview->v->add_WebResourceRequested(webview, resource->as_argument(), &token)))
      return std::unexpected("l’origine della pagina non si è registrata: " + hresult_text(hr));
    const std::wstring filter = widen(std::string(kOrigin) + "/*");
    if (FAILED(hr = webview->v->AddWebResourceRequestedFilter(webview, filter.c_str(), wv2::kContextAll)))
      return std::unexpected("l’origine della pagina non si è registrata: " + hresult_text(hr));
    return {};
  }

  // The transport, then the page: its first script must find the transport.
  os::Outcome add_transport_and_load(wv2::WebView* webview) {
    HRESULT hr = S_OK;
    const std::wstring transport =
        widen(host::transport_script("window.chrome.webview.postMessage") +
              "if (window.__setupTransport) window.chrome.webview.addEventListener('message', (e) => "
              "window.__setupTransport.onmessage && window.__setupTransport.onmessage(e.data));\n");
    auto script_added = Handler<HRESULT, LPCWSTR>::make(wv2::kIidAddScriptCompleted, [this](HRESULT, LPCWSTR) {
      if (webview_.get()) {
        const std::wstring start = widen(std::string(kOrigin) + "/index.html");
        webview_->v->Navigate(webview_.get(), start.c_str());
      }
      return S_OK;
    });
    if (FAILED(hr = webview->v->AddScriptToExecuteOnDocumentCreated(webview, transport.c_str(),
                                                                     script_added->as_argument())))
      return std::unexpected("il canale dei messaggi della pagina non è disponibile: " + hresult_text(hr));
    return {};
  }

  HRESULT answer_request(wv2::WebResourceRequestedEventArgs* args) {
    ComPtr<wv2::WebResourceRequest> request;
    if (FAILED(args->v->get_Request(args, request.put())) || !request.get()) return S_OK;
    LPWSTR uri = nullptr;
    if (FAILED(request->v->get_Uri(request.get(), &uri))) return S_OK;
    const Response answer = serve(take_string(uri));

    ComPtr<IStream> body;
    if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, body.put()))) return S_OK;
    if (!answer.body.empty()) {
      body->Write(answer.body.data(), static_cast<ULONG>(answer.body.size()), nullptr);
      body->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    }
    std::string headers = "Content-Type: " + answer.content_type;
    for (const auto& [name, value] : answer.headers) headers += "\r\n" + name + ": " + value;

    ComPtr<wv2::WebResourceResponse> response;
    HRESULT hr = environment_->v->CreateWebResourceResponse(environment_.get(), body.get(), answer.status,
                                                             widen(reason_phrase(answer.status)).c_str(),
                                                             widen(headers).c_str(), response.put());
    if (SUCCEEDED(hr) && response.get()) args->v->put_Response(args, response.get());
    return S_OK;
  }

  void update_bounds() {
    if (!controller_.get() || !window_) return;
    RECT client{};
    ::GetClientRect(window_.get(), &client);
    controller_->v->put_Bounds(controller_.get(), client);
  }

  // Closing the controller makes the runtime let go of our handlers; the
  // pointers go before the window they live in.
  void close_webview() {
    if (controller_.get()) controller_->v->Close(controller_.get());
    webview_.reset();
    controller_.reset();
    environment_.reset();
  }

  LRESULT on_window_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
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
        if (controller_.get()) {
          controller_->v->put_IsVisible(controller_.get(), wp != SIZE_MINIMIZED);
          if (wp != SIZE_MINIMIZED) update_bounds();
        }
        return 0;
      case WM_MOVE:
        if (controller_.get()) controller_->v->NotifyParentWindowPositionChanged(controller_.get());
        return 0;
      case WM_DPICHANGED: {
        // Keep 860 × 540 logical pixels on a monitor of another scale.
        const RECT* suggested = reinterpret_cast<const RECT*>(lp);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SETFOCUS:
        if (controller_.get() && takes_focus()) controller_->v->MoveFocus(controller_.get(), kMoveFocusProgrammatic);
        return 0;
      case WM_CLOSE: {
        const bool allowed = close_requested();
        if (allowed) {
          close_webview();
          window_.reset();  // DestroyWindow
        }
        return 0;
      }
      case WM_DESTROY:
        close_webview();
        window_.release();  // already being destroyed
        exit(0);            // keeps a code asked for earlier
        end_loop();
        return 0;
      default:
        break;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
  }

  LRESULT on_private_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case kDispatchMessage:
        run_queued_tasks();
        return 0;
      case kExitMessage:
        if (window_) {
          close_webview();
          window_.reset();  // WM_DESTROY posts the quit
        } else {
          end_loop();
        }
        return 0;
      default:
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
  }

  template <LRESULT (WebView2Shell::*Handle)(HWND, UINT, WPARAM, LPARAM)>
  static LRESULT dispatch_to_shell(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2Shell*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    return (self->*Handle)(hwnd, msg, wp, lp);
  }
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return dispatch_to_shell<&WebView2Shell::on_window_message>(hwnd, msg, wp, lp);
  }
  static LRESULT CALLBACK message_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return dispatch_to_shell<&WebView2Shell::on_private_message>(hwnd, msg, wp, lp);
  }

  std::unique_ptr<ComApartment> apartment_;  // first in, last out
  wv2::RuntimeLibrary runtime_;
  UniqueBrush brush_;
  UniqueIcon icon_, small_icon_;
  UniqueWindow messages_;
  UniqueWindow window_;
  bool looping_ = false;
  std::mutex tasks_mutex_;
  std::vector<std::function<void()>> tasks_;  // those before next_task_ are taken
  std::size_t next_task_ = 0;
  ComPtr<wv2::Environment> environment_;
  ComPtr<wv2::Controller> controller_;
  ComPtr<wv2::WebView> webview_;
};

}  // namespace

os::Checked<std::unique_ptr<Shell>, std::string> create_shell() {
  // Before any window exists: sizes and positions are then physical pixels,
  // and the window is laid out at each monitor's own scale.
  if (!::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);

  auto apartment = std::make_unique<ComApartment>();
  if (FAILED(apartment->status()))
    return std::unexpected("COM non si è inizializzato: " + hresult_text(apartment->status()));
  auto runtime = wv2::load_runtime();
  if (!runtime) return std::unexpected(runtime.error());
  auto shell = std::make_unique<WebView2Shell>(std::move(apartment), std::move(*runtime));
  if (auto r = shell->init(); !r) return std::unexpected(r.error());
  return shell;
}

}  // namespace vontrel::shell
