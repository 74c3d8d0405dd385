/*
 * Drives the application menu through a headless shell and checks what a pick does to windows,
 * stored credentials, opened addresses and the menu's own marks. A test starts the app quietly,
 * opens the windows it needs, then clicks items or calls a handler directly. Picks and closes take
 * effect on the app's loop, so run_until_idle, or settle where a task is involved, has to come
 * before the checks that depend on them. mirror_a_page and menu_mirrors_a_page work as a pair: one
 * puts the menu in the state of a focused page, the other tells whether something has reset it.
 */
#include "lib/menu_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/menu_state.h"
#include "lib/source_file_map.h"
#include "lib/testing/account_app.h"

namespace {

using app::testing::AccountApp;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Whether any of the items that mirror the focused page is enabled.
bool menu_mirrors_a_page(AccountApp& t) {
  // One mode item stands for them all, as set_menu_mode gives every mode item the same enabled
  // flag. The theme is read from its submenu, because the theme items keep their own flags.
  auto edit = t.app->menu()->get(shell::RESERVED_EDIT);
  return edit->get("mode-python")->is_enabled() || edit->get_submenu("menu-theme")->is_enabled() ||
         edit->get("pinned")->is_enabled() || edit->get("hidden")->is_enabled();
}

// Any non-empty value enables its items, so even "false" for hidden counts as a mirrored page. A
// failed ASSERT leaves only this helper; the calling test runs on.
void mirror_a_page(AccountApp& t) {
  app::set_menu_mode(t.app->menu(), "python");
  app::set_menu_theme(t.app->menu(), "air");
  app::set_menu_pinned(t.app->menu(), "true");
  app::set_menu_hidden(t.app->menu(), "false");
  ASSERT_TRUE(menu_mirrors_a_page(t));
}

// Both editors get the same picks, so this rests on the focus check at the top of
// handle_editor_menu_event.
TEST(EditorMenu, OnlyTheFocusedEditorWindowHearsAPick) {
  AccountApp t;
  t.start_quietly();
  auto a = t.open_editor();
  auto b = t.open_editor();
  t.controls->set_focused(b);
  t.controls->run_until_idle();

  const char* plain[] = {"save", "save_as", "print", "reload", "pinned", "hidden", "reset-anthropic-api-key"};
  for (const char* id : plain) t.controls->click(id);
  t.controls->click("mode-python");
  t.controls->click("theme-deep-space");
  t.controls->run_until_idle();

  // Names and payloads are compared as one ordered list, so a lost, doubled or reordered event
  // fails as well as a wrong payload.
  std::vector<std::pair<std::string, json>> heard;
  for (auto& event : t.controls->events_for(b)) heard.emplace_back(event.name, event.payload);
  std::vector<std::pair<std::string, json>> expected;
  for (const char* id : plain) expected.emplace_back(id, nullptr);
  expected.emplace_back("mode", "python");
  expected.emplace_back("theme", "deep-space");
  EXPECT_EQ(heard, expected);
  EXPECT_TRUE(t.controls->events_for(a).empty());

  // The sign-in window in front, or no window at all: nobody hears anything.
  ASSERT_TRUE(app::signin_new(*t.app).ok());
  // The sign-in window has to be in front before "save" is clicked, or b could still have focus
  // and hear it.
  t.controls->run_until_idle();
  t.controls->click("save");
  t.controls->set_focused("");
  t.controls->click("mode-ts");
  t.controls->run_until_idle();
  // Still the nine events from before: seven plain ones, one mode and one theme.
  EXPECT_EQ(t.controls->events_for(b).size(), expected.size());
  EXPECT_TRUE(t.controls->events_for(a).empty());
}

TEST(EditorMenu, PickingTheCheckedModeOrThemeKeepsItChecked) {
  AccountApp t;
  t.start_quietly();
  auto label = t.open_editor();
  t.controls->set_focused(label);
  t.controls->run_until_idle();
  mirror_a_page(t);
  // Looks the item up on each call, so the mark is the menu's present one.
  auto checked = [&](const char* id) { return t.app->menu()->find_check_anywhere(id)->is_checked(); };
  // The page answers a pick of its current mode or theme with no change, so the menu is on its own.
  for (const char* id : {"mode-python", "theme-air", "mode-python"}) {
    // The click itself flips a checked item to unchecked; keep_choice_checked, called first in
    // handle_menu_event, sets it again. The second "mode-python" shows that this holds for
    // repeated picks.
    t.controls->click(id);
    t.controls->run_until_idle();
    EXPECT_TRUE(checked(id)) << id;
  }
  EXPECT_TRUE(checked("mode-python"));
  EXPECT_TRUE(checked("theme-air"));
  // Plain check items still flip.
  t.controls->click("pinned");
  // mirror_a_page set pinned to "true", so a single flip clears the mark. Its id has neither
  // choice prefix, and keep_choice_checked leaves it alone.
  t.controls->run_until_idle();
  EXPECT_FALSE(checked("pinned"));
}

TEST(EditorMenu, EveryLeadingRepetitionOfThePrefixGoes) {
  struct Row {
    const char* id;
    const char* prefix;
    const char* rest;
  };
  // "mode-mode-ts" loses five characters twice and ends as "ts". An id that is nothing but the
  // prefix ends empty, and in "theme-mode-x" stripping stops at the first text that is not the
  // asked prefix.
  const Row rows[] = {{"mode-mode-ts", "mode-", "ts"}, {"mode-", "mode-", ""},      {"mode-python", "mode-", "python"},
                      {"theme-theme-theme-ink", "theme-", "ink"}, {"theme-mode-x", "theme-", "mode-x"}};
  for (const auto& row : rows) {
    EXPECT_EQ(app::strip_every_prefix(row.id, row.prefix), row.rest) << row.id;
  }

  AccountApp t;
  t.start_quietly();
  auto label = t.open_editor();
  auto window = *t.app->window(label);
  // Called directly, so the ids need not exist as menu items. The window must have focus, or the
  // handler returns before it looks at them.
  app::handle_editor_menu_event(window, "mode-mode-ts");
  app::handle_editor_menu_event(window, "mode-");
  t.controls->run_until_idle();
  auto events = t.controls->events_for(label);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, "ts");
  // A bare prefix still sends its event, with an empty string as payload rather than null.
  EXPECT_EQ(events[1].payload, "");
}

