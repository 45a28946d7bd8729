// The few WebView2 COM interfaces this shell calls, declared by us as C-style
// vtables, because no SDK is available to the build. Each vtable lists every
// slot up to the last one we use, in the runtime's order; slots we never call
// are opaque pointers. Every slot we do call is pinned to its absolute number
// at the bottom of this file, so a slot missing or added by mistake fails the
// build instead of calling the wrong method at run time.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objidl.h>

#include <cstddef>
#include <cstdint>

namespace vontrel::shell::wv2 {

using Opaque = void*;  // a slot we never call

// An interface pointer: the object begins with its vtable.
template <class Vtbl>
struct Interface {
  // The only data member, so it sits at offset 0, where COM keeps the vtable pointer. No
  // destructor releases anything: every reference gained must be given back by hand with Release.
  const Vtbl* v;
  ULONG AddRef() { return v->AddRef(this_as()); }
  ULONG Release() { return v->Release(this_as()); }
  // On success `*out` holds a new reference that the caller must release. The ID and the pointer
  // type stored there have to match, as void** hides the type from the compiler.
  HRESULT QueryInterface(const GUID& iid, void** out) { return v->QueryInterface(this_as(), iid, out); }

 private:
  typename Vtbl::Self* this_as() { return reinterpret_cast<typename Vtbl::Self*>(this); }
};

// Slots 0 to 2, common to every COM interface, so a table's own first method is slot 3. The object
// is passed as an explicit first argument, as the binary form of a COM method call expects. The
// last line has no semicolon because the place of use supplies it.
#define VONTREL_WV2_UNKNOWN(SelfType)                                    \
  using Self = SelfType;                                                 \
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self*, const GUID&, void**); \
  ULONG(STDMETHODCALLTYPE* AddRef)(Self*);                               \
  ULONG(STDMETHODCALLTYPE* Release)(Self*)

// Filled in by the add_ slots to name a registration. The matching remove_ slots are opaque here,
// so a handler can't be unregistered through these tables.
struct EventToken {
  std::int64_t value;
};

// Four bytes in the order alpha, red, green, blue, passed by value.
struct Color {
  // The order of the fields is the order in memory: Color{255, 16, 32, 48} is the bytes FF 10 20
  // 30, fully opaque because alpha comes first.
  BYTE a, r, g, b;
};

// Web resource contexts.
inline constexpr int kContextAll = 0;

// Slot 3 of every handler. The arguments differ per handler; the handler
// templates in the shell give them their real types.
template <class A, class B>
struct HandlerVtbl {
  struct Self;
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self*, const GUID&, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(Self*);
  ULONG(STDMETHODCALLTYPE* Release)(Self*);
  // Here the runtime calls through a table the shell supplies. For completion handlers A is the
  // HRESULT of the operation and B its result, usable only when A reports success; for events A is
  // the sender and B the arguments.
  HRESULT(STDMETHODCALLTYPE* Invoke)(Self*, A, B);
};

// The tables name each other's types before those are defined: Environment's, for instance, takes
// a WebResourceResponse**. Pointers to incomplete types are enough for that.
struct Environment;
struct Controller;
struct Controller2;
struct WebView;
struct Settings;
struct WebResourceRequestedEventArgs;
struct WebResourceRequest;
struct WebResourceResponse;
struct WebMessageReceivedEventArgs;
struct NavigationStartingEventArgs;
struct NavigationCompletedEventArgs;
struct NewWindowRequestedEventArgs;

using EnvironmentCompletedVtbl = HandlerVtbl<HRESULT, Environment*>;
using ControllerCompletedVtbl = HandlerVtbl<HRESULT, Controller*>;
using WebMessageReceivedVtbl = HandlerVtbl<WebView*, WebMessageReceivedEventArgs*>;
using WebResourceRequestedVtbl = HandlerVtbl<WebView*, WebResourceRequestedEventArgs*>;
using NavigationStartingVtbl = HandlerVtbl<WebView*, NavigationStartingEventArgs*>;
using NavigationCompletedVtbl = HandlerVtbl<WebView*, NavigationCompletedEventArgs*>;
using AddScriptCompletedVtbl = HandlerVtbl<HRESULT, LPCWSTR>;
using NewWindowRequestedVtbl = HandlerVtbl<WebView*, NewWindowRequestedEventArgs*>;

