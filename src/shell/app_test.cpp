/*
 * Exercises the application through a scripted headless backend: menu picks, changes from other
 * threads, window closing and quitting. Each test builds an application whose handlers write into
 * a shared record, acts through the window handles or the test controls, lets the loop run until
 * idle, then compares the record and the exit status. Work is queued, so an expectation placed
 * before the loop has been pumped would see the old state.
 */
#include "shell/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "shell/testing/test_app.h"
#include "shell/testing/sample_menu.h"

namespace {

using shell::testing::TestApp;

// The handlers hold this by reference, so it must outlive the application; every test declares it
// first so that it is destroyed last. With `refuse_exit` left true, an exit request is counted but
// the loop goes on.
struct Recorded {
  std::vector<std::string> picks;
  std::vector<std::string> window_events;
  int exit_requests = 0;
  bool refuse_exit = true;
};

// Wires three observers to one record: menu picks, window events and exit requests. The label
// prefix given to the quit rule leaves "main" out of the windows a Quit waits for.
std::unique_ptr<TestApp> make(Recorded& seen) {
  return std::make_unique<TestApp>(
      [&seen](shell::AppBuilder& builder) {
        builder.set_menu_builder([](shell::App& app) { return shell::testing::sample_menu(app.context()); });
        // As in the program, a Quit waits for the editor windows only.
        builder.set_quit_waits_for([](std::string_view label) { return label.rfind("editor-", 0) == 0; });
        builder.add_menu_handler([&seen](shell::App& app, const std::string& id) {
          // Read when the handler runs, so the recorded suffix shows whether the check had already
          // flipped by then. The lookup happens for every pick, so the menu must contain "pinned"
          // even in tests that click something else.
          auto pinned = app.menu()->get(shell::RESERVED_EDIT)->get_check("pinned");
          seen.picks.push_back("app:" + id + (id == "pinned" ? (pinned->is_checked() ? " checked" : " unchecked") : ""));
        });
        builder.add_window_event_handler([&seen](shell::Window& window, const shell::WindowEvent& event) {
          // Indexed by the enum's value, so the order must match `WindowEventKind`: `Destroyed` is
          // 1 and gives "destroyed". A kind added there needs a name at the same position here.
          const char* names[] = {"close-requested", "destroyed", "focused", "resized", "moved", "scale", "theme", "drop"};
          seen.window_events.push_back(window.label() + ":" + names[static_cast<int>(event.kind)]);
        });
      },
      [&seen](shell::App&, shell::RunEvent& event) {
        if (event.kind != shell::RunEvent::Kind::ExitRequested) return;
        ++seen.exit_requests;
        if (seen.refuse_exit) event.prevent_exit();
      });
}

// Labels should start with "editor-" for a Quit to wait for the window. A failed assertion here
// returns from this helper only; the calling test carries on.
void open_editor(TestApp& t, const std::string& label, Recorded& seen) {
  shell::WindowSpec spec;
  spec.label = label;
  spec.page = "/app.html";
  spec.title = "Untitled";
  spec.menu_handler = [&seen](shell::Window& window, const std::string& id) {
    seen.picks.push_back(window.label() + ":" + id);
  };
  ASSERT_TRUE(t.app->create_window(std::move(spec)).ok());
  t.controls->run_until_idle();
}

TEST(Menu, PicksFlipChecksFirstThenReachAppAndWindowHandlers) {
  Recorded seen;
  auto t = make(seen);
  open_editor(*t, "editor-a", seen);
  auto pinned = t->app->menu()->get(shell::RESERVED_EDIT)->get_check("pinned");
  ASSERT_TRUE(pinned->set_enabled(true).ok());
  // Starting from checked makes the click's flip visible: the handler must then report
  // "unchecked".
  ASSERT_TRUE(pinned->set_checked(true).ok());  // the program's own change is no pick
  t->controls->run_until_idle();
  EXPECT_TRUE(seen.picks.empty());
  t->controls->click("pinned");
  t->controls->run_until_idle();
  // The order matters too: the application's handler hears of the pick before the window's own.
  EXPECT_EQ(seen.picks, (std::vector<std::string>{"app:pinned unchecked", "editor-a:pinned"}));
  seen.picks.clear();
  EXPECT_TRUE(t->controls->press_accelerator("CmdOrCtrl+S"));
  EXPECT_FALSE(t->controls->press_accelerator("CmdOrCtrl+1"));  // mode items start disabled
  t->controls->run_until_idle();
  EXPECT_EQ(seen.picks, (std::vector<std::string>{"app:save", "editor-a:save"}));
  seen.picks.clear();
  // Standard items are the shell's own: no handler hears of them.
  auto snapshot = t->controls->menu_snapshot();
  // Found by position, so reordering the sample menu breaks this line.
  t->controls->click(snapshot[2].children[0].id);  // Undo
  t->controls->run_until_idle();
  EXPECT_TRUE(seen.picks.empty());
  EXPECT_EQ(t->controls->performed(), (std::vector<shell::StandardKind>{shell::StandardKind::Undo}));
}

TEST(Menu, ChangesFromAnotherThreadRunOnTheMainThreadAndWait) {
  Recorded seen;
  auto t = make(seen);
  auto item = t->app->menu()->get(shell::RESERVED_FILE)->get("new");
  std::thread other([&] { EXPECT_TRUE(item->set_enabled(false).ok()); });
  // The other thread waits inside `set_enabled` for the main thread to do the work, so this thread
  // has to pump before it joins; joining first would deadlock.
  ASSERT_TRUE(t->controls->pump_until([&] { return !item->is_enabled(); }));
  other.join();
  // Once the loop has ended the change is refused instead of waiting forever.
  t->controls->quit_loop(0);
  std::thread late([&] { EXPECT_FALSE(item->set_enabled(true).ok()); });
  late.join();
  // A refused change leaves the item as it was, still disabled from the first thread.
  EXPECT_FALSE(item->is_enabled());
}

TEST(Windows, CloseRequestsAndTheLastWindow) {
  Recorded seen;
  auto t = make(seen);
  open_editor(*t, "editor-a", seen);
  open_editor(*t, "editor-b", seen);
  shell::WindowSpec again;
  again.label = "editor-a";
  EXPECT_FALSE(t->app->create_window(std::move(again)).ok());  // labels are unique

  t->controls->set_close_policy("editor-a", shell::headless::ClosePolicy::refuse);
  ASSERT_TRUE(t->app->window("editor-a")->request_close().ok());
  t->controls->run_until_idle();
  EXPECT_TRUE(t->app->window("editor-a"));  // the page kept it
  // The refusal came from the page: the last event it received was the close request.
  EXPECT_EQ(t->controls->events_for("editor-a").back().name, shell::App::kCloseRequestedEvent);

  t->controls->set_close_policy("editor-a", shell::headless::ClosePolicy::accept);
  ASSERT_TRUE(t->app->window("editor-a")->request_close().ok());
  ASSERT_TRUE(t->app->window("editor-b")->request_close().ok());  // no listener: goes at once
  t->controls->run_until_idle();
  EXPECT_FALSE(t->app->window("editor-a"));
  EXPECT_FALSE(t->app->window("editor-b"));
  EXPECT_TRUE(t->app->window("main"));
  EXPECT_GE(std::count(seen.window_events.begin(), seen.window_events.end(), "editor-a:destroyed"), 1);
  // The hidden main window is still open, so no exit request yet.
  EXPECT_EQ(seen.exit_requests, 0);
  EXPECT_FALSE(t->controls->exit_status());
}

TEST(Windows, ExitRequestWhenTheLastWindowGoes) {
  // Each pass builds a fresh application, once with the handler preventing the exit and once
  // letting it through.
  for (bool refuse : {true, false}) {
    Recorded seen;
    seen.refuse_exit = refuse;
    auto t = make(seen);
    open_editor(*t, "editor-a", seen);
    // "main" counts as an open window, so it has to go as well before an exit is requested.
    ASSERT_TRUE(t->app->window("main")->destroy().ok());
    ASSERT_TRUE(t->app->window("editor-a")->destroy().ok());
    t->controls->run_until_idle();
    EXPECT_EQ(seen.exit_requests, 1);
    // Refused, the loop has no exit status and keeps running; allowed, it has one.
    EXPECT_EQ(t->controls->exit_status().has_value(), !refuse);
  }
}

TEST(Quit, AsksEveryWindowAndARefusalCancels) {
  Recorded seen;
  auto t = make(seen);
  open_editor(*t, "editor-a", seen);
  open_editor(*t, "editor-b", seen);
  t->controls->set_close_policy("editor-a", shell::headless::ClosePolicy::refuse);
  t->controls->set_close_policy("editor-b", shell::headless::ClosePolicy::accept);
  auto quit = t->controls->menu_snapshot()[0].children[7];
  // The item was picked by position, so its kind is checked before the click.
  ASSERT_EQ(quit.standard, shell::StandardKind::Quit);
  t->controls->click(quit.id);
  t->controls->run_until_idle();
  EXPECT_TRUE(t->app->window("editor-a"));  // unsaved work kept
  // A window that agreed to close is gone even though the quit was cancelled by the other.
  EXPECT_FALSE(t->app->window("editor-b"));
  EXPECT_FALSE(t->app->quitting());
  EXPECT_FALSE(t->controls->exit_status());
  // Closing the refusing window later does not finish the cancelled quit.
  t->controls->set_close_policy("editor-a", shell::headless::ClosePolicy::accept);
  ASSERT_TRUE(t->app->window("editor-a")->request_close().ok());
  t->controls->run_until_idle();
  // "main" is still open here, so the last-window rule does not end the program either.
  EXPECT_FALSE(t->controls->exit_status());
}

TEST(Quit, EndsTheProgramOnceNoEditorIsLeftAndFlushesTheStore) {
  Recorded seen;
  auto t = make(seen);
  open_editor(*t, "editor-a", seen);
  t->controls->set_close_policy("editor-a", shell::headless::ClosePolicy::accept);
  auto store = t->app->stores().open("store.json").value();
  // The test itself never saves, so the file found at the end comes from the flush on exit.
  store->set("device-id", "d");
  t->controls->click(t->controls->menu_snapshot()[0].children[7].id);
  t->controls->run_until_idle();
  EXPECT_EQ(t->controls->exit_status(), 0);
  // `refuse_exit` is still true, so a quit routed through an exit request would have been counted
  // and prevented.
  EXPECT_EQ(seen.exit_requests, 0);  // the user's quit is not an exit request to refuse
  EXPECT_TRUE(std::filesystem::exists(store->path()));
}

}  // namespace
