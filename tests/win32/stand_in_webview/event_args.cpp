// The arguments of the webview's events: what the shell reads of them and
// what it answers in them.
#include <string>

#include "com.h"
#include "log.h"
#include "objects.h"

namespace standin {
namespace {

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
  if (response) add_ref(response);
  if (self->response) release(self->response);
  self->response = response;
  return S_OK;
}
HRESULT __stdcall res_get_context(ResourceArgsObject* self, int* out) {
  *out = self->context;
  return S_OK;
}

}  // namespace

StartingArgsObject* new_starting_args(const std::string& uri) {
  static auto& t = [] () -> std::vector<void*>& {
    auto& t = vtable<5, 10>();
    fill(t, 3, &start_get_uri), fill(t, 7, &start_get_cancel), fill(t, 8, &start_put_cancel);
    return t;
  }();
  auto* args = make<StartingArgsObject>(t.data(), "navigation-starting-args", {kIidStartingArgs});
  args->uri = wide(uri);
  return args;
}

NewWindowArgsObject* new_window_args(const std::string& uri) {
  static auto& t = [] () -> std::vector<void*>& {
    auto& t = vtable<10, 11>();
    fill(t, 3, &window_get_uri), fill(t, 6, &window_put_handled);
    return t;
  }();
  auto* args = make<NewWindowArgsObject>(t.data(), "new-window-args", {});
  args->uri = wide(uri);
  return args;
}

CompletedArgsObject* new_completed_args() {
  static auto& t = [] () -> std::vector<void*>& {
    auto& t = vtable<6, 6>();
    fill(t, 3, &done_get_success);
    return t;
  }();
  return make<CompletedArgsObject>(t.data(), "navigation-completed-args", {kIidCompletedArgs});
}

MessageArgsObject* new_message_args(const std::string& source, const std::string& text) {
  static auto& t = [] () -> std::vector<void*>& {
    auto& t = vtable<7, 6>();
    fill(t, 3, &msg_get_source), fill(t, 5, &msg_get_string);
    return t;
  }();
  auto* args = make<MessageArgsObject>(t.data(), "message-args", {kIidMessageArgs});
  args->source = wide(source);
  args->text = wide(text);
  return args;
}

RequestObject* new_request(const std::string& uri) {
  static auto& t = [] () -> std::vector<void*>& {
    auto& t = vtable<8, 10>();
    fill(t, 3, &req_get_uri), fill(t, 5, &req_get_method);
    return t;
  }();
  auto* request = make<RequestObject>(t.data(), "request", {kIidRequest});
  request->uri = wide(uri);
  return request;
}

ResourceArgsObject* new_resource_args(RequestObject* request, int context) {
  static auto& t = [] () -> std::vector<void*>& {
    auto& t = vtable<9, 8>();
    fill(t, 3, &res_get_request), fill(t, 5, &res_put_response), fill(t, 7, &res_get_context);
    return t;
  }();
  auto* args = make<ResourceArgsObject>(t.data(), "resource-args", {kIidResourceArgs});
  args->request = request;
  args->context = context;
  return args;
}

}  // namespace standin