struct EnvironmentVtbl {
  VONTREL_WV2_UNKNOWN(Environment);
  // Success here means only that the work has begun; `handler`, an object with a
  // ControllerCompletedVtbl, gets the outcome later. The parameter is void*, so the compiler does
  // not check that the right kind of handler is passed.
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)(Self*, HWND, void* handler);
  HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)(Self*, IStream* content, int status, LPCWSTR reason,
                                                         LPCWSTR headers, WebResourceResponse** out);
};
struct Environment : Interface<EnvironmentVtbl> {};

struct ControllerVtbl {
  VONTREL_WV2_UNKNOWN(Controller);
  Opaque get_IsVisible;
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(Self*, BOOL);
  Opaque get_Bounds;
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(Self*, RECT);
  // Opaque is an alias of a pointer type, so each name in the list is a pointer; in `void* a, b`
  // the second would not be. These five fill slots 7 to 11 and bring MoveFocus to 12.
  Opaque get_ZoomFactor, put_ZoomFactor, add_ZoomFactorChanged, remove_ZoomFactorChanged, SetBoundsAndZoomFactor;
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(Self*, int reason);
  Opaque add_MoveFocusRequested, remove_MoveFocusRequested, add_GotFocus, remove_GotFocus, add_LostFocus,
      remove_LostFocus, add_AcceleratorKeyPressed, remove_AcceleratorKeyPressed, get_ParentWindow, put_ParentWindow;
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(Self*);
  HRESULT(STDMETHODCALLTYPE* Close)(Self*);
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(Self*, WebView**);
};
struct Controller : Interface<ControllerVtbl> {};

// Controller2 extends Controller: its vtable begins with all of Controller's
// slots, so it is declared as that prefix plus its own.
struct Controller2Vtbl {
  using Self = Controller2;
  // Embedding the whole table takes slots 0 to 25, so the two below are 26 and 27. ControllerVtbl
  // must therefore end exactly where the Controller interface does; a slot appended there would
  // shift these.
  ControllerVtbl base;
  Opaque get_DefaultBackgroundColor;
  HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(Self*, Color);
};
struct Controller2 {
  const Controller2Vtbl* v;
  // Written out instead of inherited from Interface, whose calls go through v->Release, while here
  // that slot sits under v->base. The cast only satisfies the slot's parameter type; the address
  // passed is unchanged.
  ULONG Release() { return v->base.Release(reinterpret_cast<Controller*>(this)); }
};

struct WebViewVtbl {
  VONTREL_WV2_UNKNOWN(WebView);
  HRESULT(STDMETHODCALLTYPE* get_Settings)(Self*, Settings**);
  Opaque get_Source;
  HRESULT(STDMETHODCALLTYPE* Navigate)(Self*, LPCWSTR);
  Opaque NavigateToString;
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)(Self*, void* handler, EventToken*);
  Opaque remove_NavigationStarting, add_ContentLoading, remove_ContentLoading, add_SourceChanged,
      remove_SourceChanged, add_HistoryChanged, remove_HistoryChanged;
  HRESULT(STDMETHODCALLTYPE* add_NavigationCompleted)(Self*, void* handler, EventToken*);
  Opaque remove_NavigationCompleted, add_FrameNavigationStarting, remove_FrameNavigationStarting,
      add_FrameNavigationCompleted, remove_FrameNavigationCompleted, add_ScriptDialogOpening,
      remove_ScriptDialogOpening, add_PermissionRequested, remove_PermissionRequested, add_ProcessFailed,
      remove_ProcessFailed;
  // The script runs in each document loaded afterwards, before the page's own scripts, so it has
  // to be registered before Navigate to be there for the first page. Registration completes
  // asynchronously through an AddScriptCompletedVtbl handler.
  HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)(Self*, LPCWSTR script, void* handler);
  Opaque RemoveScriptToExecuteOnDocumentCreated, ExecuteScript, CapturePreview, Reload, PostWebMessageAsJson;
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsString)(Self*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)(Self*, void* handler, EventToken*);
  Opaque remove_WebMessageReceived, CallDevToolsProtocolMethod, get_BrowserProcessId, get_CanGoBack,
      get_CanGoForward, GoBack, GoForward, GetDevToolsProtocolEventReceiver, Stop;
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)(Self*, void* handler, EventToken*);
  Opaque remove_NewWindowRequested, add_DocumentTitleChanged, remove_DocumentTitleChanged, get_DocumentTitle,
      AddHostObjectToScript, RemoveHostObjectFromScript, OpenDevToolsWindow, add_ContainsFullScreenElementChanged,
      remove_ContainsFullScreenElementChanged, get_ContainsFullScreenElement;
  HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)(Self*, void* handler, EventToken*);
  Opaque remove_WebResourceRequested;
  // add_WebResourceRequested alone delivers nothing: the event is raised only for requests
  // matching a filter added here. `uri` may hold the wildcards * and ?, and kContextAll leaves the
  // kind of resource open.
  HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)(Self*, LPCWSTR uri, int context);
};
struct WebView : Interface<WebViewVtbl> {};

