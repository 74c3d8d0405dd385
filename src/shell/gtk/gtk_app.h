// The GTK 3 + WebKitGTK backend of the shell: real windows whose pages come from the
// embedded assets over the application's own URI scheme.
#pragma once
#include <string>

namespace shell::gtk {

// The URI scheme under which the embedded pages are served ("quorvalent://localhost/app.html").
inline constexpr const char* kAppScheme = "quorvalent";

struct AppOptions {
  std::string application_id;
  std::string first_page = "/app.html";
  std::string title = "Untitled";
};

// Runs the GTK application with one editor window until it quits; answers the exit status.
int run(const AppOptions& options);

}  // namespace shell::gtk
