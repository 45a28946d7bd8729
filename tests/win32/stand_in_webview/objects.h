// The objects the stand-in hands out, with the state each keeps, and the one
// window and webview a run has.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>
#include <vector>

#include "com.h"

namespace standin {

struct EnvironmentObject : Object {};
struct SettingsObject : Object {
  BOOL values[28] = {};
};
struct WebViewObject : Object {
  SettingsObject* settings = nullptr;
  std::vector<Held> starting, completed, messages, resources, new_windows;
};
struct ControllerObject : Object {
  WebViewObject* webview = nullptr;
};
struct ResponseObject : Object {
  IStream* content = nullptr;
  int status = 0;
  std::string reason, headers;
};
struct RequestObject : Object {
  std::wstring uri;
};
struct ResourceArgsObject : Object {
  RequestObject* request = nullptr;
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

// The shell's top-level window, as it gave it for the controller.
extern HWND parent_window;
// The one controller and the webview it owns, once made.
extern ControllerObject* the_controller;
extern WebViewObject* the_webview;

// A controller and its webview, which becomes the_webview.
ControllerObject* new_controller();

// The arguments of the webview's events, as the scenario raises them.
StartingArgsObject* new_starting_args(const std::string& uri);
NewWindowArgsObject* new_window_args(const std::string& uri);
CompletedArgsObject* new_completed_args();
MessageArgsObject* new_message_args(const std::string& source, const std::string& text);
RequestObject* new_request(const std::string& uri);
ResourceArgsObject* new_resource_args(RequestObject* request, int context);

}  // namespace standin