TEST(AppMenu, DocumentsPagesAndUnknownIds) {
  AccountApp t;
  t.start_quietly();
  t.controls->click("new");
  t.controls->click("open");
  t.controls->run_until_idle();
  // Only "new" makes an editor here; "open" has merely asked for a file.
  EXPECT_EQ(t.editors().size(), 1u);
  ASSERT_TRUE(app::testing::eventually([&] { return t.controls->dialog_requests().size() == 1u; }));
  EXPECT_EQ(t.controls->dialog_requests()[0].kind, "open");

  for (const char* id : {"welcome", "release_notes", "keyboard_shortcuts"}) t.controls->click(id);
  t.controls->click("user-guide");
  t.controls->click("report_issue");
  // Matches no id and falls through the whole handler; the exact window and address counts below
  // would show any side effect.
  app::handle_menu_event(*t.app, "no-such-item");
  t.controls->run_until_idle();
  // Editors without a source file, such as the one from "new", add nothing. A set also hides
  // duplicates, which is why the editors are counted separately.
  std::set<fs::path> documents;
  for (auto& label : t.editors())
    if (auto file = app::get_source_file(label)) documents.insert(*file);
  auto docs = t.dir.path() / "resources/docs";
  EXPECT_EQ(documents, (std::set<fs::path>{docs / "welcome.html", docs / "release-notes.html", docs / "keyboard-shortcuts.html"}));
  // One from "new" and three documents.
  EXPECT_EQ(t.editors().size(), 4u);
  EXPECT_EQ(t.controls->opened_urls(),
            (std::vector<std::string>{std::string(settings::userGuideUrl), std::string(settings::issueTrackerUrl)}));
}

// One editor agrees to close and one refuses, so the test covers both answers as well as what
// sign-out erases and keeps.
TEST(AppMenu, SignOutAsksEveryWindowToCloseAndSignsOutOnATask) {
  AccountApp t;
  t.start_quietly();
  ASSERT_TRUE(t.credentials->set("api-key", "K").ok());
  ASSERT_TRUE(t.credentials->set("anthropic-api-key", "P").ok());
  t.store()->set("last-authenticated", "2025-01-27T09:30:05+00:00");
  t.store()->set("last-authenticated-as", "u1");
  t.store()->set("last-release-notes", "1.6.0");
  auto accepts = t.open_editor();
  auto refuses = t.open_editor();
  // Gives the closing window a record, so that its removal can be checked at the end.
  app::set_source_file(accepts, "/tmp/accepts.html");
  t.controls->set_close_policy(accepts, shell::headless::ClosePolicy::accept);
  t.controls->set_close_policy(refuses, shell::headless::ClosePolicy::refuse);
  mirror_a_page(t);

  // Called directly instead of clicked, so the next check sees the windows before the loop has
  // handled the queued closes.
  app::handle_menu_event(*t.app, "sign-in-out");
  // The keyring is left to a task; the closes it asked for wait for this loop.
  EXPECT_TRUE(t.has_window(accepts) && t.has_window(refuses) && t.has_window("main"));
  t.settle();
  // Keys gone, signed out, the sign-in window open.
  EXPECT_FALSE(t.credentials->get("api-key"));
  EXPECT_FALSE(t.credentials->get("anthropic-api-key"));
  EXPECT_FALSE(t.store()->has("last-authenticated"));
  EXPECT_FALSE(t.store()->has("last-authenticated-as"));
  // Only the account's own entries go; the device id and the release notes mark outlive a
  // sign-out.
  EXPECT_EQ(t.store()->get_string("device-id"), "d-1");
  EXPECT_EQ(t.store()->get_string("last-release-notes"), "1.6.0");
  EXPECT_EQ(t.menu_state(), std::make_tuple(false, false, std::string("Sign In")));
  EXPECT_FALSE(app::IS_SIGNED_IN.load());
  EXPECT_TRUE(t.has_window("signin"));

  t.controls->run_until_idle();
  EXPECT_FALSE(t.has_window(accepts));
  EXPECT_FALSE(app::get_source_file(accepts));
  // The accepted close reset the menu, though another editor is still open.
  EXPECT_FALSE(menu_mirrors_a_page(t));
  EXPECT_TRUE(t.has_window(refuses));  // the user kept unsaved work
  EXPECT_FALSE(t.has_window("main"));
  EXPECT_TRUE(t.has_window("signin"));
  // Exactly one close event: the refusing editor stayed, and "main" reports none.
  auto events = t.beacon_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], "desktop:file:close");
  EXPECT_EQ(events[0]["data"]["window_id"], accepts);
}

