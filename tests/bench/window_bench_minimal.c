/* The smallest WebKitGTK window that shows the installer page the same way:
 * hidden until the load finishes, 860 x 540, frameless, the page's files
 * answered by a custom scheme. It reads them from the page's build folder,
 * uncompressed, and has no transport, no commands and no setup state, so
 * the gap to the real program is what those cost.
 *
 *   window_bench_minimal <page dist folder> <title> */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* root;

static const char* type_of(const char* path) {
  const char* dot = strrchr(path, '.');
  if (!dot) return "application/octet-stream";
  if (!strcmp(dot, ".html")) return "text/html";
  if (!strcmp(dot, ".js")) return "text/javascript";
  if (!strcmp(dot, ".css")) return "text/css";
  if (!strcmp(dot, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !strcmp(path, "/") || !*path) path = "/index.html";
  char* file = g_build_filename(root, path, NULL);
  gchar* data = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (!g_file_get_contents(file, &data, &size, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(data, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, type_of(file));
  g_object_unref(stream);
  g_free(file);
}

static void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  (void)view;
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
}

int main(int argc, char** argv) {
  if (argc != 3) {
    g_printerr("usage: %s <page dist folder> <title>\n", argv[0]);
    return 2;
  }
  root = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
  webkit_web_context_register_uri_scheme(context, "bench", serve, NULL, NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[2]);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_widget_set_size_request(view, 860, 540);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://page/index.html");
  gtk_main();
  return 0;
}
