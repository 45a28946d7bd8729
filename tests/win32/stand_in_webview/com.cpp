#include "com.h"

namespace standin {

std::vector<Object*>& objects() {
  static auto* all = new std::vector<Object*>;
  return *all;
}

int next_serial() {
  static int serial = 0;
  return ++serial;
}

HRESULT __stdcall query(Object* self, const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  for (const GUID& g : self->iids) {
    if (IsEqualGUID(g, iid) || IsEqualGUID(iid, kIidUnknown)) {
      ++self->refs;
      *out = self;
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG __stdcall add_ref(Object* self) { return static_cast<ULONG>(++self->refs); }
ULONG __stdcall release(Object* self) {
  LONG left = --self->refs;
  if (left < 0) log("over-release " + self->name);
  if (left == 0) free_response(self);
  return static_cast<ULONG>(left < 0 ? 0 : left);
}

void handler_add_ref(void* h) { reinterpret_cast<ULONG(__stdcall*)(void*)>((*static_cast<void***>(h))[1])(h); }
ULONG handler_release(void* h) { return reinterpret_cast<ULONG(__stdcall*)(void*)>((*static_cast<void***>(h))[2])(h); }
void check_handler(void* h, const GUID& iid, const std::string& what) {
  void* out = nullptr;
  HRESULT hr = reinterpret_cast<HRESULT(__stdcall*)(void*, const GUID&, void**)>((*static_cast<void***>(h))[0])(
      h, iid, &out);
  if (FAILED(hr) || out != h) log("handler-qi-failed " + what);
  if (out) handler_release(out);
}

}  // namespace standin