// get_X takes BOOL*, put_X takes BOOL.
struct SettingsVtbl {
  VONTREL_WV2_UNKNOWN(Settings);
  using Put = HRESULT(STDMETHODCALLTYPE*)(Self*, BOOL);
  // Getters and setters alternate from slot 3, so the setter of pair n is slot 2n + 2: the first
  // pair gives 4, the eighth, zoom control, 18. Dropping an uncalled getter would shift every
  // setter after it.
  Opaque get_IsScriptEnabled;
  Put put_IsScriptEnabled;
  Opaque get_IsWebMessageEnabled;
  Put put_IsWebMessageEnabled;
  Opaque get_AreDefaultScriptDialogsEnabled;
  Put put_AreDefaultScriptDialogsEnabled;
  Opaque get_IsStatusBarEnabled;
  Put put_IsStatusBarEnabled;
  Opaque get_AreDevToolsEnabled;
  Put put_AreDevToolsEnabled;
  Opaque get_AreDefaultContextMenusEnabled;
  Put put_AreDefaultContextMenusEnabled;
  Opaque get_AreHostObjectsAllowed;
  Put put_AreHostObjectsAllowed;
  Opaque get_IsZoomControlEnabled;
  Put put_IsZoomControlEnabled;
};
struct Settings : Interface<SettingsVtbl> {};

// Settings2 adds the user agent (21, 22) and Settings3 the browser's own
// shortcut keys, by the runtime's public reference, with the interface ID
// several independent bindings agree on. Older runtimes lack it.
struct Settings3;
struct Settings3Vtbl {
  using Self = Settings3;
  SettingsVtbl base;
  // SettingsVtbl stops at slot 18, the last one called, so the remaining pair of Settings, 19 and
  // 20, has to be listed here before the slots of Settings2 begin.
  Opaque get_IsBuiltInErrorPageEnabled, put_IsBuiltInErrorPageEnabled;  // the end of Settings
  Opaque get_UserAgent, put_UserAgent, get_AreBrowserAcceleratorKeysEnabled;
  HRESULT(STDMETHODCALLTYPE* put_AreBrowserAcceleratorKeysEnabled)(Self*, BOOL);
};
struct Settings3 {
  const Settings3Vtbl* v;
  ULONG Release() { return v->base.Release(reinterpret_cast<Settings*>(this)); }
};

struct WebResourceRequestedEventArgsVtbl {
  VONTREL_WV2_UNKNOWN(WebResourceRequestedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_Request)(Self*, WebResourceRequest**);
  Opaque get_Response;
  // Answers the request with a response built by CreateWebResourceResponse; when it is not called,
  // the webview goes on and loads the address itself.
  HRESULT(STDMETHODCALLTYPE* put_Response)(Self*, WebResourceResponse*);
};
struct WebResourceRequestedEventArgs : Interface<WebResourceRequestedEventArgsVtbl> {};

struct WebResourceRequestVtbl {
  VONTREL_WV2_UNKNOWN(WebResourceRequest);
  // The string is allocated by the runtime and must be freed by the caller with CoTaskMemFree; the
  // same holds for the other LPWSTR* results in these tables.
  HRESULT(STDMETHODCALLTYPE* get_Uri)(Self*, LPWSTR*);
};
struct WebResourceRequest : Interface<WebResourceRequestVtbl> {};

struct WebResourceResponseVtbl {
  VONTREL_WV2_UNKNOWN(WebResourceResponse);
};
struct WebResourceResponse : Interface<WebResourceResponseVtbl> {};

