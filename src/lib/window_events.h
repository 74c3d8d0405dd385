// What the program does when a window's state changes: it cleans up after a destroyed
// editor window. Every other window event is the shell's alone.
#pragma once
#include "shell/app.h"

namespace app {

// On the destruction of an "editor-*" window: its file entry goes, the mode, theme,
// pinned and hidden items are reset (disabled, unchecked), and "desktop:file:close" is
// sent with its label.
void handle_window_event(shell::Window& window, const shell::WindowEvent& event);

}  // namespace app
