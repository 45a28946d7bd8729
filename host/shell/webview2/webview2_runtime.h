// Finding and starting the WebView2 runtime without Microsoft's loader: the
// runtime's folder comes from its updater's registry entry, its library is
// loaded by full path and stays loaded for the life of the process.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "host/shell/webview2/webview2_api.h"

namespace vontrel::host::wv2 {

struct RuntimeLibrary {
  std::wstring folder;  // the versioned runtime folder
  CreateEnvironmentInternal create = nullptr;
};

// The versioned runtime folder the registry names (machine-wide first, then
// the user's), or an Italian text saying that none is registered.
std::expected<std::wstring, std::string> find_runtime_folder();

// Whether a dotted version is at least 86.0.616.0, the oldest runtime whose
// creation function has the parameters we pass.
bool runtime_version_usable(std::wstring_view version);

// Loads EmbeddedBrowserWebView.dll from `folder` and finds its creation
// function. The library is never unloaded: the environment's objects live in it.
std::expected<RuntimeLibrary, std::string> load_runtime_library(const std::wstring& folder);

// find_runtime_folder, then load_runtime_library.
std::expected<RuntimeLibrary, std::string> load_installed_runtime();

}  // namespace vontrel::host::wv2
