/*
 * Editor and sign-in windows are built here from one shared set of sizes, and the shell is told
 * how to treat them. Both builders end in the same failure rule, which depends on the calling
 * thread. Labels tie the parts together: the editor prefix marks the windows a quit waits for, and
 * the fixed sign-in label keeps that window single.
 */
#include "lib/windows.h"

#include <glib.h>

#include "lib/downloads.h"
#include "lib/menu_events.h"
#include "shell/output.h"

namespace app {
namespace {

// Both kinds of window share their sizes: the editor's toolbar and one cell column
// need about 393 x 375 before anything overlaps.
shell::WindowSpec window_spec(std::string label, std::string page, std::string title) {
  shell::WindowSpec spec;
  spec.label = std::move(label);
  spec.page = std::move(page);
  spec.title = std::move(title);
  spec.width = 1152;
  spec.height = 800;
  spec.min_width = 393;
  spec.min_height = 375;
  return spec;
}

// On the main thread a failed build ends the process here, so callers there never see the error;
// on any other thread it is returned to them.
shell::Result<void> built_or_stop(shell::App& app, shell::Result<void> built) {
  if (!built && app.is_main_thread()) shell::fatal(built.error());
  return built;
}

}  // namespace

std::string new_editor_label() {
  // The label copies the text before g_autofree releases it on return.
  g_autofree gchar* uuid = g_uuid_string_random();  // lower-case, hyphenated
  return std::string(kEditorPrefix) + uuid;
}

// substr shortens its count for a label below the prefix length, so "edit" or an empty label
// compares unequal instead of throwing.
bool is_editor_label(std::string_view label) { return label.substr(0, kEditorPrefix.size()) == kEditorPrefix; }

void describe_windows(shell::AppBuilder& builder) {
  builder.set_reserved_events({kWindowEvents.begin(), kWindowEvents.end()})
      .set_quit_waits_for(is_editor_label)
      .set_session_window_order({std::string(kEditorPrefix), kSigninLabel, ""});
}

shell::Result<void> editor_new(shell::App& app, const std::string& label, bool held_runs) {
  auto page = std::string("/app.html");
  if (held_runs) page += std::string("?") + shell::kStoppedPageQuery;
  auto spec = window_spec(label, std::move(page), "Untitled");
  spec.menu_handler = handle_editor_menu_event;
  // The handler holds `app` by reference, so the app must outlive the window that keeps it.
  spec.download_handler = [&app](shell::Window& window, shell::DownloadEvent& event) {
    return handle_editor_download(app, window, event);
  };
  return built_or_stop(app, app.create_window(std::move(spec)));
}

shell::Result<void> signin_new(shell::App& app) {
  // An empty optional means there is no sign-in window yet; otherwise it carries the outcome of
  // focusing it.
  auto focus_existing = [&]() -> std::optional<shell::Result<void>> {
    auto existing = app.window(kSigninLabel);
    if (!existing) return std::nullopt;
    return existing->set_focus();
  };
  if (auto focused = focus_existing()) return *focused;
  auto built = app.create_window(window_spec(kSigninLabel, "/signin.html", "Quorvalent Desktop"));
  // Another thread may have opened it between the look-up and the build.
  if (!built) {
    // The thread that loses the race focuses the winner's window. Without this second look-up,
    // losing on the main thread would stop the process. If there is still no window, the build
    // failed for another reason and the error goes on.
    if (auto focused = focus_existing()) return *focused;
  }
  return built_or_stop(app, std::move(built));
}

}  // namespace app
