// The COM side of the stand-in: the interface IDs it answers to, objects
// whose vtables are plain arrays indexed by the runtime's slot numbers,
// written here independently of the shell's own declarations, and the
// shell's callbacks it holds and calls.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "log.h"

namespace standin {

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
constexpr GUID kIidEnvironmentDone = {0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
constexpr GUID kIidControllerDone = {0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
constexpr GUID kIidMessageHandler = {0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
constexpr GUID kIidResourceHandler = {0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
constexpr GUID kIidStartingHandler = {0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
constexpr GUID kIidCompletedHandler = {0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};
constexpr GUID kIidNewWindowHandler = {0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
constexpr GUID kIidScriptHandler = {0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};

// Every object begins with its vtable: an array of slots. The objects are
// never freed, so the report at unload can still read their counts.
struct Object {
  void* const* vtbl;
  LONG refs = 1;
  std::string name;
  std::vector<GUID> iids;
};
// Every object made, in the order it was made.
std::vector<Object*>& objects();
// The number that ends the next object's name.
int next_serial();

template <class T>
T* make(void* const* vtbl, const char* kind, std::vector<GUID> iids) {
  auto* o = new T;
  o->vtbl = vtbl;
  o->name = std::string(kind) + "#" + std::to_string(next_serial());
  o->iids = std::move(iids);
  objects().push_back(o);
  return o;
}

// IUnknown's slots, the same for every object.
HRESULT __stdcall query(Object* self, const GUID& iid, void** out);
ULONG __stdcall add_ref(Object* self);
ULONG __stdcall release(Object* self);
// A response lets go of its content with its last reference.
void free_response(Object* self);

// A slot nobody implemented: on x64 the caller cleans up, so a thunk that
// ignores its arguments is safe whatever the real signature.
template <int Kind, int Slot>
HRESULT __stdcall unexpected(Object* self) {
  log("unexpected " + self->name + " slot " + std::to_string(Slot));
  return E_NOTIMPL;
}

template <int Kind, std::size_t... Slot>
std::vector<void*> table(std::index_sequence<Slot...>) {
  return {reinterpret_cast<void*>(&unexpected<Kind, static_cast<int>(Slot)>)...};
}

// A vtable of `count` slots, the three of IUnknown filled in.
template <int Kind, std::size_t Count>
std::vector<void*>& vtable() {
  static std::vector<void*> slots = [] {
    auto t = table<Kind>(std::make_index_sequence<Count>());
    t[0] = reinterpret_cast<void*>(&query);
    t[1] = reinterpret_cast<void*>(&add_ref);
    t[2] = reinterpret_cast<void*>(&release);
    return t;
  }();
  return slots;
}
template <class F>
void fill(std::vector<void*>& t, int slot, F f) {
  t[slot] = reinterpret_cast<void*>(f);
}

// The shell's objects: callbacks with Invoke in slot 3.
struct Held {
  void* p = nullptr;
  std::string what;
};
void handler_add_ref(void* h);
ULONG handler_release(void* h);
template <class A, class B>
HRESULT handler_invoke(void* h, A a, B b) {
  return reinterpret_cast<HRESULT(__stdcall*)(void*, A, B)>((*static_cast<void***>(h))[3])(h, a, b);
}
// The runtime may ask a callback for its own interface; the shell's must answer.
void check_handler(void* h, const GUID& iid, const std::string& what);

}  // namespace standin
