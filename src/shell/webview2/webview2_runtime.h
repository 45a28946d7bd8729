// Finding and starting the WebView2 runtime without Microsoft's loader, the
// way the loader does it: the overrides an administrator or user sets first
// (WEBVIEW2_ variables, then the WebView2 policies), then the installed
// runtimes of the channels they allow, in the order they ask for, the
// machine's before the user's in each channel. An elevated process reads
// the machine's policies only, never what any program of the user can write.
// The start-up check and the window use this one search, so they always
// name the same runtime. The library is loaded by full path and stays loaded
// for the life of the process.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/os/os.h"
#include "src/shell/webview2/webview2_api.h"

namespace vontrel::shell::wv2 {

// The runtime the search settled on.
struct Runtime {
  std::wstring folder;            // holds EBWebView\x64\EmbeddedBrowserWebView.dll; absolute, backslashes
  int type = kRuntimeInstalled;   // kRuntimeInstalled, or kRuntimeFixed for a named folder
  std::wstring version;           // an installed runtime's version; empty for a fixed one
  std::wstring user_data_folder;  // set by an override, else empty (the program's own)

  std::wstring library() const;
};

// Why the search found nothing. Only `none_installed` is something a
// download can mend; a setting somebody made on purpose that cannot be used
// (a fixed-version folder that holds no runtime or is a browser's, a value
// that cannot be expanded) is the window's failure, and the user reads what
// it says instead.
struct NoRuntime {
  enum Kind { none_installed, setting_unusable } kind;
  std::string text;  // Italian, for "L’installazione non si è avviata: {}"
};

// What the search read its overrides from, for the log.
struct SearchNotes {
  // False for an elevated process, or one whose token cannot be read: the
  // WEBVIEW2_ variables and the user's policies (HKCU) were not read, since
  // any program of the user can write them and the library named there
  // would be loaded into this process.
  bool user_overrides = true;
  bool token_unreadable = false;
  // The user-writable values that were there and were passed over for that,
  // each as the log names it: "la variabile WEBVIEW2_… (value)", "il criterio
  // dell’utente Setting per name (value)".
  std::vector<std::string> ignored;
};

// The search as the program runs it: the process token says whether the
// user-writable overrides count.
os::Checked<Runtime, NoRuntime> find_runtime(SearchNotes* notes = nullptr);
// The search for a process whose token gave `token`; nullopt, a token that
// could not be read, is taken as elevated.
os::Checked<Runtime, NoRuntime> find_runtime(const std::optional<os::TokenFacts>& token, SearchNotes* notes = nullptr);

// Whether a dotted version is at least 86.0.616.0, the oldest runtime whose
// creation function has the parameters we pass.
bool runtime_version_usable(std::wstring_view version);

struct RuntimeLibrary {
  Runtime runtime;
  CreateEnvironmentInternal create = nullptr;
};

// Loads the runtime's library and finds its creation function. The library
// is never unloaded: the environment's objects live in it.
os::Checked<RuntimeLibrary, std::string> load_runtime_library(const Runtime& runtime);

// find_runtime, then load_runtime_library.
os::Checked<RuntimeLibrary, std::string> load_runtime();

}  // namespace vontrel::shell::wv2