struct WebMessageReceivedEventArgsVtbl {
  VONTREL_WV2_UNKNOWN(WebMessageReceivedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_Source)(Self*, LPWSTR*);
  Opaque get_WebMessageAsJson;
  // Fails when the page posted something other than a string, so the HRESULT has to be checked
  // before the text is used.
  HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)(Self*, LPWSTR*);
};
struct WebMessageReceivedEventArgs : Interface<WebMessageReceivedEventArgsVtbl> {};

struct NavigationStartingEventArgsVtbl {
  VONTREL_WV2_UNKNOWN(NavigationStartingEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(Self*, LPWSTR*);
  Opaque get_IsUserInitiated, get_IsRedirected, get_RequestHeaders, get_Cancel;
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(Self*, BOOL);
};
struct NavigationStartingEventArgs : Interface<NavigationStartingEventArgsVtbl> {};

struct NavigationCompletedEventArgsVtbl {
  // The slots that tell the outcome are not declared, so through this table a handler learns that
  // a navigation ended, not whether it succeeded.
  VONTREL_WV2_UNKNOWN(NavigationCompletedEventArgs);
};
struct NavigationCompletedEventArgs : Interface<NavigationCompletedEventArgsVtbl> {};

// The runtime's public reference gives this order
// (Uri, NewWindow get/put, then Handled), and several independent bindings
// agree on it and on the handler's interface ID below.
struct NewWindowRequestedEventArgsVtbl {
  VONTREL_WV2_UNKNOWN(NewWindowRequestedEventArgs);
  Opaque get_Uri, put_NewWindow, get_NewWindow;
  // TRUE tells the runtime the request has been dealt with; with no NewWindow supplied, whose
  // setter is opaque here, no window is opened.
  HRESULT(STDMETHODCALLTYPE* put_Handled)(Self*, BOOL);
};
struct NewWindowRequestedEventArgs : Interface<NewWindowRequestedEventArgsVtbl> {};

#undef VONTREL_WV2_UNKNOWN

// CreateWebViewEnvironmentWithOptionsInternal(bool, runtime type, user data
// folder, options, environment-completed handler).
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*, void*);
inline constexpr int kRuntimeInstalled = 0;  // found by the search of the installed runtimes
inline constexpr int kRuntimeFixed = 1;      // a fixed-version runtime in a named folder

