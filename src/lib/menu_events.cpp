#include "lib/menu_events.h"

#include "lib/account/account.h"
#include "lib/documents.h"
#include "lib/menu_state.h"
#include "lib/windows.h"
#include "menu/create_menu.h"
#include "settings.h"
#include "shell/tasks.h"

namespace app {
namespace {

void sign_out(shell::App& app) {
  // Every open window is asked to close, as by its close button: a page with unsaved
  // changes may ask and stay. The sign-in window is left out, or its queued close would
  // take away the one window signout is about to bring to the front.
  for (auto& window : app.windows())
    if (window.label() != kSigninLabel) (void)window.request_close();
  // The closes are queued; the user is signed out at once, not when they are done. The
  // keyring may prompt, so the sign-out runs on a task and the windows keep answering.
  shell::spawn_task([&app] { signout(app); });
}

}  // namespace

std::string_view strip_every_prefix(std::string_view id, std::string_view prefix) {
  while (!prefix.empty() && id.substr(0, prefix.size()) == prefix) id.remove_prefix(prefix.size());
  return id;
}

void handle_menu_event(shell::App& app, const std::string& id) {
  keep_choice_checked(app.menu(), id);
  if (id == "new") return file_new(app);
  if (id == "open") return file_open(app);
  if (id == "welcome") return show_doc(app, "docs/welcome.html");
  if (id == "release_notes") return show_doc(app, "docs/release-notes.html");
  if (id == "keyboard_shortcuts") return show_doc(app, "docs/keyboard-shortcuts.html");
  // An address the opener cannot open changes nothing; the program runs on.
  if (id == "user-guide") return (void)app.open_url(std::string(settings::userGuideUrl));
  if (id == "report_issue") return (void)app.open_url(std::string(settings::issueTrackerUrl));
  if (id == "sign-in-out") {
    if (IS_SIGNED_IN.load(std::memory_order_seq_cst)) return sign_out(app);
    (void)signin_new(app);  // brings an open sign-in window to the front instead
  }
}

void handle_editor_menu_event(shell::Window& window, const std::string& id) {
  if (!window.is_focused()) return;
  // The items whose window event carries their own id as its name and no payload.
  for (auto name : kWindowEvents)
    if (id == name && name != "mode" && name != "theme") return (void)window.emit(id, nullptr);
  if (id.rfind(kModePrefix, 0) == 0)
    return (void)window.emit("mode", std::string(strip_every_prefix(id, kModePrefix)));
  if (id.rfind(kThemePrefix, 0) == 0)
    return (void)window.emit("theme", std::string(strip_every_prefix(id, kThemePrefix)));
}

}  // namespace app
