// The settings, webview and controller objects: each call the shell makes of
// them is logged, and the webview's event handlers are kept for the scenario.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "com.h"
#include "log.h"
#include "objects.h"
#include "queue.h"
#include "scenario.h"

namespace standin {

ControllerObject* the_controller = nullptr;
WebViewObject* the_webview = nullptr;

namespace {

void add_handler(std::vector<Held>& list, void* h, const char* what, const GUID& iid, std::int64_t* token) {
  check_handler(h, iid, what);
  handler_add_ref(h);
  list.push_back({h, what});
  if (token) *token = static_cast<std::int64_t>(list.size());
  log(std::string("webview.add_") + what);
}

// ---- settings: get in odd slots from 3, put in even slots from 4 ----

// Settings, then Settings2's user agent (slots 21, 22, never called), then
// Settings3's browser keys.
const char* kSettingNames[] = {"IsScriptEnabled",       "IsWebMessageEnabled",  "AreDefaultScriptDialogsEnabled",
                               "IsStatusBarEnabled",    "AreDevToolsEnabled",   "AreDefaultContextMenusEnabled",
                               "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled",
                               "UserAgent",             "AreBrowserAcceleratorKeysEnabled"};
template <int Slot>
HRESULT __stdcall settings_put(SettingsObject* self, BOOL value) {
  self->values[Slot] = value;
  log(std::string("settings.put_") + kSettingNames[(Slot - 4) / 2] + " " + std::to_string(value ? 1 : 0));
  return S_OK;
}
template <int Slot>
HRESULT __stdcall settings_get(SettingsObject* self, BOOL* value) {
  *value = self->values[Slot + 1];
  return S_OK;
}

SettingsObject* new_settings() {
  static std::vector<void*>& t = [] () -> std::vector<void*>& {
    auto& t = vtable<2, 25>();
    fill(t, 3, &settings_get<3>), fill(t, 4, &settings_put<4>), fill(t, 5, &settings_get<5>);
    fill(t, 6, &settings_put<6>), fill(t, 7, &settings_get<7>), fill(t, 8, &settings_put<8>);
    fill(t, 9, &settings_get<9>), fill(t, 10, &settings_put<10>), fill(t, 11, &settings_get<11>);
    fill(t, 12, &settings_put<12>), fill(t, 13, &settings_get<13>), fill(t, 14, &settings_put<14>);
    fill(t, 15, &settings_get<15>), fill(t, 16, &settings_put<16>), fill(t, 17, &settings_get<17>);
    fill(t, 18, &settings_put<18>), fill(t, 19, &settings_get<19>), fill(t, 20, &settings_put<20>);
    fill(t, 23, &settings_get<23>), fill(t, 24, &settings_put<24>);
    return t;
  }();
  auto* s = make<SettingsObject>(t.data(), "settings", {kIidSettings, kIidSettings3});
  for (BOOL& v : s->values) v = TRUE;  // the runtime's defaults are all on
  return s;
}

// ---- webview ----

HRESULT __stdcall wv_get_settings(WebViewObject* self, void** out) {
  log("webview.get_Settings");
  add_ref(self->settings);
  *out = self->settings;
  return S_OK;
}
HRESULT __stdcall wv_navigate(WebViewObject*, LPCWSTR uri) {
  log("webview.Navigate " + utf8(uri));
  start_scenario();
  return S_OK;
}
HRESULT __stdcall wv_add_starting(WebViewObject* self, void* h, std::int64_t* token) {
  add_handler(self->starting, h, "NavigationStarting", kIidStartingHandler, token);
  return S_OK;
}
HRESULT __stdcall wv_add_completed(WebViewObject* self, void* h, std::int64_t* token) {
  add_handler(self->completed, h, "NavigationCompleted", kIidCompletedHandler, token);
  return S_OK;
}
HRESULT __stdcall wv_add_messages(WebViewObject* self, void* h, std::int64_t* token) {
  add_handler(self->messages, h, "WebMessageReceived", kIidMessageHandler, token);
  return S_OK;
}
HRESULT __stdcall wv_add_resources(WebViewObject* self, void* h, std::int64_t* token) {
  add_handler(self->resources, h, "WebResourceRequested", kIidResourceHandler, token);
  return S_OK;
}
HRESULT __stdcall wv_add_new_windows(WebViewObject* self, void* h, std::int64_t* token) {
  add_handler(self->new_windows, h, "NewWindowRequested", kIidNewWindowHandler, token);
  return S_OK;
}
HRESULT __stdcall wv_add_filter(WebViewObject*, LPCWSTR uri, int context) {
  log("webview.AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(context));
  return S_OK;
}
HRESULT __stdcall wv_add_script(WebViewObject*, LPCWSTR script, void* handler) {
  log("webview.AddScriptToExecuteOnDocumentCreated " + escape(utf8(script)));
  if (handler) {
    check_handler(handler, kIidScriptHandler, "add-script-completed");
    handler_add_ref(handler);
    later([handler] {
      handler_invoke<HRESULT, LPCWSTR>(handler, S_OK, L"script-1");
      handler_release(handler);
    });
  }
  return S_OK;
}
HRESULT __stdcall wv_post_string(WebViewObject*, LPCWSTR text) {
  std::string t = utf8(text);
  log("post " + t);
  page_posted(t);
  return S_OK;
}

WebViewObject* new_webview() {
  static std::vector<void*>& t = [] () -> std::vector<void*>& {
    auto& t = vtable<3, 61>();
    fill(t, 3, &wv_get_settings), fill(t, 5, &wv_navigate), fill(t, 7, &wv_add_starting);
    fill(t, 15, &wv_add_completed), fill(t, 27, &wv_add_script), fill(t, 33, &wv_post_string);
    fill(t, 34, &wv_add_messages), fill(t, 44, &wv_add_new_windows), fill(t, 55, &wv_add_resources);
    fill(t, 57, &wv_add_filter);
    return t;
  }();
  auto* w = make<WebViewObject>(t.data(), "webview", {kIidWebView});
  w->settings = new_settings();
  return w;
}

// ---- controller (and Controller2) ----

HRESULT __stdcall ctl_put_visible(ControllerObject*, BOOL visible) {
  log("controller.put_IsVisible " + std::to_string(visible ? 1 : 0));
  return S_OK;
}
HRESULT __stdcall ctl_put_bounds(ControllerObject*, RECT r) {
  char line[96];
  std::snprintf(line, sizeof line, "controller.put_Bounds %ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
  log(line);
  return S_OK;
}
HRESULT __stdcall ctl_move_focus(ControllerObject*, int reason) {
  log("controller.MoveFocus " + std::to_string(reason));
  return S_OK;
}
HRESULT __stdcall ctl_notify_moved(ControllerObject*) {
  log("controller.NotifyParentWindowPositionChanged");
  return S_OK;
}
// What the shell still holds of a callback once we let it go: nothing.
void release_all(std::vector<Held>& list) {
  for (Held& h : list) log("handler " + h.what + " left=" + std::to_string(handler_release(h.p)));
  list.clear();
}
HRESULT __stdcall ctl_close(ControllerObject* self) {
  log("controller.Close");
  // The runtime lets go of every callback when its controller closes.
  if (self->webview) {
    release_all(self->webview->starting), release_all(self->webview->completed);
    release_all(self->webview->messages), release_all(self->webview->resources);
    release_all(self->webview->new_windows);
  }
  return S_OK;
}
HRESULT __stdcall ctl_get_webview(ControllerObject* self, void** out) {
  log("controller.get_CoreWebView2");
  add_ref(self->webview);
  *out = self->webview;
  return S_OK;
}
// COLOR is four bytes A, R, G, B, passed by value: it arrives as one register.
HRESULT __stdcall ctl_put_background(ControllerObject*, std::uint32_t argb_bytes) {
  char line[96];
  std::snprintf(line, sizeof line, "controller.put_DefaultBackgroundColor a=%u r=%u g=%u b=%u", argb_bytes & 0xff,
                (argb_bytes >> 8) & 0xff, (argb_bytes >> 16) & 0xff, (argb_bytes >> 24) & 0xff);
  log(line);
  return S_OK;
}


}  // namespace

ControllerObject* new_controller() {
  static std::vector<void*>& t = [] () -> std::vector<void*>& {
    auto& t = vtable<4, 28>();
    fill(t, 4, &ctl_put_visible), fill(t, 6, &ctl_put_bounds), fill(t, 12, &ctl_move_focus);
    fill(t, 23, &ctl_notify_moved), fill(t, 24, &ctl_close), fill(t, 25, &ctl_get_webview);
    fill(t, 27, &ctl_put_background);
    return t;
  }();
  auto* c = make<ControllerObject>(t.data(), "controller", {kIidController, kIidController2});
  c->webview = new_webview();
  // The controller owns the one reference the webview was made with.
  the_controller = c;
  the_webview = c->webview;
  return c;
}

}  // namespace standin
