#include "shell/gtk/gtk_app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "context/assets.h"

namespace shell::gtk {
namespace {

const char* mime_type_for(const std::string& path) {
  struct Entry { const char* ext; const char* type; };
  static const Entry table[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},    {".woff2", "font/woff2"},   {".woff", "font/woff"},
      {".ttf", "font/ttf"},     {".ico", "image/x-icon"},
  };
  for (const auto& entry : table) {
    if (g_str_has_suffix(path.c_str(), entry.ext)) return entry.type;
  }
  return "application/octet-stream";
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/app.html";
  auto asset = context::find_asset(path);
  if (!asset) {
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  auto* body = new std::string(std::move(*asset));
  const gint64 size = static_cast<gint64>(body->size());
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, size, mime_type_for(path));
}

struct State {
  AppOptions options;
};

void activate(GtkApplication* app, gpointer data) {
  auto* state = static_cast<State*>(data);
  WebKitWebContext* context = webkit_web_context_get_default();
  static bool registered = false;
  if (!registered) {
    registered = true;
    webkit_web_context_register_uri_scheme(context, kAppScheme, serve_asset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  }
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), state->options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 1152, 800);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  const std::string uri = std::string(kAppScheme) + "://localhost" + state->options.first_page;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  gtk_widget_show_all(window);
}

}  // namespace

int run(const AppOptions& options) {
  State state{options};
  g_autoptr(GtkApplication) app = gtk_application_new(options.application_id.c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), &state);
  return g_application_run(G_APPLICATION(app), 0, nullptr);
}

}  // namespace shell::gtk
