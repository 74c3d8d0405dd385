// The program's own windows: editor windows, each showing one notebook in the editor
// page, and the one sign-in window. Both builders may be called from any thread; the
// shell carries the work to the main thread and returns once the window exists.
#pragma once
#include <string>

#include "shell/app.h"

namespace app {

inline constexpr const char* kSigninLabel = "signin";

// A fresh editor-window label: "editor-" and a random lower-case version-4 UUID.
std::string new_editor_label();

// The menu handler every editor window registers. Installed by the menu-event code
// before the application runs; read-only afterwards. Empty: the window has none.
shell::WindowMenuHandler& editor_menu_handler();

// Builds the editor window `label` (page "/app.html", titled "Untitled") with the menu
// handler and the download handler. A window the shell cannot build stops the process
// when this runs on the main thread; elsewhere the caller gets the shell's error.
shell::Result<void> editor_new(shell::App& app, const std::string& label);

// Builds the sign-in window, or gives the existing one focus. Failures as editor_new.
shell::Result<void> signin_new(shell::App& app);

}  // namespace app
