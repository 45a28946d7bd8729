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
//
// This file is the library's entry, the environment it starts and the report
// at unload; beside it: com.h (objects and vtables), objects.h (what each
// object keeps), webview.cpp and event_args.cpp (their slots), scenario.cpp
// (the steps), queue.cpp (the window's thread) and log.cpp.
#include <windows.h>
#include <objidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "com.h"
#include "log.h"
#include "objects.h"
#include "queue.h"
#include "scenario.h"

namespace standin {

HWND parent_window = nullptr;

void free_response(Object* self) {
  // Objects have no virtual destructor, so the name tells the type. Only a match at the start
  // counts: "response#5" passes, "resource-args#5" does not.
  if (self->name.rfind("response#", 0) != 0) return;
  auto* r = static_cast<ResponseObject*>(self);
  if (r->content) r->content->Release();
  r->content = nullptr;
}

namespace {

EnvironmentObject* the_environment = nullptr;

const char* apartment() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  // Fails when COM has not been initialised on this thread, which is logged as "none".
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return "none";
  return type == APTTYPE_MAINSTA || type == APTTYPE_STA ? "sta" : "other";
}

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

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" __declspec(dllexport) HRESULT __stdcall CreateWebViewEnvironmentWithOptionsInternal(
    bool always_one, int runtime_type, PCWSTR data_folder, IUnknown* options, void* handler) {
  // Which copy of the runtime the program loaded, for the runtime search's tests.
  HMODULE self = nullptr;
  wchar_t self_path[2048] = {};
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
  if (fail == L"create") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

  // The scenario is read once; the test writes it before starting the program.
  load_scenario(env(L"VONTREL_STANDIN_SCENARIO"));

  check_handler(handler, kIidEnvironmentDone, "environment-completed");
  handler_add_ref(handler);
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
      release(the_environment);
    }
    handler_release(handler);
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) set_module(module);
  if (reason == DLL_PROCESS_DETACH) {
    // The webview is owned by its controller: when the controller's last
    // reference goes, the runtime lets the webview go too.
    if (the_controller && the_controller->refs == 0 && the_webview) release(the_webview);
    if (the_webview && the_webview->refs == 0 && the_webview->settings) release(the_webview->settings);
    int leaks = 0;
    for (Object* o : objects()) {
      if (o->refs != 0) {
        ++leaks;
        log("leak " + o->name + " refs=" + std::to_string(o->refs));
      }
    }
    log("references balanced=" + std::to_string(leaks == 0 ? 1 : 0) + " objects=" + std::to_string(objects().size()));
  }
  return TRUE;
}
