// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for tests
// under Wine, which cannot run the real one. It hands out environment,
// controller, webview, settings and event-argument objects whose vtables are
// plain arrays indexed by the runtime's slot numbers, written here
// independently of the shell's own declarations. Every call is written to the
// log that VONTREL_STANDIN_LOG names; a slot nobody implemented logs itself as
// unexpected. A scenario (VONTREL_STANDIN_SCENARIO, one step a line) is played
// once the shell navigates: navigations, resource requests, web messages and
// checks of the window, each on the window's thread, as the runtime would.
// At unload it reports every object whose references do not balance.
#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Plays a browser runtime to the program that loads it, driven by a list of steps. The exported
// function reads the steps and hands over an environment, which makes a controller, which makes
// its webview; the first Navigate starts next_step. That runs one step, calls the callbacks the
// shell registered, and queues itself again through later(), or leaves a timer or an awaited post
// to do so. The queue window, the step list and the current objects are globals used without
// locks, so everything relies on running on one thread. DllMain settles the counts at the end.
void next_step();

namespace {

// ---- text and log ----

std::string utf8(const wchar_t* text) {
  // Null is logged visibly, so a record tells it from an empty string.
  if (!text) return "(null)";
  // With length -1 the count includes the terminator: "abc" gives 4, so the string is made 3 long
  // and the second call's zero lands on the string's own terminator. Empty text gives 1 and needs
  // no second call.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The inverse of utf8(), with the same count that includes the terminator. Text after an embedded
// zero is lost, because the length is found by scanning.
std::wstring wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

std::wstring env(const wchar_t* name) {
  wchar_t buffer[2048];
  DWORD n = GetEnvironmentVariableW(name, buffer, 2048);
  // For a value that does not fit, the system returns the size needed, which is 2048 or more.
  // Unset, empty and too long therefore all give an empty string.
  return n > 0 && n < 2048 ? std::wstring(buffer, n) : std::wstring();
}

// Line breaks would split one record over several lines.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

void log(const std::string& line) {
  // Read at the first record only; changing the variable later has no effect. Without a path
  // nothing is logged.
  static std::wstring path = env(L"VONTREL_STANDIN_LOG");
  if (path.empty()) return;
  // Opened and closed for each record, so what was logged stays readable if the program dies.
  // Append access puts each write at the end, and the sharing mode lets the test read meanwhile.
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // Line and break go out in one write, so a record is not split by another writer's.
  std::string record = line + "\n";
  DWORD written = 0;
  WriteFile(h, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(h);
}

// For strings returned through out parameters: the receiver frees them with CoTaskMemFree, so they
// must come from this allocator. Null when memory runs out.
wchar_t* co_string(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return out;
}

// ---- interface IDs ----

constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIidEnvironment = {0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
constexpr GUID kIidController = {0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
constexpr GUID kIidController2 = {0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
constexpr GUID kIidWebView = {0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
constexpr GUID kIidSettings = {0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
constexpr GUID kIidSettings3 = {0xFDB5AB74, 0xAF33, 0x4854, {0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA}};
constexpr GUID kIidResourceArgs = {0x453E667F, 0x12C7, 0x49D4, {0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A}};
constexpr GUID kIidRequest = {0x97055CD4, 0x512C, 0x4264, {0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5}};
constexpr GUID kIidResponse = {0xAAFCC94F, 0xFA27, 0x48FD, {0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9}};
constexpr GUID kIidMessageArgs = {0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
constexpr GUID kIidStartingArgs = {0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
constexpr GUID kIidCompletedArgs = {0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}};
// From here on the IDs belong to the shell's callbacks, which check_handler asks for; those above
// are answered by our own objects.
constexpr GUID kIidEnvironmentDone = {0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
constexpr GUID kIidControllerDone = {0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
constexpr GUID kIidMessageHandler = {0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
constexpr GUID kIidResourceHandler = {0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
constexpr GUID kIidStartingHandler = {0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
constexpr GUID kIidCompletedHandler = {0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};
constexpr GUID kIidNewWindowHandler = {0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
constexpr GUID kIidScriptHandler = {0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};

// ---- objects ----

// Every object begins with its vtable: an array of slots. The objects are
// never freed, so the report at unload can still read their counts.
struct Object {
  // Must stay the first member, and the type must have no virtual functions: a COM caller takes
  // the first pointer in the object as its vtable.
  void* const* vtbl;
  // The one reference belongs to whoever called make.
  LONG refs = 1;
  // Kind and serial number, as in "controller#2". It identifies the object in the log, and
  // free_response tells the type from it.
  std::string name;
  std::vector<GUID> iids;
};
std::vector<Object*>& objects() {
  // Allocated and never deleted, so no static destructor can empty the list before the report
  // reads it.
  static auto* all = new std::vector<Object*>;
  return *all;
}
// One series for every kind. When nothing else is made in between, a start gives environment#1,
// controller#2, webview#3 and settings#4.
int next_serial = 0;

// T must derive from Object. The vtable is shared by all objects of a kind and must outlive them,
// which the static tables from vtable() do.
template <class T>
T* make(void* const* vtbl, const char* kind, std::vector<GUID> iids) {
  auto* o = new T;
  o->vtbl = vtbl;
  o->name = std::string(kind) + "#" + std::to_string(++next_serial);
  o->iids = std::move(iids);
  objects().push_back(o);
  return o;
}

HRESULT __stdcall query(Object* self, const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  for (const GUID& g : self->iids) {
    // One object serves several interfaces with the same pointer, because a later version of an
    // interface only adds slots after those of the earlier one.
    if (IsEqualGUID(g, iid) || IsEqualGUID(iid, kIidUnknown)) {
      ++self->refs;
      *out = self;
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
// A plain increment, not an interlocked one: the counts hold only while calls come from one
// thread.
ULONG __stdcall add_ref(Object* self) { return static_cast<ULONG>(++self->refs); }
struct ResponseObject;
void free_response(Object* self);
ULONG __stdcall release(Object* self) {
  // May go below zero and stays there, so an over-released object is also listed at unload, where
  // any count but 0 is reported. The caller sees 0 at the lowest.
  LONG left = --self->refs;
  if (left < 0) log("over-release " + self->name);
  // The object itself stays allocated; only a response has something to let go of here.
  if (left == 0) free_response(self);
  return static_cast<ULONG>(left < 0 ? 0 : left);
}

// A slot nobody implemented: on x64 the caller cleans up, so a thunk that
// ignores its arguments is safe whatever the real signature.
template <int Kind, int Slot>
HRESULT __stdcall unexpected(Object* self) {
  log("unexpected " + self->name + " slot " + std::to_string(Slot));
  return E_NOTIMPL;
}

// Expands to one separate function per slot, so that each can log its own number.
template <int Kind, std::size_t... Slot>
std::vector<void*> table(std::index_sequence<Slot...>) {
  return {reinterpret_cast<void*>(&unexpected<Kind, static_cast<int>(Slot)>)...};
}

// A vtable of `count` slots, the three of IUnknown filled in.
template <int Kind, std::size_t Count>
std::vector<void*>& vtable() {
  // One static table for each pair of Kind and Count. Each object type therefore needs its own
  // Kind number: two types sharing both would write into the same table.
  static std::vector<void*> slots = [] {
    auto t = table<Kind>(std::make_index_sequence<Count>());
    t[0] = reinterpret_cast<void*>(&query);
    t[1] = reinterpret_cast<void*>(&add_ref);
    t[2] = reinterpret_cast<void*>(&release);
    return t;
  }();
  return slots;
}
// The cast drops the signature, so nothing checks that f takes the object first and then exactly
// the arguments of that slot. The slot must be below the table's Count.
template <class F>
void fill(std::vector<void*>& t, int slot, F f) {
  t[slot] = reinterpret_cast<void*>(f);
}

// The shell's objects: callbacks with Invoke in slot 3.
struct Held {
  // Holds one reference, taken in add_handler and given back in release_all.
  void* p = nullptr;
  std::string what;
};
// A COM object starts with a pointer to its vtable: the first dereference gets the table, and
// index 1 is AddRef, as 2 is Release and 0 is QueryInterface.
void handler_add_ref(void* h) { reinterpret_cast<ULONG(__stdcall*)(void*)>((*static_cast<void***>(h))[1])(h); }
ULONG handler_release(void* h) { return reinterpret_cast<ULONG(__stdcall*)(void*)>((*static_cast<void***>(h))[2])(h); }
// A and B must be the types the callback's Invoke really takes, as nothing checks them.
// Completions use HRESULT and a pointer, events the sender and the arguments, both pointers.
template <class A, class B>
HRESULT handler_invoke(void* h, A a, B b) {
  return reinterpret_cast<HRESULT(__stdcall*)(void*, A, B)>((*static_cast<void***>(h))[3])(h, a, b);
}
// The runtime may ask a callback for its own interface; the shell's must answer.
void check_handler(void* h, const GUID& iid, const std::string& what) {
  void* out = nullptr;
  HRESULT hr = reinterpret_cast<HRESULT(__stdcall*)(void*, const GUID&, void**)>((*static_cast<void***>(h))[0])(
      h, iid, &out);
  // A callback has to answer with its own pointer; success with a different one counts as a
  // failure as well.
  if (FAILED(hr) || out != h) log("handler-qi-failed " + what);
  // Gives back the reference the query took, so the counts logged at Close are not raised by this
  // check.
  if (out) handler_release(out);
}

// ---- the message-only window that makes everything asynchronous ----

constexpr UINT kRun = WM_APP + 7;
// Made by the first later(). Its messages go to the thread that made it, so tasks run there, and
// only while that thread pumps messages.
HWND queue_window = nullptr;
HINSTANCE self_module = nullptr;  // each loaded copy registers its own class
// Returns before the task runs. The task moves to the heap and its address travels in the message;
// the window procedure takes it over. Whatever a task captures must stay valid until then, which
// is why callers add a reference to a captured handler.
void later(std::function<void()> task) {
  if (!queue_window) {
    WNDCLASSW c{};
    c.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == kRun) {
        // Takes ownership, so the task is deleted once it has run.
        std::unique_ptr<std::function<void()>> t(reinterpret_cast<std::function<void()>*>(l));
        (*t)();
        return 0;
      }
      // Timer 1 is the limit of wait_post, 2 is the end of a sleep and 3 polls for wait_button.
      // Each of them ends by queueing the next step.
      if (m == WM_TIMER) {
        if (w == 3) {  // waiting for the primary button to be down
          static int polls = 0;
          // Returning here leaves the timer running for another poll. At 25 ms a poll, 400 polls
          // give up after about 10 seconds.
          if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000) && ++polls < 400) return 0;
          if (polls >= 400) log("timeout");
          // Static, so it has to start from zero for the next wait_button.
          polls = 0;
        }
        // Timers repeat until killed; left running, this one would queue a further step at each
        // tick.
        KillTimer(h, w);
        // Running out of time does not end the scenario: the record is written and the next step
        // follows.
        if (w == 1) log("timeout");
        PostMessageW(h, kRun, 0, reinterpret_cast<LPARAM>(new std::function<void()>(&::next_step)));
        return 0;
      }
      return DefWindowProcW(h, m, w, l);
    };
    c.hInstance = self_module;
    c.lpszClassName = L"StandInWebViewQueue";
    RegisterClassW(&c);
    // A child of HWND_MESSAGE is never shown and receives no broadcasts, so it does not disturb
    // the checks of the real window.
    queue_window = CreateWindowExW(0, c.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
  }
  PostMessageW(queue_window, kRun, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(task))));
}

// ---- state of the one webview ----

struct EnvironmentObject : Object {};
struct SettingsObject : Object {
  // Indexed by the number of the put slot, up to 24; a getter reads the entry one above its own
  // slot.
  BOOL values[28] = {};
};
struct WebViewObject : Object {
  // Owned: the reference from new_settings is held here until DllMain lets it go.
  SettingsObject* settings = nullptr;
  std::vector<Held> starting, completed, messages, resources, new_windows;
};
struct ControllerObject : Object {
  WebViewObject* webview = nullptr;
};
struct ResponseObject : Object {
  // Holds a reference of its own, dropped by free_response when the response's count reaches 0.
  IStream* content = nullptr;
  int status = 0;
  std::string reason, headers;
};
struct RequestObject : Object {
  std::wstring uri;
};
struct ResourceArgsObject : Object {
  RequestObject* request = nullptr;
  // Null until a handler answers; res_put_response holds a reference for it.
  ResponseObject* response = nullptr;
  int context = 0;
};
struct MessageArgsObject : Object {
  std::wstring source, text;
};
struct StartingArgsObject : Object {
  std::wstring uri;
  BOOL cancel = FALSE;
};
struct CompletedArgsObject : Object {};
struct NewWindowArgsObject : Object {
  std::wstring uri;
  BOOL handled = FALSE;
};

void free_response(Object* self) {
  // Objects have no virtual destructor, so the name tells the type. Only a match at the start
  // counts: "response#5" passes, "resource-args#5" does not.
  if (self->name.rfind("response#", 0) != 0) return;
  auto* r = static_cast<ResponseObject*>(self);
  if (r->content) r->content->Release();
  r->content = nullptr;
}

// Set when the shell asks for a controller; the window steps look at this window and send their
// messages to it.
HWND parent_window = nullptr;
// These three pointers hold no reference. They can still be read after the last release because
// objects are never freed.
EnvironmentObject* the_environment = nullptr;
ControllerObject* the_controller = nullptr;
WebViewObject* the_webview = nullptr;
std::deque<std::string> steps;
std::string waiting_for;  // a posted text must contain it before the next step
bool scenario_started = false;
// Numbers the body files, so the log record and the file written beside it can be matched.
int bodies = 0;
// Posts not yet matched by a wait: a reply can arrive before the scenario
// reaches the step that waits for it.
std::deque<std::string> unread_posts;
bool take_post(const std::string& wanted) {
  for (auto it = unread_posts.begin(); it != unread_posts.end(); ++it) {
    if (it->find(wanted) != std::string::npos) {
      // Earlier posts go as well as the match: with a, b and c unread, waiting for b leaves only
      // c. A scenario must therefore wait for posts in the order they are sent.
      unread_posts.erase(unread_posts.begin(), it + 1);
      return true;
    }
  }
  return false;
}

// Common to all add_ slots: checks the callback, takes a reference and returns the new list length
// as token, so the first handler of an event gets 1.
void add_handler(std::vector<Held>& list, void* h, const char* what, const GUID& iid, std::int64_t* token) {
  check_handler(h, iid, what);
  handler_add_ref(h);
  list.push_back({h, what});
  if (token) *token = static_cast<std::int64_t>(list.size());
  log(std::string("webview.add_") + what);
}

// ---- environment ----

ControllerObject* new_controller();

HRESULT __stdcall env_create_controller(EnvironmentObject*, HWND parent, void* handler) {
  parent_window = parent;
  char line[96];
  std::snprintf(line, sizeof line, "environment.CreateCoreWebView2Controller parent_is_toplevel=%d",
                parent && GetAncestor(parent, GA_ROOT) == parent ? 1 : 0);
  log(line);
  if (!handler) return E_POINTER;
  check_handler(handler, kIidControllerDone, "controller-completed");
  // Keeps the callback alive until the queued task has run, since the shell may drop its own
  // reference as soon as this call returns.
  handler_add_ref(handler);
  later([handler] {
    // The failure for tests: the completion arrives all the same, with an error and no controller.
    const bool fail = env(L"VONTREL_STANDIN_FAIL") == L"controller";
    ControllerObject* controller = fail ? nullptr : new_controller();
    handler_invoke<HRESULT, void*>(handler, fail ? E_ACCESSDENIED : S_OK, controller);
    // The reference from make ends here; the shell keeps the controller only if it added its own
    // during Invoke.
    if (controller) release(controller);
    handler_release(handler);
  });
  return S_OK;
}

HRESULT __stdcall env_create_response(EnvironmentObject*, IStream* content, int status, LPCWSTR reason,
                                      LPCWSTR headers, void** out) {
  static auto& t = [] () -> std::vector<void*>& { return vtable<1, 10>(); }();
  // The reference from make passes to the caller through out.
  auto* r = make<ResponseObject>(t.data(), "response", {kIidResponse});
  r->content = content;
  if (content) content->AddRef();
  r->status = status;
  r->reason = utf8(reason);
  r->headers = utf8(headers);
  *out = r;
  return S_OK;
}

// ---- settings: get in odd slots from 3, put in even slots from 4 ----

// Settings, then Settings2's user agent (slots 21, 22, never called), then
// Settings3's browser keys.
const char* kSettingNames[] = {"IsScriptEnabled",       "IsWebMessageEnabled",  "AreDefaultScriptDialogsEnabled",
                               "IsStatusBarEnabled",    "AreDevToolsEnabled",   "AreDefaultContextMenusEnabled",
                               "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled",
                               "UserAgent",             "AreBrowserAcceleratorKeysEnabled"};
// The name is found by halving the distance from slot 4: slot 4 gives index 0, IsScriptEnabled,
// slot 20 gives 8, IsBuiltInErrorPageEnabled, and slot 24 gives 10,
// AreBrowserAcceleratorKeysEnabled.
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
  // A static reference, so the table is filled once and then shared by later objects of this kind.
  // The other tables are set up the same way.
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
  // A returned interface carries a reference that the caller has to release.
  add_ref(self->settings);
  *out = self->settings;
  return S_OK;
}
HRESULT __stdcall wv_navigate(WebViewObject*, LPCWSTR uri) {
  log("webview.Navigate " + utf8(uri));
  // Only the first Navigate starts the scenario; later ones are just logged. The start is queued,
  // so Navigate returns before any event arrives.
  if (!scenario_started) {
    scenario_started = true;
    later(next_step);
  }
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
  // The filter is only recorded. step_request calls every resource handler whatever was registered
  // here, so the test has to check the filter in the log.
  log("webview.AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(context));
  return S_OK;
}
HRESULT __stdcall wv_add_script(WebViewObject*, LPCWSTR script, void* handler) {
  // The script is logged on one line and never run; the completion reports success with a fixed
  // ID.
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
  // Stored first even when a step is waiting, so take_post handles early and awaited posts alike.
  unread_posts.push_back(t);
  if (!waiting_for.empty() && take_post(waiting_for)) {
    waiting_for.clear();
    // Stops the time limit, which would otherwise move the scenario on a second time.
    KillTimer(queue_window, 1);
    later(next_step);
  }
  return S_OK;
}

WebViewObject* new_webview() {
  static std::vector<void*>& t = [] () -> std::vector<void*>& {
    auto& t = vtable<3, 61>();
    // The numbers are positions in the runtime's interface. A call to a slot not listed here is
    // logged as unexpected.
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
  // The number logged is what the callback's own Release returned; 0 means we held the last
  // reference.
  for (Held& h : list) log("handler " + h.what + " left=" + std::to_string(handler_release(h.p)));
  // Emptied so that a second Close does not release again, and so that later steps find no
  // handlers.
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
  // A is the lowest byte of the register: A=255, R=1, G=2, B=3 arrives as 0x030201FF.
  std::snprintf(line, sizeof line, "controller.put_DefaultBackgroundColor a=%u r=%u g=%u b=%u", argb_bytes & 0xff,
                (argb_bytes >> 8) & 0xff, (argb_bytes >> 16) & 0xff, (argb_bytes >> 24) & 0xff);
  log(line);
  return S_OK;
}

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

// ---- event arguments ----

HRESULT __stdcall start_get_uri(StartingArgsObject* self, LPWSTR* out) {
  *out = co_string(self->uri);
  return S_OK;
}
HRESULT __stdcall start_get_cancel(StartingArgsObject* self, BOOL* out) {
  *out = self->cancel;
  return S_OK;
}
HRESULT __stdcall start_put_cancel(StartingArgsObject* self, BOOL cancel) {
  self->cancel = cancel;
  return S_OK;
}
HRESULT __stdcall window_get_uri(NewWindowArgsObject* self, LPWSTR* out) {
  *out = co_string(self->uri);
  return S_OK;
}
HRESULT __stdcall window_put_handled(NewWindowArgsObject* self, BOOL handled) {
  self->handled = handled;
  return S_OK;
}
// Every navigation is reported as successful; a scenario has no step for a failed one.
HRESULT __stdcall done_get_success(CompletedArgsObject*, BOOL* out) {
  *out = TRUE;
  return S_OK;
}
HRESULT __stdcall msg_get_source(MessageArgsObject* self, LPWSTR* out) {
  *out = co_string(self->source);
  return S_OK;
}
HRESULT __stdcall msg_get_string(MessageArgsObject* self, LPWSTR* out) {
  *out = co_string(self->text);
  return S_OK;
}
HRESULT __stdcall req_get_uri(RequestObject* self, LPWSTR* out) {
  *out = co_string(self->uri);
  return S_OK;
}
HRESULT __stdcall req_get_method(RequestObject*, LPWSTR* out) {
  *out = co_string(L"GET");
  return S_OK;
}
HRESULT __stdcall res_get_request(ResourceArgsObject* self, void** out) {
  add_ref(self->request);
  *out = self->request;
  return S_OK;
}
HRESULT __stdcall res_put_response(ResourceArgsObject* self, ResponseObject* response) {
  // The new reference comes before the old one is dropped. The other way round, setting the same
  // response twice could bring its count to 0 and release its stream. Null clears the response.
  if (response) add_ref(response);
  if (self->response) release(self->response);
  self->response = response;
  return S_OK;
}
HRESULT __stdcall res_get_context(ResourceArgsObject* self, int* out) {
  *out = self->context;
  return S_OK;
}

// ---- the scenario ----

const char* apartment() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  // Fails when COM has not been initialised on this thread, which is logged as "none".
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return "none";
  return type == APTTYPE_MAINSTA || type == APTTYPE_STA ? "sta" : "other";
}

std::vector<std::string> words(const std::string& line, std::size_t count) {
  // The first count-1 words, then the rest of the line as one.
  std::vector<std::string> out;
  std::size_t at = 0;
  // "message app hello world" with count 2 gives "message" and "app hello world"; splitting the
  // rest again gives "app" and "hello world". Without enough blanks the result is shorter than
  // count, so callers check its size.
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
  static auto& t = [] () -> std::vector<void*>& {
    auto& t = vtable<5, 10>();
    fill(t, 3, &start_get_uri), fill(t, 7, &start_get_cancel), fill(t, 8, &start_put_cancel);
    return t;
  }();
  auto* args = make<StartingArgsObject>(t.data(), "navigation-starting-args", {kIidStartingArgs});
  args->uri = wide(uri);
  // Loops over a copy, because a handler may add handlers or close the controller, which changes
  // the list. The other event steps do the same.
  for (Held& h : std::vector<Held>(the_webview->starting)) handler_invoke<void*, void*>(h.p, the_webview, args);
  // Logged after the handlers, since the record holds their decision.
  log("navigation_starting " + uri + " cancel=" + std::to_string(args->cancel ? 1 : 0));
  // Drops the reference from make. If the shell keeps one of its own, the arguments show up as a
  // leak at unload.
  release(args);
}

// A page's window.open or a link with a target.
void step_new_window(const std::string& uri) {
  static auto& t = [] () -> std::vector<void*>& {
    auto& t = vtable<10, 11>();
    fill(t, 3, &window_get_uri), fill(t, 6, &window_put_handled);
    return t;
  }();
  auto* args = make<NewWindowArgsObject>(t.data(), "new-window-args", {});
  args->uri = wide(uri);
  for (Held& h : std::vector<Held>(the_webview->new_windows)) handler_invoke<void*, void*>(h.p, the_webview, args);
  log("new_window " + uri + " handled=" + std::to_string(args->handled ? 1 : 0));
  release(args);
}

void step_navigation_completed() {
  static auto& t = [] () -> std::vector<void*>& {
    auto& t = vtable<6, 6>();
    fill(t, 3, &done_get_success);
    return t;
  }();
  auto* args = make<CompletedArgsObject>(t.data(), "navigation-completed-args", {kIidCompletedArgs});
  // Logged before the handlers run, so that what the shell does in answer follows it in the log.
  log("navigation_completed");
  for (Held& h : std::vector<Held>(the_webview->completed)) handler_invoke<void*, void*>(h.p, the_webview, args);
  release(args);
}

void step_message(const std::string& source, const std::string& text) {
  static auto& t = [] () -> std::vector<void*>& {
    auto& t = vtable<7, 6>();
    fill(t, 3, &msg_get_source), fill(t, 5, &msg_get_string);
    return t;
  }();
  auto* args = make<MessageArgsObject>(t.data(), "message-args", {kIidMessageArgs});
  args->source = wide(source);
  args->text = wide(text);
  log("message " + source + " " + text);
  for (Held& h : std::vector<Held>(the_webview->messages)) handler_invoke<void*, void*>(h.p, the_webview, args);
  release(args);
}

void step_request(const std::string& uri, int context) {
  static auto& rt = [] () -> std::vector<void*>& {
    auto& t = vtable<8, 10>();
    fill(t, 3, &req_get_uri), fill(t, 5, &req_get_method);
    return t;
  }();
  static auto& at = [] () -> std::vector<void*>& {
    auto& t = vtable<9, 8>();
    fill(t, 3, &res_get_request), fill(t, 5, &res_put_response), fill(t, 7, &res_get_context);
    return t;
  }();
  auto* request = make<RequestObject>(rt.data(), "request", {kIidRequest});
  request->uri = wide(uri);
  auto* args = make<ResourceArgsObject>(at.data(), "resource-args", {kIidResourceArgs});
  args->request = request;
  args->context = context;
  for (Held& h : std::vector<Held>(the_webview->resources)) handler_invoke<void*, void*>(h.p, the_webview, args);
  // The answer has to be there when the handlers return; a response set later is not seen.
  ResponseObject* r = args->response;
  if (!r) {
    log("response " + uri + " none");
  } else {
    // The body goes to a file beside the log, for the test to compare.
    std::string body;
    if (r->content) {
      char buffer[4096];
      // The stream is read from its current position. Reading stops at a failure or at a read of 0
      // bytes, as the end of a stream may still be reported as success.
      ULONG got = 0;
      while (SUCCEEDED(r->content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
    }
    // The first body goes to the log's path with ".body1" added. A response without content still
    // gets a file, an empty one.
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
    // "A: 1\r\nB: 2" gives the records "A: 1" and "B: 2". Either line ending is accepted, and
    // empty lines, such as the one after a final break, are left out.
    while (at <= r->headers.size()) {
      std::size_t end = r->headers.find('\n', at);
      std::string header = r->headers.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!header.empty() && header.back() == '\r') header.pop_back();
      if (!header.empty()) log("header " + header);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  // The arguments hold the request without a reference of their own, so this drops the one from
  // make. A request the shell got and did not release is reported at unload.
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
  // The title is put last because it may contain blanks, and is added outside the fixed buffer
  // because it needs converting to UTF-8.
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

void next_step() {
  // Goes round again only for blank lines, comments and waits already met. Any other step leaves
  // the loop, with the continuation queued or a timer set.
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
      // Sent, not posted, so the window has dealt with both before the next step looks at it.
      SendMessageW(parent_window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      SendMessageW(parent_window, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    } else if (verb == "wait_button") {
      // The test presses the primary button over the window from outside,
      // through the display, as a hand on the page's drag region would.
      log("wait_button");
      // No further step is queued here; the window procedure does that when the button is down or
      // the polls run out.
      SetTimer(queue_window, 3, 25, nullptr);
      return;
    } else if (verb == "restore") {
      log("restore");
      ShowWindow(parent_window, SW_RESTORE);
    } else if (verb == "close") {
      log("close");
      // Posted, so the window closes from its own message loop and not inside this step.
      PostMessageW(parent_window, WM_CLOSE, 0, 0);
    } else if (verb == "wait_post") {
      // The reply had already arrived, so the next step follows at once without a timer.
      if (take_post(rest)) continue;
      waiting_for = rest;
      // The limit is 20 seconds; wv_post_string cancels it when a matching text arrives.
      SetTimer(queue_window, 1, 20000, nullptr);
      return;
    } else if (verb == "sleep") {
      SetTimer(queue_window, 2, static_cast<UINT>(std::atoi(rest.c_str())), nullptr);
      return;
    } else {
      // A misspelt step leaves a record, and the scenario goes on.
      log("unknown step " + line);
    }
    // One step a turn of the message loop, as separate events would come.
    later(next_step);
    return;
  }
}

extern "C" __declspec(dllexport) HRESULT __stdcall CreateWebViewEnvironmentWithOptionsInternal(
    bool always_one, int runtime_type, PCWSTR data_folder, IUnknown* options, void* handler) {
  // Which copy of the runtime the program loaded, for the runtime search's tests.
  HMODULE self = nullptr;
  wchar_t self_path[2048] = {};
  // Finds the module from the address of this very function, which tells the copies apart even
  // when they share a file name. The reference count stays as it is, so no FreeLibrary is due.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal), &self);
  GetModuleFileNameW(self, self_path, 2048);
  log("library " + utf8(self_path));
  char line[64];
  std::snprintf(line, sizeof line, " options=%s", options ? "set" : "null");
  log("create flag=" + std::to_string(always_one ? 1 : 0) + " runtime=" + std::to_string(runtime_type) +
      " folder=" + utf8(data_folder) + line + " apartment=" + apartment());
  if (!handler) return E_POINTER;
  const std::wstring fail = env(L"VONTREL_STANDIN_FAIL");
  // Fails in the call itself and never calls the handler, unlike "environment" below, which
  // returns success here and reports the error through the handler.
  if (fail == L"create") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

  // The scenario is read once; the test writes it before starting the program.
  const std::wstring scenario = env(L"VONTREL_STANDIN_SCENARIO");
  if (!scenario.empty()) {
    HANDLE h = CreateFileW(scenario.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      std::string text;
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
      CloseHandle(h);
      std::size_t at = 0;
      // A final line break adds no empty step, because the loop ends when at reaches the size.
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

  check_handler(handler, kIidEnvironmentDone, "environment-completed");
  handler_add_ref(handler);
  // Captures fail by value, because this function has returned by the time the task runs.
  later([handler, fail] {
    if (fail == L"environment") {
      handler_invoke<HRESULT, void*>(handler, E_ACCESSDENIED, nullptr);
    } else {
      static auto& t = [] () -> std::vector<void*>& {
        auto& t = vtable<0, 8>();
        fill(t, 3, &env_create_controller), fill(t, 4, &env_create_response);
        return t;
      }();
      the_environment = make<EnvironmentObject>(t.data(), "environment", {kIidEnvironment});
      handler_invoke<HRESULT, void*>(handler, S_OK, the_environment);
      // Our reference ends after Invoke; the shell must have added its own to go on using the
      // environment.
      release(the_environment);
    }
    handler_release(handler);
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // Needed before the first later(), which registers the window class under this module.
  if (reason == DLL_PROCESS_ATTACH) self_module = module;
  if (reason == DLL_PROCESS_DETACH) {
    // The webview is owned by its controller: when the controller's last
    // reference goes, the runtime lets the webview go too.
    if (the_controller && the_controller->refs == 0 && the_webview) release(the_webview);
    // Depends on the step before: the settings are let go only once the webview has reached 0. If
    // the shell still holds the webview, both are reported.
    if (the_webview && the_webview->refs == 0 && the_webview->settings) release(the_webview->settings);
    int leaks = 0;
    for (Object* o : objects()) {
      // Counts both ways: above 0 something was not released, below 0 it was released too often.
      if (o->refs != 0) {
        ++leaks;
        log("leak " + o->name + " refs=" + std::to_string(o->refs));
      }
    }
    log("references balanced=" + std::to_string(leaks == 0 ? 1 : 0) + " objects=" + std::to_string(objects().size()));
  }
  return TRUE;
}
