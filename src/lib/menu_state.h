// The menu mirrors the focused editor page: its cell mode, theme, and the pinned and
// hidden flags of its focused cell. Each setter finds every item it needs before it
// changes any; a missing item, or one of the wrong kind, means no change at all.
// Comparisons are exact: same bytes, case distinct.
#pragma once
#include <string_view>

#include "shell/app.h"
#include "shell/menu.h"

namespace app {

void set_menu_mode(shell::Menu* menu, std::string_view mode);
void set_menu_theme(shell::Menu* menu, std::string_view theme);
// After a pick of a mode or theme item: that item stays checked, whatever its mark was.
void keep_choice_checked(shell::Menu* menu, std::string_view id);
void set_menu_pinned(shell::Menu* menu, std::string_view pinned);
void set_menu_hidden(shell::Menu* menu, std::string_view hidden);

// The window-state commands; the four menu ones act on the application's one menu.
void set_window_title(shell::Window& window, const std::string& title);
void set_window_edited(shell::Window& window, bool edited);

}  // namespace app