// Interface IDs.
inline constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The static_asserts below can't check these IDs: a wrong digit compiles and shows only at run
// time, as a QueryInterface that finds no such interface.
inline constexpr GUID kIidEnvironment = {0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
inline constexpr GUID kIidController2 = {0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
inline constexpr GUID kIidSettings3 = {0xFDB5AB74, 0xAF33, 0x4854, {0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA}};
// From here on the IDs belong to handler objects, which the runtime may ask for through the
// handler's own QueryInterface; each pairs with the HandlerVtbl alias of the same name.
inline constexpr GUID kIidEnvironmentCompleted = {0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
inline constexpr GUID kIidControllerCompleted = {0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
inline constexpr GUID kIidWebMessageReceived = {0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
inline constexpr GUID kIidWebResourceRequested = {0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
inline constexpr GUID kIidNavigationStarting = {0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
inline constexpr GUID kIidNavigationCompleted = {0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};
inline constexpr GUID kIidNewWindowRequested = {0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
inline constexpr GUID kIidAddScriptCompleted = {0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};

// Every slot the shell calls, with its absolute number.
#define VONTREL_WV2_SLOT(Vtbl, member, n) \
  static_assert(offsetof(Vtbl, member) == (n) * sizeof(void*), #Vtbl "::" #member " must be slot " #n)

// The unit is one pointer: slot 4 is byte 32 in a 64-bit build and byte 16 in a 32-bit one. Only
// the position is checked; a wrong signature in the right slot still compiles, so parameters need
// checking by hand.
VONTREL_WV2_SLOT(EnvironmentVtbl, QueryInterface, 0);
VONTREL_WV2_SLOT(EnvironmentVtbl, AddRef, 1);
VONTREL_WV2_SLOT(EnvironmentVtbl, Release, 2);
VONTREL_WV2_SLOT(EnvironmentVtbl, CreateCoreWebView2Controller, 3);
VONTREL_WV2_SLOT(EnvironmentVtbl, CreateWebResourceResponse, 4);

VONTREL_WV2_SLOT(ControllerVtbl, put_IsVisible, 4);
VONTREL_WV2_SLOT(ControllerVtbl, put_Bounds, 6);
VONTREL_WV2_SLOT(ControllerVtbl, MoveFocus, 12);
VONTREL_WV2_SLOT(ControllerVtbl, NotifyParentWindowPositionChanged, 23);
VONTREL_WV2_SLOT(ControllerVtbl, Close, 24);
VONTREL_WV2_SLOT(ControllerVtbl, get_CoreWebView2, 25);
// The offset includes the embedded base: 26 slots of Controller, then the opaque getter at 26,
// then this one at 27.
VONTREL_WV2_SLOT(Controller2Vtbl, put_DefaultBackgroundColor, 27);

VONTREL_WV2_SLOT(WebViewVtbl, get_Settings, 3);
VONTREL_WV2_SLOT(WebViewVtbl, Navigate, 5);
VONTREL_WV2_SLOT(WebViewVtbl, add_NavigationStarting, 7);
VONTREL_WV2_SLOT(WebViewVtbl, add_NavigationCompleted, 15);
VONTREL_WV2_SLOT(WebViewVtbl, AddScriptToExecuteOnDocumentCreated, 27);
VONTREL_WV2_SLOT(WebViewVtbl, PostWebMessageAsString, 33);
VONTREL_WV2_SLOT(WebViewVtbl, add_WebMessageReceived, 34);
VONTREL_WV2_SLOT(WebViewVtbl, add_NewWindowRequested, 44);
VONTREL_WV2_SLOT(WebViewVtbl, add_WebResourceRequested, 55);
VONTREL_WV2_SLOT(WebViewVtbl, AddWebResourceRequestedFilter, 57);

VONTREL_WV2_SLOT(SettingsVtbl, put_IsScriptEnabled, 4);
VONTREL_WV2_SLOT(SettingsVtbl, put_IsWebMessageEnabled, 6);
VONTREL_WV2_SLOT(SettingsVtbl, put_AreDefaultScriptDialogsEnabled, 8);
VONTREL_WV2_SLOT(SettingsVtbl, put_IsStatusBarEnabled, 10);
VONTREL_WV2_SLOT(SettingsVtbl, put_AreDevToolsEnabled, 12);
VONTREL_WV2_SLOT(SettingsVtbl, put_AreDefaultContextMenusEnabled, 14);
VONTREL_WV2_SLOT(SettingsVtbl, put_AreHostObjectsAllowed, 16);
VONTREL_WV2_SLOT(SettingsVtbl, put_IsZoomControlEnabled, 18);
VONTREL_WV2_SLOT(Settings3Vtbl, put_AreBrowserAcceleratorKeysEnabled, 24);

VONTREL_WV2_SLOT(WebResourceRequestedEventArgsVtbl, get_Request, 3);
VONTREL_WV2_SLOT(WebResourceRequestedEventArgsVtbl, put_Response, 5);
VONTREL_WV2_SLOT(WebResourceRequestVtbl, get_Uri, 3);
VONTREL_WV2_SLOT(WebMessageReceivedEventArgsVtbl, get_Source, 3);
VONTREL_WV2_SLOT(WebMessageReceivedEventArgsVtbl, TryGetWebMessageAsString, 5);
VONTREL_WV2_SLOT(NavigationStartingEventArgsVtbl, get_Uri, 3);
VONTREL_WV2_SLOT(NavigationStartingEventArgsVtbl, put_Cancel, 8);
VONTREL_WV2_SLOT(NewWindowRequestedEventArgsVtbl, put_Handled, 6);

// A and B are only parameter types and take no room in the table, so Invoke follows the three
// IUnknown slots in each instantiation.
VONTREL_WV2_SLOT(EnvironmentCompletedVtbl, Invoke, 3);
VONTREL_WV2_SLOT(ControllerCompletedVtbl, Invoke, 3);
VONTREL_WV2_SLOT(WebMessageReceivedVtbl, Invoke, 3);
VONTREL_WV2_SLOT(WebResourceRequestedVtbl, Invoke, 3);
VONTREL_WV2_SLOT(NavigationStartingVtbl, Invoke, 3);
VONTREL_WV2_SLOT(NavigationCompletedVtbl, Invoke, 3);
VONTREL_WV2_SLOT(AddScriptCompletedVtbl, Invoke, 3);
VONTREL_WV2_SLOT(NewWindowRequestedVtbl, Invoke, 3);

#undef VONTREL_WV2_SLOT

}  // namespace vontrel::shell::wv2
