#include "src/shell/gtk/webkit_view.h"

#include <utility>
#include <vector>

namespace vontrel::shell {

GRef<WebKitWebContext> new_web_context(const std::filesystem::path& data_folder, const char* scheme,
                                       WebKitURISchemeRequestCallback serve, gpointer data) {
  std::string folder = data_folder.string();
  GRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", folder.empty() ? nullptr : folder.c_str(), "base-cache-directory",
      folder.empty() ? nullptr : folder.c_str(), nullptr));
  GRef<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // Vite marks its module scripts crossorigin: without CORS on the scheme
  // the page's own scripts would be refused.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  webkit_web_context_register_uri_scheme(context.get(), scheme, serve, data, nullptr);
  return context;
}

GRef<WebKitUserContentManager> new_content_manager(const char* channel, const std::string& script,
                                                   GCallback on_message, gpointer data) {
  GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  g_signal_connect(content.get(), (std::string("script-message-received::") + channel).c_str(), on_message, data);
  if (!webkit_user_content_manager_register_script_message_handler(content.get(), channel)) return nullptr;
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), user_script);
  webkit_user_script_unref(user_script);
  return content;
}

WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                            const host::WindowSettings& settings, bool automated) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                   //
                                            "web-context", context,                  //
                                            "user-content-manager", content,         //
                                            "is-controlled-by-automation", automated,  //
                                            nullptr));
  WebKitSettings* web_settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  GdkRGBA background = to_gdk(settings.background_rgba);
  webkit_web_view_set_background_color(view, &background);
  gtk_widget_set_size_request(GTK_WIDGET(view), settings.width, settings.height);
  return view;
}

void finish_request(WebKitURISchemeRequest* request, host::Response answer) {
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

std::optional<std::string> message_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return std::nullopt;
  GText text(jsc_value_to_string(value));
  return std::string(text.get());
}

void introduce_to_session(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "vontrel-setup");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
}

}  // namespace vontrel::shell
