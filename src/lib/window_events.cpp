#include "lib/window_events.h"

#include "lib/menu_state.h"
#include "lib/source_file_map.h"
#include "lib/telemetry.h"
#include "lib/windows.h"

namespace app {

void handle_window_event(shell::Window& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::Destroyed) return;
  const std::string& label = window.label();
  if (!is_editor_label(label)) return;
  unset_source_file(label);
  // The menu mirrors the focused page; with this page gone it shows nothing until the
  // page that has focus now reports its state again.
  shell::Menu* menu = window.app().menu();
  set_menu_mode(menu, "");
  set_menu_theme(menu, "");
  set_menu_pinned(menu, "");
  set_menu_hidden(menu, "");
  telemetry(window.app(), "desktop:file:close", label);
}

}  // namespace app
