// The WebKitGTK plumbing of the Linux shell: a web context that serves a URI
// scheme of ours, a content manager that carries one message channel from the
// page, the web view made of the two, and answers to the scheme's requests.
// What the shell decides (which host serves, which message is heard, where the
// view may go) stays with the shell.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>

#include "src/host/shell.h"
#include "src/shell/gtk/gtk_plumbing.h"

namespace vontrel::shell {

// A context keeping its data in `data_folder` (WebKit's own place when
// empty), whose `scheme` is answered by `serve` with `data`.
GRef<WebKitWebContext> new_web_context(const std::filesystem::path& data_folder, const char* scheme,
                                       WebKitURISchemeRequestCallback serve, gpointer data);

// A content manager whose `channel` (the name under
// window.webkit.messageHandlers) is heard by `on_message` with `data`, and
// whose top document gets `script` before its own; null when WebKit refuses
// the channel.
GRef<WebKitUserContentManager> new_content_manager(const char* channel, const std::string& script,
                                                   GCallback on_message, gpointer data);

// The view of `context` and `content`, with its settings: no developer tools,
// no windows opened by scripts, the background and size `settings` ask.
// `automated` marks it as the one a WebDriver session drives.
WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                            const host::WindowSettings& settings, bool automated);

// Finishes `request` with `answer`: its status, type, headers and body.
void finish_request(WebKitURISchemeRequest* request, host::Response answer);

// The text a script message carries; nothing when it is no string.
std::optional<std::string> message_text(WebKitJavascriptResult* result);

// Names the program to a WebDriver session.
void introduce_to_session(WebKitAutomationSession* session);

}  // namespace vontrel::shell
