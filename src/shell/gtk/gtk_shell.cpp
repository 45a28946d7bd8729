// The Linux backend of the webview shell: one GTK 3 window holding one
// WebKitGTK 4.1 view. The page host is a custom URI scheme answered from
// memory; the transport is a script message handler one way and evaluated
// script the other way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "src/host/page_host.h"
#include "src/shell/backend.h"
#include "src/shell/shell_base.h"
#include "src/host/shell.h"

namespace vontrel::shell {
namespace {

constexpr const char* scheme = "vontrel";
constexpr const char* scheme_host = "installer";
// Also the name under window.webkit.messageHandlers.
constexpr const char* message_channel = "vontrel";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
// Text GLib allocated for us, freed with g_free.
using GText = std::unique_ptr<char, GFree>;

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

GdkRGBA to_gdk(std::uint32_t rgba) {
  return {((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0,
          (rgba & 0xff) / 255.0};
}

// Work for the main context, from any thread, done in the order it came:
// tasks, and scripts for the page. It is done later, never inline: the
// event-loop thread that dispatches to itself must not re-enter the code it is
// in. One source serves the whole queue, and the scripts that wait side by
// side go to the page as one evaluation: a flood of answers then costs neither
// a GLib source nor a trip to the web process each.
class MainQueue {
 public:
  // `run_script` evaluates joined scripts in the page.
  explicit MainQueue(std::function<void(const std::string&)> run_script)
      : run_script_(std::move(run_script)), source_(g_source_new(&kFuncs, sizeof(Source))) {
    reinterpret_cast<Source*>(source_)->queue = this;
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    // A task may run a loop of its own (the folder dialog): the work behind
    // it is still done meanwhile, as it would be from the outer loop.
    g_source_set_can_recurse(source_, TRUE);
    g_source_attach(source_, nullptr);
  }

  // Work still queued is dropped, never done.
  ~MainQueue() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }

  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(std::function<void()> task) { add({std::move(task), {}}); }
  void post_script(std::string script) { add({nullptr, std::move(script)}); }
  // Drops everything waiting, unrun.
  void clear() {
    std::deque<Item> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(items_);
    }
  }

 private:
  struct Item {
    std::function<void()> task;  // empty for a script
    std::string script;
  };
  struct Source {
    GSource base;
    MainQueue* queue;
  };

  void add(Item item) {
    bool first;
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
      first = items_.size() == 1;
    }
    // The loop asks the source before it sleeps, so only another thread can
    // find it asleep; one wake-up per empty queue is enough.
    if (first && !g_main_context_is_owner(g_main_context_default())) g_main_context_wakeup(nullptr);
  }

  bool has_work() {
    std::lock_guard lock(mutex_);
    return !items_.empty();
  }

  void drain() {
    std::string scripts;
    // Nothing may unwind through GLib's C frames.
    auto run = [](const std::function<void()>& work) { ShellBase::guarded(work); };
    auto flush = [&] {
      if (scripts.empty()) return;
      run([&] { run_script_(scripts); });
      scripts.clear();
    };
    // Only what was waiting when this turn began: what the tasks post waits
    // for a later turn of the loop, as a source of its own would.
    std::size_t turn;
    {
      std::lock_guard lock(mutex_);
      turn = items_.size();
    }
    for (; turn > 0; --turn) {
      Item item;
      {
        std::lock_guard lock(mutex_);
        if (items_.empty()) break;  // a loop within a task did them
        item = std::move(items_.front());
        items_.pop_front();
      }
      if (!item.task) {
        scripts += item.script;
        continue;
      }
      flush();  // before the task, so the page gets its scripts in their place
      run(item.task);
    }
    flush();
  }

  static gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<Source*>(source)->queue->has_work();
  }
  static gboolean check(GSource* source) { return reinterpret_cast<Source*>(source)->queue->has_work(); }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<Source*>(source)->queue->drain();
    return G_SOURCE_CONTINUE;
  }
  static inline GSourceFuncs kFuncs{&MainQueue::prepare, &MainQueue::check, &MainQueue::dispatch,
                                    nullptr,             nullptr,           nullptr};

  std::function<void(const std::string&)> run_script_;
  GSource* source_;
  std::mutex mutex_;
  std::deque<Item> items_;
};

class GtkShell final : public ShellBase {
 public:
  GtkShell()
      : queue_([this](const std::string& script) {
          if (view_)
            webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }),
        loop_(g_main_loop_new(nullptr, FALSE)),
        automation_(started_for_automation()) {}

  ~GtkShell() override {
    destroy_window();
    if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
    g_main_loop_unref(loop_);
  }

