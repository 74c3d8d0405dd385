// The floor of the start-up benchmarks: a bare GTK window with one web view showing a
// page from a custom scheme (secure and CORS-enabled, as the program's own), whose module
// script draws a line of text. Prints, in milliseconds since the Unix epoch:
//   bare-window loaded <ms>    when the view reports load-finished
//   bare-window drawn <ms>     when the page, two animation frames after its script ran,
//                              says its text has been drawn (the page's own clock)
// then, LINGER ms later (default 0), the UI process's peak resident size and exits:
//   bare-window peak-rss <kB>
//   bare_window [LINGER]
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kScheme = "bench";

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bare window</title>
<script type="module" src="bench://localhost/main.js"></script>
</head><body></body></html>
)";

// Two frames: the first runs before the text is painted, the second after it was.
constexpr const char* kScript = R"(
const line = document.createElement('p');
line.textContent = 'drawn';
document.body.append(line);
requestAnimationFrame(() => requestAnimationFrame(() => {
  window.webkit.messageHandlers.bench.postMessage(Date.now());
}));
)";

long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const bool script = path == "/main.js";
  const char* body = script ? kScript : kPage;
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(std::char_traits<char>::length(body)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, script ? "text/javascript" : "text/html");
  g_object_unref(stream);
}

void report_peak_and_quit() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("bare-window peak-rss %ld\n", usage.ru_maxrss);
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned linger = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 0;
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     std::printf("bare-window drawn %.0f\n", jsc_value_to_double(value));
                     std::fflush(stdout);
                     const unsigned wait = GPOINTER_TO_UINT(data);
                     if (wait == 0) return report_peak_and_quit();
                     g_timeout_add(wait, [](gpointer) -> gboolean {
                       report_peak_and_quit();
                       return G_SOURCE_REMOVE;
                     }, nullptr);
                   }),
                   GUINT_TO_POINTER(linger));
  webkit_user_content_manager_register_script_message_handler(content, "bench");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     std::printf("bare-window loaded %lld\n", now_ms());
                     std::fflush(stdout);
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
