// The program's own windows: editor windows, each showing one notebook in the editor
// page, and the one sign-in window. Both builders may be called from any thread; the
// shell carries the work to the main thread and returns once the window exists.
#pragma once
#include <string>
#include <string_view>

#include "shell/app.h"
#include "window_event_names.h"

namespace app {

inline constexpr const char* kSigninLabel = "signin";
inline constexpr std::string_view kEditorPrefix = window_events::kEditorLabelPrefix;

// A fresh editor-window label: "editor-" and a random lower-case version-4 UUID.
std::string new_editor_label();

// True for the label of an editor window ("editor-" and anything).
bool is_editor_label(std::string_view label);

// What the shell must know of the program's windows: the window events only the
// program sends, that a Quit waits for the editor windows alone, and that an automation
// session starts on the first editor window, else the sign-in window, else any.
void describe_windows(shell::AppBuilder& builder);

// Builds the editor window `label` (page "/app.html", titled "Untitled") with the
// editor's menu handler (handle_editor_menu_event) and the download handler. A window the shell cannot build stops the process
// when this runs on the main thread; elsewhere the caller gets the shell's error.
// `held_runs`: the page opens with no cell run until the user asks (its code was stopped
// last time, as the file still is).
shell::Result<void> editor_new(shell::App& app, const std::string& label, bool held_runs = false);

// Builds the sign-in window, or gives the existing one focus. Failures as editor_new.
shell::Result<void> signin_new(shell::App& app);

}  // namespace app
