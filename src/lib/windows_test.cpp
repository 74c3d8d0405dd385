/*
 * Window creation is tested against a test app whose controls drive the main loop and record
 * titles, focus and events. The tests cover labels, window settings, the single sign-in window,
 * and how a failed build ends on and off the main thread. Where a worker thread builds a window,
 * the test thread has to keep pumping the loop, because the build is carried out there.
 */
#include "lib/windows.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "shell/testing/test_app.h"

namespace {

using shell::testing::TestApp;

// Copies the spec out of the app's record. An unknown label records a test failure and gives back
// a default spec, so the caller's later checks still run.
shell::WindowSpec spec_of(shell::App& app, const std::string& label) {
  shell::WindowSpec spec;
  EXPECT_TRUE(app.with_record(label, [&](shell::App::WindowRecord& record) { spec = record.spec; })) << label;
  return spec;
}

TEST(EditorLabels, AreFreshLowerCaseVersionFourUuids) {
  // The pattern fixes the version digit at 4 and the variant digit at 8, 9, a or b. The size
  // checked below is 7 characters of prefix plus 36 of UUID, 43 in all.
  const std::regex form("^editor-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  auto first = app::new_editor_label(), second = app::new_editor_label();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_EQ(first.size(), 43u);
  EXPECT_NE(first, second);
}

TEST(Windows, EditorAndSigninCarryTheirSettingsAndHandlers) {
  TestApp t;
  ASSERT_TRUE(app::editor_new(*t.app, "editor-x").ok());
  ASSERT_TRUE(app::signin_new(*t.app).ok());
  t.controls->run_until_idle();

  struct Expected {
    const char* label;
    const char* page;
    const char* title;
    bool handlers;
  };
  for (auto [label, page, title, handlers] : {Expected{"editor-x", "/app.html", "Untitled", true},
                                              Expected{"signin", "/signin.html", "Quorvalent Desktop", false}}) {
    SCOPED_TRACE(label);
    auto spec = spec_of(*t.app, label);
    EXPECT_EQ(spec.page, page);
    EXPECT_EQ(spec.title, title);
    EXPECT_EQ(t.controls->shown_title(label), title);
    EXPECT_EQ(spec.width, 1152);
    EXPECT_EQ(spec.height, 800);
    EXPECT_EQ(spec.min_width, 393);
    EXPECT_EQ(spec.min_height, 375);
    EXPECT_TRUE(spec.visible && spec.focusable && spec.focused);
    // Only the editor has handlers; the sign-in window must have neither.
    EXPECT_EQ(static_cast<bool>(spec.menu_handler), handlers);
    EXPECT_EQ(static_cast<bool>(spec.download_handler), handlers);
  }
  // The registered menu handler is the editor's: a pick in the focused editor becomes
  // its window event.
  t.controls->set_focused("editor-x");
  t.controls->run_until_idle();
  shell::Window editor(t.app.get(), "editor-x");
  // Calling the stored handler directly shows which function was registered, without going through
  // a real menu pick.
  spec_of(*t.app, "editor-x").menu_handler(editor, "save");
  t.controls->run_until_idle();
  auto events = t.controls->events_for("editor-x");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "save");
}

TEST(Windows, SecondSigninFocusesTheFirst) {
  TestApp t;
  ASSERT_TRUE(app::signin_new(*t.app).ok());
  // With the focus moved away first, the final focus check can pass only if the second signin_new
  // call gave it back.
  t.open("editor-a");  // takes the focus
  ASSERT_FALSE(t.app->window("signin")->is_focused());
  ASSERT_TRUE(app::signin_new(*t.app).ok());
  t.controls->run_until_idle();
  int signins = 0;
  for (auto& window : t.app->windows()) signins += window.label() == "signin";
  EXPECT_EQ(signins, 1);
  EXPECT_TRUE(t.app->window("signin")->is_focused());
}

TEST(Windows, BuiltFromAnotherThreadExistBeforeTheCallReturns) {
  TestApp t;
  std::atomic<bool> done{false}, existed{false};
  // Starting from an error means the final check can pass only on a result that editor_new
  // returned.
  shell::Result<void> built = shell::error("not run");
  std::thread worker([&] {
    built = app::editor_new(*t.app, "editor-from-task");
    existed = t.app->window("editor-from-task").has_value();
    done = true;
  });
  // Joining straight away would deadlock: the worker waits for the main thread to build the
  // window. `done` is set last, so both results are written by the time the pump ends.
  ASSERT_TRUE(t.controls->pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(built.ok()) << built.error();
  EXPECT_TRUE(existed);
}

TEST(Windows, AFailedBuildOffTheMainThreadIsTheCallersError) {
  TestApp t;
  // The label is already in use, which makes the second build fail.
  t.open("editor-taken");
  std::atomic<bool> done{false};
  shell::Result<void> built;
  std::thread worker([&] {
    built = app::editor_new(*t.app, "editor-taken");
    done = true;
  });
  ASSERT_TRUE(t.controls->pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_FALSE(built.ok());
}

TEST(WindowsDeathTest, AFailedBuildOnTheMainThreadStopsTheProcess) {
  // The statement runs in a child process, so the exit ends only that child. The test app is made
  // inside it for the same reason, and the pattern is matched against what the child writes to
  // stderr.
  EXPECT_EXIT(
      {
        TestApp t;
        t.open("editor-taken");
        (void)app::editor_new(*t.app, "editor-taken");
      },
      ::testing::ExitedWithCode(101), "already exists");
}

}  // namespace