TEST(AppMenu, SignOutLeavesAnOpenSignInWindowAlone) {
  AccountApp t;
  t.start_quietly();
  ASSERT_TRUE(app::signin_new(*t.app).ok());
  t.controls->run_until_idle();
  t.controls->click("sign-in-out");
  t.controls->run_until_idle();
  t.settle();
  EXPECT_TRUE(t.has_window("signin"));
  // "main" has closed and no second sign-in window was opened beside the first.
  EXPECT_EQ(t.app->windows().size(), 1u);
}

TEST(AppMenu, SignInFocusesTheSignInWindowOrOpensIt) {
  AccountApp t;
  t.start_quietly();
  // The "sign-in-out" item chooses its branch by the signed-in flag, so it must be false for the
  // click to mean sign in.
  app::set_signed_in(*t.app, false);
  ASSERT_TRUE(app::signin_new(*t.app).ok());
  auto editor = t.open_editor();
  t.controls->set_focused(editor);
  t.controls->run_until_idle();
  // Without this the focus check after the click would prove nothing.
  ASSERT_FALSE(t.app->window("signin")->is_focused());

  t.controls->click("sign-in-out");
  t.controls->run_until_idle();
  EXPECT_TRUE(t.app->window("signin")->is_focused());
  EXPECT_EQ(t.app->windows().size(), 3u);  // main, signin, the editor

  // Two windows are left after this, so the count of three below means a new sign-in window was
  // opened.
  ASSERT_TRUE(t.app->window("signin")->destroy().ok());
  t.controls->click("sign-in-out");
  t.controls->run_until_idle();
  EXPECT_TRUE(t.has_window("signin"));
  EXPECT_EQ(t.app->windows().size(), 3u);
  EXPECT_TRUE(t.has_window(editor));
}

TEST(WindowEvents, ADestroyedEditorWindowLeavesNoTrace) {
  AccountApp t;
  t.start_quietly();
  auto gone = t.open_editor();
  auto focused = t.open_editor();
  app::set_source_file(gone, "/tmp/gone.html");
  app::set_source_file(focused, "/tmp/focused.html");
  t.controls->set_focused(focused);
  ASSERT_TRUE(app::signin_new(*t.app).ok());
  // Opening the sign-in window may take the focus, so the editor gets it back before the menu is
  // mirrored.
  t.controls->set_focused(focused);
  t.controls->run_until_idle();

  // The sign-in window and "main" leave nothing to clean up.
  mirror_a_page(t);
  ASSERT_TRUE(t.app->window("signin")->destroy().ok());
  ASSERT_TRUE(t.app->window("main")->destroy().ok());
  t.controls->run_until_idle();
  EXPECT_TRUE(menu_mirrors_a_page(t));

  // An unfocused editor window resets the menu all the same.
  ASSERT_TRUE(t.app->window(gone)->destroy().ok());
  t.controls->run_until_idle();
  EXPECT_FALSE(menu_mirrors_a_page(t));
  EXPECT_FALSE(app::get_source_file(gone));
  // Cleanup goes by window label: the other editor keeps its file.
  EXPECT_EQ(app::get_source_file(focused), fs::path("/tmp/focused.html"));
  auto events = t.beacon_events(1);
  // Three windows were destroyed, but only the editor among them reports a file close.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], "desktop:file:close");
  EXPECT_EQ(events[0]["data"]["window_id"], gone);
}

}  // namespace