  std::string page_origin() const override { return std::string(scheme) + "://" + scheme_host; }


  setup::Outcome move_to_physical(int x, int y) override {
    if (!window_) return std::unexpected("la finestra non esiste");
    // gtk_window_move takes logical pixels; the scale is the monitor's, as the
    // window is not on screen yet.
    int scale = gtk_widget_get_scale_factor(window_);
    if (scale < 1) scale = 1;
    gtk_window_move(GTK_WINDOW(window_), x / scale, y / scale);
    return {};
  }

  void show() override {
    if (!window_) return;
    // Presenting asks the window manager to activate the window, which a window
    // that must take no focus may not ask for.
    if (takes_focus())
      gtk_window_present(GTK_WINDOW(window_));
    else
      gtk_widget_show(window_);
  }

  void minimize() override {
    if (window_) gtk_window_iconify(GTK_WINDOW(window_));
  }

  void request_close() override {
    if (window_) gtk_window_close(GTK_WINDOW(window_));
  }

  void start_dragging() override {
    if (!window_) return;
    // The page asks after its mousedown has travelled through the bridge, when
    // the pointer may already have moved on: the drag starts from the press
    // itself, so the window keeps the point that was grabbed under the pointer.
    if (!last_press_) {
      GdkDisplay* display = gtk_widget_get_display(window_);
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      last_press_ = Press{x, y, gtk_get_current_event_time()};
    }
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, last_press_->x, last_press_->y, last_press_->time);
  }

  FolderChoice pick_folder(const std::string& title) override {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Annulla",
                                                    GTK_RESPONSE_CANCEL, "_Seleziona", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), FALSE);
    FolderChoice choice;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      GText name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
      if (name)
        choice = {FolderChoice::chosen, std::filesystem::path(name.get())};
      else
        choice.kind = FolderChoice::not_local;
    }
    gtk_widget_destroy(dialog);
    return choice;
  }

  void post_to_page(std::string text) override {
    // Joined with its neighbours into one evaluation; a handler that throws
    // on one text still leaves the page the others, as when each had its own.
    queue_.post_script("try { " + host::delivery_script(text) + " } catch (e) {}\n");
  }

 protected:
  setup::Outcome open_window() override {
    const WindowSettings& s = settings();
    create_context(s.data_folder);
    auto content = create_content_manager();
    if (!content) return std::unexpected(content.error());
    GtkWidget* view = create_view(content->get(), s);
    create_native_window(view, s);
    webkit_web_view_load_uri(view_, (page_origin() + "/index.html").c_str());
    if (s.visible) show();
    return {};
  }
  bool has_window() const override { return window_ != nullptr; }
  void close_window() override { destroy_window(); }
  void run_loop(std::function<void()> start) override {
    post(std::move(start));
    g_main_loop_run(loop_);
  }
  void quit_loop() override {
    g_main_loop_quit(loop_);
    // A quit that lands before g_main_loop_run has started is forgotten by
    // GLib; this one waits in the queue for the loop instead.
    post([this] { g_main_loop_quit(loop_); });
  }
  void queue_task(std::function<void()> task) override { post(std::move(task)); }
  void drop_queued_tasks() override { queue_.clear(); }

 private:
  // The web context: its data folder, and the page host's scheme served by us.
  void create_context(const std::filesystem::path& data_folder) {
    std::string folder = data_folder.string();
    GRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", folder.empty() ? nullptr : folder.c_str(), "base-cache-directory",
        folder.empty() ? nullptr : folder.c_str(), nullptr));
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    WebKitWebContext* context = context_.get();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // Vite marks its module scripts crossorigin: without CORS on the scheme
    // the page's own scripts would be refused.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    webkit_web_context_register_uri_scheme(context, scheme, &GtkShell::on_scheme_request, this, nullptr);

    if (automation_) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }
  }

  // The message channel from the page, and the transport on top of it.
  os::Checked<GRef<WebKitUserContentManager>, std::string> create_content_manager() {
    GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    g_signal_connect(content.get(), (std::string("script-message-received::") + message_channel).c_str(),
                     G_CALLBACK(&GtkShell::on_script_message), this);
    if (!webkit_user_content_manager_register_script_message_handler(content.get(), message_channel))
      return std::unexpected("il canale dei messaggi della pagina non è disponibile");
    // Every frame of the view can reach the message handler; only the top
    // document's transport knows this start's secret.
    std::string transport =
        host::transport_script(std::string("window.webkit.messageHandlers.") + message_channel + ".postMessage", secret_);
    WebKitUserScript* script =
        webkit_user_script_new(transport.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
    return content;
  }

  // The web view, its settings and the signals the handlers hang on.
  GtkWidget* create_view(WebKitUserContentManager* content, const WindowSettings& settings) {
    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW,                      //
                                                     "web-context", context_.get(),              //
                                                     "user-content-manager", content,            //
                                                     "is-controlled-by-automation", automation_,  //
                                                     nullptr));
    view_ = WEBKIT_WEB_VIEW(view_widget);
    WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    GdkRGBA background = to_gdk(settings.background_rgba);
    webkit_web_view_set_background_color(view_, &background);
    gtk_widget_set_size_request(view_widget, settings.width, settings.height);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkShell::on_button_press), this);
    // window.close() and WebDriver's close end here: they go through the close
    // guard like any other request.
    g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](gpointer self) {
                               static_cast<GtkShell*>(self)->request_close();
                             }),
                             this);
    return view_widget;
  }

  // The top-level window around the view.
  void create_native_window(GtkWidget* view_widget, const WindowSettings& settings) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_decorated(window, settings.decorations);
    // GTK has no switch of its own for maximising: a window that cannot be
    // resized offers no maximise, which is what `maximizable` false asks for.
    gtk_window_set_resizable(window, settings.resizable);
    if (settings.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (!settings.focusable) {
      gtk_window_set_accept_focus(window, FALSE);
      gtk_window_set_focus_on_map(window, FALSE);
    }
    paint_background(settings.background_rgba);
    gtk_container_add(GTK_CONTAINER(window_), view_widget);
    gtk_widget_show(view_widget);
    if (settings.focused) gtk_widget_grab_focus(view_widget);

    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShell::on_destroy), this);
  }

  void destroy_window() {
    if (!window_) return;
    if (view_) {
      g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
      g_signal_handlers_disconnect_by_data(view_, this);
    }
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    window_ = nullptr;
    view_ = nullptr;
    // With no loop left to send them, the X requests would wait in the buffer.
    gdk_display_flush(gdk_display_get_default());
  }

  // Tasks still queued when the shell is gone (the main context may be run
  // again afterwards, by a message box) go with its queue, never run.
  void post(std::function<void()> task) { queue_.post(std::move(task)); }

  void paint_background(std::uint32_t rgba) {
    // gdk_rgba_to_string writes numbers the C way; printf would follow the
    // user's locale, and an Italian decimal comma is not CSS.
    GdkRGBA colour = to_gdk(rgba);
    GText text(gdk_rgba_to_string(&colour));
    std::string css = std::string("window { background-color: ") + text.get() + "; }";
    GRef<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_) {
    auto* self = static_cast<GtkShell*>(self_);
    Response answer{404, "text/plain; charset=utf-8", {}, {}};
    const char* url = webkit_uri_scheme_request_get_uri(request);
    // The scheme is ours under any host name; only the page host's serves.
    if (host::url_host(url) == scheme_host)
      answer = self->serve(url);
    auto* body = new std::vector<unsigned char>(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); },
                                               body);
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);

    GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    if (!answer.content_type.empty())
      webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_) {
    auto* self = static_cast<GtkShell*>(self_);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!self->view_ || !jsc_value_is_string(value)) return;
    GText text(jsc_value_to_string(value));
    std::string_view message(text.get());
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

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self_) {
    if (event->button == 1)
      static_cast<GtkShell*>(self_)->last_press_ =
          Press{static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
    return FALSE;  // the page still gets the press
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_) {
    auto* self = static_cast<GtkShell*>(self_);
    const bool allowed = self->close_requested();
    return allowed ? FALSE : TRUE;  // TRUE keeps the window
  }

  static void on_destroy(GtkWidget*, gpointer self_) {
    auto* self = static_cast<GtkShell*>(self_);
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->exit(0);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "vontrel-setup");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_create_view), self_);
  }

  // The session drives the one window there is; it never gets a second.
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self_) {
    return static_cast<GtkShell*>(self_)->view_;
  }

  MainQueue queue_;
  GMainLoop* loop_;
  bool automation_;
  const std::string secret_ = host::transport_secret();
  GRef<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  struct Press {
    int x, y;  // root window coordinates, logical pixels
    guint32 time;
  };
  std::optional<Press> last_press_;
};

}  // namespace

os::Checked<std::unique_ptr<Shell>, std::string> create_shell() {
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected("nessuno schermo disponibile per la finestra (DISPLAY non impostato o non raggiungibile)");
  return std::make_unique<GtkShell>();
}

// WebKitGTK is linked into the program: there is nothing to look for.
bool ensure_webview_runtime() { return true; }

}  // namespace vontrel::shell
