// The Windows backend of the webview shell: one frameless top-level window
// holding one WebView2 controller. The page host is an https origin of our own
// whose every request is answered from memory; the transport is web messages
// both ways. Only the thread that runs the event loop touches the window or
// the webview: every other thread posts to it.
#include <shobjidl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "src/host/page_host.h"
#include "src/host/shell.h"
#include "src/host/url.h"
#include "src/os/win32/win32.h"
#include "src/setup/texts.h"
#include "src/shell/backend.h"
#include "src/shell/shell_base.h"
#include "src/shell/webview2/com.h"
#include "src/shell/webview2/webview2_api.h"
#include "src/shell/webview2/webview2_runtime.h"
#include "src/shell/webview2/window.h"

namespace vontrel::shell {
namespace {

using os::win32::ComPtr;
using os::win32::widen;

constexpr const char* kOrigin = "https://installer.vontrel";
constexpr int kMoveFocusProgrammatic = 0;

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

// A call the runtime may refuse: the refusal is the step that failed and its reason.
setup::Outcome checked(HRESULT hr, const char* step) {
  if (FAILED(hr)) return std::unexpected(setup::step_failed_text(step, hresult_text(hr)));
  return {};
}

// Hands `handler` to one of the webview's events. The token it gives back is
// never used: the handlers go when the controller closes.
using EventSlot = decltype(&wv2::WebViewVtbl::add_NavigationStarting);
setup::Outcome subscribe(wv2::WebView* webview, EventSlot slot, void* handler, const char* step) {
  wv2::EventToken token{};
  return checked((webview->v->*slot)(webview, handler, &token), step);
}

// What the webview needs before the first window and after the last: the
// thread's apartment and the runtime's library. A base of the shell, so that
// it is made first and goes last.
class WebView2Platform {
 protected:
  WebView2Platform(std::unique_ptr<ComApartment> apartment, wv2::RuntimeLibrary runtime)
      : apartment_(std::move(apartment)), runtime_(std::move(runtime)) {}

  std::unique_ptr<ComApartment> apartment_;
  wv2::RuntimeLibrary runtime_;
};

class WebView2Shell final : private WebView2Platform, public FramelessWindowShell {
 public:
  WebView2Shell(std::unique_ptr<ComApartment> apartment, wv2::RuntimeLibrary runtime)
      : WebView2Platform(std::move(apartment), std::move(runtime)) {}

  ~WebView2Shell() override { close_window(); }

  using FramelessWindowShell::init;

  std::string page_origin() const override { return kOrigin; }

