// The COM plumbing the WebView2 shell stands on: the apartment of the
// event-loop thread, the runtime's callbacks as small COM objects, an HRESULT
// in words, and strings the runtime hands over.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "src/os/os.h"
#include "src/os/win32/win32.h"
#include "src/shell/shell_base.h"
#include "src/shell/webview2/webview2_api.h"

namespace vontrel::shell {
// Internal to the one file that includes this header: the compiler may then
// fold the handlers' identical methods into one.
namespace {

std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string message = os::status_message(hr);
  return message.empty() ? std::string(code) : message + " (" + code + ")";
}

// Takes a string the runtime allocated.
std::string take_string(LPWSTR text) {
  const os::win32::UniqueCoTaskMem<wchar_t> owned(text);
  return owned ? os::win32::narrow(owned.get()) : std::string();
}

// A COM object with one method, the runtime's callbacks: it forwards to a
// function and keeps its own count of references.
template <class A, class B>
class Handler {
 public:
  using Vtbl = wv2::HandlerVtbl<A, B>;
  using Self = typename Vtbl::Self;

  static os::win32::ComPtr<Handler> make(const GUID& iid, std::function<HRESULT(A, B)> fn) {
    os::win32::ComPtr<Handler> p;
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

}  // namespace
}  // namespace vontrel::shell
