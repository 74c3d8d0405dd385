// The application's own URI scheme: the embedded pages and their files, served to the
// web views from the asset table.
#pragma once
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "context/assets.h"
#include "shell/result.h"

namespace shell::gtk {

// The URI scheme under which the embedded pages are served ("quorvalent://localhost/app.html").
inline constexpr const char* kAppScheme = "quorvalent";
// The origin of our own pages.
inline constexpr std::string_view kAppOrigin = "quorvalent://localhost";

// The address of a page: an asset key ("/app.html") or a relative page ("app.html").
std::string app_uri(std::string_view page);
// Whether the address is one of our own pages (the app scheme on its one host).
bool is_app_uri(std::string_view uri);
// The Content-Type for an asset key, by its extension; module scripts need "text/javascript".
const char* mime_type_for(std::string_view key);

// Registers the scheme on `context`, secure (a secure context for the pages) and
// CORS-enabled (module scripts load with `crossorigin`), answering from `assets`.
void register_app_scheme(WebKitWebContext* context, const context::Assets& assets);

// Test pages served beside the assets, in a build that is not a release build only.
Result<void> add_fixture_page(std::string key, std::string content);

}  // namespace shell::gtk
