// Picks of the one application menu. The shell hands every pick to the application-wide
// handler and to the handler of every editor window; the two act on disjoint ids, and a
// window's handler acts only while its window has focus.
#pragma once
#include <string>
#include <string_view>

#include "shell/app.h"
#include "window_event_names.h"

namespace app {

// The window events the program sends its editor pages from menu picks (one list with
// the page's); a page may not send these names itself. All but "mode" and "theme" are
// the id of their item.
inline constexpr auto kWindowEvents = window_events::kNames;

// File › New and Open, the help documents, the user guide and issue tracker pages, and
// Help › Sign Out / Sign In by the signed-in flag.
void handle_menu_event(shell::App& app, const std::string& id);

// Save, Save As, Print, Reload, Pinned, Hidden and Reset Anthropic API Key become the
// window event of the same name (payload null); "mode-…" and "theme-…" become "mode"
// and "theme" with the code as payload. Only in the focused window.
void handle_editor_menu_event(shell::Window& window, const std::string& id);

// `id` without every leading repetition of `prefix` ("mode-mode-ts" -> "ts").
std::string_view strip_every_prefix(std::string_view id, std::string_view prefix);

}  // namespace app
