/*
 * Answers the web views' requests for the application's scheme. Each request goes through serve,
 * which uses the path as a key, looks in the asset table first and among the fixture pages second,
 * and ends in finish with status 200, 404 or 500. The fixture pages sit in one process-wide map
 * behind a mutex; as assets are looked up first, a fixture cannot hide one. Registration keeps
 * only the address of the asset table, so the table must outlive the context's use of the scheme.
 */
#include "shell/gtk/app_scheme.h"

#include <map>
#include <mutex>
#include <optional>

#include "settings.h"
#include "shell/gtk/guard.h"

namespace shell::gtk {
namespace {

// Guards the map that fixtures() returns. fixtures() takes no lock itself, so hold this one before
// calling it and for as long as the reference is used.
std::mutex fixtures_mutex;
// std::less<> lets find take a string_view without building a string first.
std::map<std::string, std::string, std::less<>>& fixtures() {
  static std::map<std::string, std::string, std::less<>> pages;
  return pages;
}

// Returns a copy, so the text stays valid after the lock is released, even if add_fixture_page
// replaces the page meanwhile.
std::optional<std::string> fixture(std::string_view key) {
  std::lock_guard lock(fixtures_mutex);
  auto found = fixtures().find(key);
  if (found == fixtures().end()) return std::nullopt;
  return found->second;
}

// The size is compared first: with a longer tail the unsigned subtraction would wrap round and
// substr would throw.
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string body, const char* type) {
  // The body moves to the heap because WebKit may read the stream after this function has
  // returned. The bytes point into this string without copying it, and their free function deletes
  // it with the last reference.
  auto* owned = new std::string(std::move(body));
  const gint64 size = static_cast<gint64>(owned->size());
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The headers given here replace the response's own, the content type among them, and
  // with "nosniff" WebKit drops a style sheet whose Content-Type header is missing
  // (scripts go by the response's type and still ran).
  soup_message_headers_append(headers, "Content-Type", type);
  // Our pages are never shown inside a frame: a page of ours in a frame of the runtime
  // page would share the top page's origin and reach its document.
  soup_message_headers_append(headers, "Content-Security-Policy", "frame-ancestors 'none'");
  soup_message_headers_append(headers, "X-Frame-Options", "DENY");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  std::optional<std::string> body;
  std::string key;
  // The lambda itself returns only true, so false here means that guarded fell back to its
  // default, and the request is answered with 500.
  const bool read = guarded("a page request", false, [&] {
    const auto& assets = *static_cast<const context::Assets*>(data);
    key = webkit_uri_scheme_request_get_path(request);
    if (key.empty()) key = "/";
    // The key itself is changed, not just the lookup, so that mime_type_for below sees ".html" as
    // well.
    if (key == "/") key = "/index.html";
    body = assets.get(key);
    if (!body) body = fixture(key);
    return true;
  });
  // A request is always finished, or its page would wait for it for ever.
  if (!read) return finish(request, 500, "Internal Server Error", "Internal Server Error", "text/plain");
  if (!body) return finish(request, 404, "Not Found", "Not Found", "text/plain");
  finish(request, 200, "OK", std::move(*body), mime_type_for(key));
}

}  // namespace

// "app.html" and "/app.html" give the same address, and an empty page gives the origin with a
// slash. The empty test must come first, since front() needs a character.
std::string app_uri(std::string_view page) {
  std::string uri(kAppOrigin);
  if (page.empty() || page.front() != '/') uri += '/';
  uri += page;
  return uri;
}

// The slash after the origin is required: without that check a host such as "localhostx" would
// pass as ours. The bare origin with nothing behind it is not a page either.
bool is_app_uri(std::string_view uri) {
  return uri.substr(0, kAppOrigin.size()) == kAppOrigin && uri.size() > kAppOrigin.size() &&
         uri[kAppOrigin.size()] == '/';
}

// The dot belongs to each extension, so "a.mjs" does not match ".js" and the order of the table
// does not matter. Case counts: "A.PNG" gets the fallback type.
const char* mime_type_for(std::string_view key) {
  struct Entry {
    std::string_view ext;
    const char* type;
  };
  static const Entry table[] = {
      {".html", "text/html"},      {".js", "text/javascript"},      {".mjs", "text/javascript"},
      {".css", "text/css"},        {".json", "application/json"},   {".map", "application/json"},
      {".svg", "image/svg+xml"},   {".png", "image/png"},           {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".gif", "image/gif"},           {".webp", "image/webp"},
      {".ico", "image/x-icon"},    {".woff2", "font/woff2"},        {".woff", "font/woff"},
      {".ttf", "font/ttf"},        {".otf", "font/otf"},            {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  };
  for (const auto& entry : table)
    if (ends_with(key, entry.ext)) return entry.type;
  return "application/octet-stream";
}

void register_app_scheme(WebKitWebContext* context, const context::Assets& assets) {
  // The user data pointer cannot be const, so const is cast away here and put back in serve. The
  // null destroy function leaves the assets with the caller.
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve, const_cast<context::Assets*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

Result<void> add_fixture_page(std::string key, std::string content) {
  if (settings::releaseBuild) return error("a release build serves only its embedded pages");
  if (key.empty() || key.front() != '/') return error("an asset key begins with \"/\": " + key);
  std::lock_guard lock(fixtures_mutex);
  // Adding a key a second time replaces its page.
  fixtures()[std::move(key)] = std::move(content);
  return {};
}

}  // namespace shell::gtk
