// The Linux backend of the webview shell: one GTK 3 window holding one
// WebKitGTK 4.1 view. The page host is a custom URI scheme answered from
// memory; the transport is a script message handler one way and evaluated
// script the other way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/host/shell.h"
#include "src/host/transport.h"
#include "src/host/url.h"
#include "src/setup/texts.h"
#include "src/shell/backend.h"
#include "src/shell/gtk/gtk_plumbing.h"
#include "src/shell/gtk/webkit_view.h"
#include "src/shell/gtk/window.h"

namespace vontrel::shell {
namespace {

constexpr const char* scheme = "vontrel";
constexpr const char* scheme_host = "installer";
// Also the name under window.webkit.messageHandlers.
constexpr const char* message_channel = "vontrel";

// WebDriver starts the program with this switch; it is read here rather than
// by the shared command line because only this build can be automated.
bool started_for_automation() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::size_t start = all.find('\0');  // argv[0] is never a switch
  while (start != std::string::npos && start + 1 < all.size()) {
    std::size_t end = all.find('\0', start + 1);
    if (all.compare(start + 1, end - start - 1, "--automation") == 0) return true;
    start = end;
  }
  return false;
}

class GtkShell final : public GtkWindowShell {
 public:
  GtkShell()
      : GtkWindowShell([this](const std::string& script) {
          if (view_)
            webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }),
        automation_(started_for_automation()) {}

  ~GtkShell() override {
    close_window();
    if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
  }

  std::string page_origin() const override { return std::string(scheme) + "://" + scheme_host; }

  void post_to_page(std::string text) override {
    // Joined with its neighbours into one evaluation; a handler that throws
    // on one text still leaves the page the others, as when each had its own.
    post_script("try { " + host::delivery_script(text) + " } catch (e) {}\n");
  }

 protected:
  setup::Outcome open_window() override {
    const WindowSettings& s = settings();
    create_context(s.data_folder);
    // Every frame of the view can reach the message handler; only the top
    // document's transport knows this start's secret.
    GRef<WebKitUserContentManager> content = new_content_manager(
        message_channel,
        host::transport_script(std::string("window.webkit.messageHandlers.") + message_channel + ".postMessage",
                               secret_),
        G_CALLBACK(&GtkShell::on_script_message), this);
    if (!content) return std::unexpected(setup::kMessageChannelStep);
    create_view(content.get(), s);
    create_frame(GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, (page_origin() + "/index.html").c_str());
    if (s.visible) show();
    return {};
  }

  void close_content() override {
    if (!view_) return;
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    view_ = nullptr;
  }
  void content_destroyed() override { view_ = nullptr; }

 private:
  // The web context: its data folder, the page host's scheme served by us,
  // and WebDriver's way in when started for it.
  void create_context(const std::filesystem::path& data_folder) {
    context_ = new_web_context(data_folder, scheme, &GtkShell::on_scheme_request, this);
    if (automation_) {
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }
  }

  // The web view and the signals the handlers hang on.
  void create_view(WebKitUserContentManager* content, const WindowSettings& settings) {
    view_ = new_web_view(context_.get(), content, settings, automation_);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    // window.close() and WebDriver's close end here: they go through the close
    // guard like any other request.
    g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](gpointer self) {
                               static_cast<GtkShell*>(self)->request_close();
                             }),
                             this);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_) {
    auto* self = static_cast<GtkShell*>(self_);
    Response answer{404, "text/plain; charset=utf-8", {}, {}};
    const char* url = webkit_uri_scheme_request_get_uri(request);
    // The scheme is ours under any host name; only the page host's serves.
    if (host::url_host(url) == scheme_host)
      answer = self->serve(url);
    finish_request(request, std::move(answer));
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_) {
    auto* self = static_cast<GtkShell*>(self_);
    if (!self->view_) return;
    std::optional<std::string> text = message_text(result);
    if (!text) return;
    std::string_view message(*text);
    if (!message.starts_with(self->secret_)) return;
    message.remove_prefix(self->secret_.size());
    const char* uri = webkit_web_view_get_uri(self->view_);
    self->deliver_message(host::url_origin(uri ? uri : ""), message);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_) {
    auto* self = static_cast<GtkShell*>(self_);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool allowed = uri && self->allow_navigation(uri);
    if (allowed)
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_) {
    auto* self = static_cast<GtkShell*>(self_);
    if (event != WEBKIT_LOAD_FINISHED) return;
    self->page_loaded();
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_) {
    introduce_to_session(session);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_create_view), self_);
  }

  // The session drives the one window there is; it never gets a second.
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self_) {
    return static_cast<GtkShell*>(self_)->view_;
  }

  bool automation_;
  const std::string secret_ = host::transport_secret();
  GRef<WebKitWebContext> context_;
  WebKitWebView* view_ = nullptr;
};

}  // namespace

os::Checked<std::unique_ptr<Shell>, std::string> create_shell() {
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(setup::kNoDisplayText);
  return std::make_unique<GtkShell>();
}

// WebKitGTK is linked into the program: there is nothing to look for.
bool ensure_webview_runtime() { return true; }

}  // namespace vontrel::shell