  void show() override {
    if (!has_window()) return;
    show_frame(takes_focus());
    if (takes_focus() && controller_.get()) controller_->v->MoveFocus(controller_.get(), kMoveFocusProgrammatic);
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
    HRESULT hr = dialog->Show(frame());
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
  setup::Outcome open_window() override {
    if (auto r = create_frame(); !r) return r;
    if (auto r = create_webview(); !r) {
      close_window();
      return r;
    }
    return {};
  }

  // What the window tells its content.
  void content_resized(bool minimized) override {
    if (!controller_.get()) return;
    controller_->v->put_IsVisible(controller_.get(), !minimized);
    if (!minimized) update_bounds();
  }
  void content_moved() override {
    if (controller_.get()) controller_->v->NotifyParentWindowPositionChanged(controller_.get());
  }
  void content_focused() override {
    if (controller_.get() && takes_focus()) controller_->v->MoveFocus(controller_.get(), kMoveFocusProgrammatic);
  }
  void close_content() override { close_webview(); }

 private:
  setup::Outcome create_webview() {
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
    if (FAILED(hr)) return std::unexpected(setup::step_failed_text(setup::kEnvironmentStep, hresult_text(hr)));
    if (!pump_until(done)) return std::unexpected(setup::kStartInterruptedText);
    if (FAILED(result)) return std::unexpected(setup::step_failed_text(setup::kEnvironmentStep, hresult_text(result)));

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
    hr = environment_->v->CreateCoreWebView2Controller(environment_.get(), frame(),
                                                       controller_done->as_argument());
    if (SUCCEEDED(hr) && !pump_until(done)) return std::unexpected(setup::kStartInterruptedText);
    if (FAILED(hr) || FAILED(result))
      return std::unexpected(setup::step_failed_text(setup::kWebViewCreateStep, hresult_text(FAILED(hr) ? hr : result)));

    return configure_webview();
  }

  setup::Outcome configure_webview() {
    if (auto r = prepare_webview(); !r) return r;
    wv2::WebView* webview = webview_.get();
    if (auto r = add_navigation_filters(webview); !r) return r;
    if (auto r = add_page_channels(webview); !r) return r;
    // The page is loaded only once the runtime has taken the transport.
    return add_transport_and_load(webview);
  }

  // The controller's background and bounds, the webview and its settings.
  setup::Outcome prepare_webview() {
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
    if (FAILED(hr) || !webview_.get()) return std::unexpected(setup::step_failed_text(setup::kWebViewMissingStep, hresult_text(hr)));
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
  setup::Outcome add_navigation_filters(wv2::WebView* webview) {
    auto starting = Handler<wv2::WebView*, wv2::NavigationStartingEventArgs*>::make(
        wv2::kIidNavigationStarting, [this](wv2::WebView*, wv2::NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          args->v->get_Uri(args, &uri);
          if (!allow_navigation(take_string(uri))) args->v->put_Cancel(args, TRUE);
          return S_OK;
        });
    if (auto r = subscribe(webview, &wv2::WebViewVtbl::add_NavigationStarting, starting->as_argument(),
                           setup::kNavigationFilterStep);
        !r)
      return r;

    auto completed = Handler<wv2::WebView*, wv2::NavigationCompletedEventArgs*>::make(
        wv2::kIidNavigationCompleted, [this](wv2::WebView*, wv2::NavigationCompletedEventArgs*) {
          page_loaded();
          return S_OK;
        });
    if (auto r = subscribe(webview, &wv2::WebViewVtbl::add_NavigationCompleted, completed->as_argument(),
                           setup::kLoadEndStep);
        !r)
      return r;

    // window.open and links with a target would otherwise open a window of
    // the runtime's own, outside the navigation filter. External pages go
    // through the page's open_page command instead.
    auto new_window = Handler<wv2::WebView*, wv2::NewWindowRequestedEventArgs*>::make(
        wv2::kIidNewWindowRequested, [](wv2::WebView*, wv2::NewWindowRequestedEventArgs* args) {
          args->v->put_Handled(args, TRUE);
          return S_OK;
        });
    return subscribe(webview, &wv2::WebViewVtbl::add_NewWindowRequested, new_window->as_argument(),
                     setup::kNewWindowFilterStep);
  }

  // The page's messages in, and the page host's answers out.
  setup::Outcome add_page_channels(wv2::WebView* webview) {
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
    if (auto r = subscribe(webview, &wv2::WebViewVtbl::add_WebMessageReceived, message->as_argument(),
                           setup::kMessageChannelStep);
        !r)
      return r;

    auto resource = Handler<wv2::WebView*, wv2::WebResourceRequestedEventArgs*>::make(
        wv2::kIidWebResourceRequested,
        [this](wv2::WebView*, wv2::WebResourceRequestedEventArgs* args) { return answer_request(args); });
    if (auto r = subscribe(webview, &wv2::WebViewVtbl::add_WebResourceRequested, resource->as_argument(),
                           setup::kPageOriginStep);
        !r)
      return r;
    const std::wstring filter = widen(std::string(kOrigin) + "/*");
    return checked(webview->v->AddWebResourceRequestedFilter(webview, filter.c_str(), wv2::kContextAll),
                   setup::kPageOriginStep);
  }

  // The transport, then the page: its first script must find the transport.
  setup::Outcome add_transport_and_load(wv2::WebView* webview) {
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
    return checked(
        webview->v->AddScriptToExecuteOnDocumentCreated(webview, transport.c_str(), script_added->as_argument()),
        setup::kMessageChannelStep);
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
    if (!controller_.get() || !has_window()) return;
    RECT client{};
    ::GetClientRect(frame(), &client);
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
    return std::unexpected(setup::step_failed_text(setup::kComStep, hresult_text(apartment->status())));
  auto runtime = wv2::load_runtime();
  if (!runtime) return std::unexpected(runtime.error());
  auto shell = std::make_unique<WebView2Shell>(std::move(apartment), std::move(*runtime));
  if (auto r = shell->init(); !r) return std::unexpected(r.error());
  return shell;
}

}  // namespace vontrel::shell
