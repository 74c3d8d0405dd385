/*
 * Drives the handling of unanswered closes in a headless application, where a window's close
 * policy plays the part of a stuck page. The tests open windows, script the answer to the native
 * question where one is expected, request a close or a quit, run the loop until it is idle, and
 * then look at which windows are left.
 */
#include "lib/unresponsive_pages.h"

#include <gtest/gtest.h>

#include "lib/windows.h"
#include "shell/testing/test_app.h"

namespace {

using shell::headless::ClosePolicy;
using shell::testing::TestApp;

std::unique_ptr<TestApp> stuck_pages_app() {
  return std::make_unique<TestApp>([](shell::AppBuilder& builder) {
    app::describe_windows(builder);
    app::describe_unresponsive_pages(builder);
  });
}

// An editor window whose page listens for close requests but is stuck in a script.
void open_stuck(TestApp& t, const std::string& label, bool edited) {
  // The window has to exist before its edited mark and policy can be set. A failed ASSERT here
  // leaves only this helper, not the calling test.
  t.open(label);
  ASSERT_TRUE(t.app->window(label)->set_document_edited(edited).ok());
  t.controls->set_close_policy(label, ClosePolicy::unanswered);
}

TEST(UnresponsivePages, AnUnansweredCloseIsDecidedByWhatTheFileHolds) {
  struct Case {
    bool edited;
    std::optional<bool> confirmed;  // the native question's answer, when it is asked
    bool closes;
    const char* why;
  } cases[] = {
      {false, std::nullopt, true, "autosaving or blank: the file holds everything, so it closes unasked"},
      {true, true, true, "unsaved changes: the user agrees to lose them"},
      {true, false, false, "unsaved changes: the user keeps the window"},
  };
  for (const auto& c : cases) {
    // A new application for each row keeps the dialogs of one row out of the next row's count.
    auto t = stuck_pages_app();
    open_stuck(*t, "editor-a", c.edited);
    // The answer has to be in place before the loop runs, since the question is asked during the
    // close.
    if (c.confirmed) t->controls->script_confirm(*c.confirmed);
    ASSERT_TRUE(t->app->window("editor-a")->request_close().ok());
    t->controls->run_until_idle();
    // A closed window is no longer found by its label, so a missing value means it closed.
    EXPECT_EQ(!t->app->window("editor-a").has_value(), c.closes) << c.why;
    auto asked = t->controls->dialog_requests();
    if (c.confirmed) {
      ASSERT_EQ(asked.size(), 1u) << c.why;
      EXPECT_EQ(asked[0].kind, "confirm");
      EXPECT_EQ(asked[0].text, app::kUnsavedChangesQuestion);
    } else {
      EXPECT_TRUE(asked.empty()) << c.why;
    }
  }
}

TEST(UnresponsivePages, QuitEndsTheProgramThoughOneWindowIsStuck) {
  auto t = stuck_pages_app();
  t->open("editor-fine");
  // Not edited, so it closes without a question and nothing holds up the quit.
  open_stuck(*t, "editor-stuck", false);
  t->controls->set_close_policy("editor-fine", ClosePolicy::accept);
  t->app->quit();
  t->controls->run_until_idle();
  EXPECT_FALSE(t->app->window("editor-stuck"));
  EXPECT_FALSE(t->app->window("editor-fine"));
  EXPECT_EQ(t->controls->exit_status(), 0);
}

TEST(UnresponsivePages, KeepingAStuckWindowCancelsTheQuit) {
  auto t = stuck_pages_app();
  open_stuck(*t, "editor-stuck", true);
  t->controls->script_confirm(false);
  t->app->quit();
  t->controls->run_until_idle();
  EXPECT_TRUE(t->app->window("editor-stuck"));
  EXPECT_FALSE(t->app->quitting());
  // No exit status yet: the program goes on running after the refused close.
  EXPECT_FALSE(t->controls->exit_status());
}

}  // namespace
