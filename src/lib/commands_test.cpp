/*
 * Calls commands the way a page does, by window label, name and JSON arguments, and checks both
 * the answer and what it changed: titles, menu items, dialogs, stored keys. Tests go through the
 * fixture's `call`, except where one needs a future to poll, the bare return value of
 * dispatch_command, or a process of its own. The window-to-file map lives outside the application,
 * so the fixture has to fill and clear it around each test.
 */
#include "lib/commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/menu_state.h"
#include "lib/source_file_map.h"
#include "menu/create_menu.h"
#include "settings.h"
#include "shell/testing/test_app.h"

namespace {

using json = nlohmann::json;
using shell::testing::TestApp;

// An application with the program's menu and dispatcher, one editor window showing a
// notebook file, the sign-in window and the hidden "main" window.
struct Dispatching : ::testing::Test {
  // Built in SetUp rather than as a plain member, so that TearDown can end the application before
  // it clears the map.
  std::unique_ptr<TestApp> t;

  void SetUp() override {
    t = std::make_unique<TestApp>([](shell::AppBuilder& builder) {
      builder.set_menu_builder([](shell::App& app) { return app::create_menu(app); });
      builder.set_command_handler(app::dispatch_command);
    });
    auto notebook = t->dir.path() / "n.html";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before any window can load it.
    std::ofstream(notebook, std::ios::binary) << "<notebook></notebook>";
    // Set before the window opens: `load` finds its path through this entry, and answers ""
    // without it.
    app::set_source_file("editor-1", notebook);
    t->open("editor-1");
    t->open("signin", "/signin.html");
  }
  void TearDown() override {
    // The application goes first, so no window is still using the entry when it is removed. The
    // entry would otherwise outlive the test, and the next one uses the same label.
    t.reset();
    app::unset_source_file("editor-1");
  }

  // `label` is only the name the call claims to come from. It may name no window at all, which
  // several tests rely on with "editor-gone".
  shell::Result<json> call(const std::string& label, const std::string& name, json args = json::object()) {
    return t->controls->call(label, name, std::move(args));
  }
  // Both lookups are dereferenced unchecked, so `id` must be a check item of the Edit menu.
  shell::CheckItemHandle edit_check(const char* id) { return *t->app->menu()->get(shell::RESERVED_EDIT)->get_check(id); }
  // No save dialog was asked for and no account key stored: no save or sign-in ran.
  void expect_nothing_saved_or_signed_in() {
    EXPECT_TRUE(t->controls->dialog_requests().empty());
    EXPECT_FALSE(t->app->credentials().get("api-key"));
    EXPECT_TRUE(t->app->window("signin"));
  }
};

TEST_F(Dispatching, NamesMatchExactly) {
  auto loaded = call("editor-1", "load");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value(), "<notebook></notebook>");
  // One near miss of each kind: other case, a space before or after, a prefix, a longer name and
  // the empty name.
  for (const char* name : {"Load", "load ", "lo", "loadx", "", "LOAD", " load"}) {
    auto answer = call("editor-1", name);
    ASSERT_FALSE(answer.ok()) << name;
    // This text comes from the shell, which shows that dispatch_command returned false. For the
    // empty name it has two spaces in a row: "Command  not found".
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
}

TEST_F(Dispatching, NamesWithoutARowAreLeftToTheShell) {
  // The credential commands are rows of the same table; near names are not.
  const std::pair<const char*, bool> rows[] = {
      {"get_credential", true}, {"delete_credential", true}, {"signin", true},          {"get_credentials", false},
      {"credential", false},    {"dispatch_command", false}, {"set_window", false},     {"window:close-requested", false},
  };
  for (auto [name, known] : rows) {
    // The label has no window, so a matched row is rejected in in_window before its handler does
    // anything. The answer is dropped, as only the return value matters here.
    shell::Call call(t->app.get(), name, json::object(), "editor-gone", [](shell::Result<json>) {});
    EXPECT_EQ(app::dispatch_command(std::move(call)), known) << name;
  }
  // The three known names run as tasks, and dispatch_command returns before they finish. They must
  // end before TearDown destroys the application they point to.
  shell::wait_for_tasks();
}

// Handlers read their arguments before they act. `query` and `interpret` also read them before the
// trust check, so the argument error comes first whatever the notebook's trust.
TEST_F(Dispatching, ArgumentErrors) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // A key that is absent and a key of the wrong type are worded differently: {"mode": null} is
  // present and gives "invalid type: null", while an empty object gives "missing required key".
  const Case cases[] = {
      {"set_window_pinned", {{"pinned", true}},
       "invalid args `pinned` for command `set_window_pinned`: invalid type: boolean `true`, expected a string"},
      {"set_window_pinned", json::object(),
       "invalid args `pinned` for command `set_window_pinned`: command set_window_pinned missing required key pinned"},
      {"set_window_edited", {{"edited", "true"}},
       "invalid args `edited` for command `set_window_edited`: invalid type: string \"true\", expected a boolean"},
      {"set_window_title", {{"title", 5}},
       "invalid args `title` for command `set_window_title`: invalid type: integer `5`, expected a string"},
      {"set_window_mode", {{"mode", nullptr}},
       "invalid args `mode` for command `set_window_mode`: invalid type: null, expected a string"},
      {"signin", {{"key", json::array()}}, "invalid args `key` for command `signin`: invalid type: sequence, expected a string"},
      {"save", {{"other", "x"}}, "invalid args `notebook` for command `save`: command save missing required key notebook"},
      {"save_as", {{"notebook", json::object()}}, "invalid args `notebook` for command `save_as`: invalid type: map, expected a string"},
      {"query", json::object(), "invalid args `body` for command `query`: command query missing required key body"},
      {"interpret", {{"interpreter", "node"}, {"input", ""}},
       "invalid args `output` for command `interpret`: command interpret missing required key output"},
  };
  for (auto& c : cases) {
    auto answer = call("editor-1", c.command, c.args);
    ASSERT_FALSE(answer.ok()) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
  // Nothing ran: the menu is as built, no dialog was asked for, no sign-in happened.
  EXPECT_FALSE(edit_check("pinned").is_enabled());
  // Covers the `save`, `save_as` and `signin` rows above, which must fail before they reach a
  // dialog or the credential store.
  expect_nothing_saved_or_signed_in();
}

TEST_F(Dispatching, ExtraArgumentsAreIgnored) {
  // The "window" argument names another window but does not redirect the call: the window comes
  // from the caller's label alone, so the sign-in title stays "Untitled".
  auto answer = call("editor-1", "set_window_title", {{"title", "Notes"}, {"window", "signin"}, {"extra", 1}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), nullptr);
  EXPECT_EQ(*t->app->window("editor-1")->title(), "Notes");
  EXPECT_EQ(*t->app->window("signin")->title(), "Untitled");
}

// The one row of the table that is not wrapped in in_window, so even a label without a window gets
// an answer.
TEST_F(Dispatching, AgentOriginForEveryWindowWithOrWithoutArguments) {
  for (const char* label : {"editor-1", "signin", "main", "editor-gone"}) {
    for (json args : {json::object(), json{{"x", 1}}}) {
      auto answer = call(label, "get_agent_origin", args);
      ASSERT_TRUE(answer.ok()) << label;
      EXPECT_EQ(answer.value(), std::string(settings::agentOrigin));
      EXPECT_FALSE(answer.value().get<std::string>().empty());
    }
  }
}

// The four names cover the three ways a row can run: at once (`load`, `set_window_title`), in the
// window's queue (`save`) and as a task (`query`).
TEST_F(Dispatching, ACallWithoutItsWindowIsRefusedAndNothingRuns) {
  for (const char* name : {"load", "set_window_title", "save", "query"}) {
    // One object carries valid arguments for all four commands, so the missing window is the only
    // thing left to refuse.
    auto answer = call("editor-gone", name, {{"title", "x"}, {"notebook", "x"}, {"body", "[]"}});
    ASSERT_FALSE(answer.ok()) << name;
    EXPECT_EQ(answer.error(), shell::kNoCallingWindow);
  }
  expect_nothing_saved_or_signed_in();
}

TEST_F(Dispatching, ATaskDoesNotHoldUpCommandsAnsweredAtOnce) {
  t->controls->hold_dialogs(true);
  // `invoke` hands back a future at once, where `call` would wait for an answer that cannot come
  // while the dialog is held.
  auto save = t->controls->invoke("editor-1", "save_as", {{"notebook", "<notebook></notebook>"}});
  // The save waits on its dialog; meanwhile the same window's title is set.
  ASSERT_TRUE(t->controls->pump_until([&] { return !t->controls->dialog_requests().empty(); }));
  auto titled = call("editor-1", "set_window_title", {{"title", "Waiting"}});
  ASSERT_TRUE(titled.ok());
  EXPECT_EQ(*t->app->window("editor-1")->title(), "Waiting");
  // A zero wait only polls. The save is still pending although a later command from the same
  // window has been answered.
  EXPECT_EQ(save.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  ASSERT_EQ(t->controls->dialog_requests()[0].filters.size(), 1u);
  EXPECT_EQ(t->controls->dialog_requests()[0].filters[0].extensions, std::vector<std::string>{"html"});
  ASSERT_TRUE(t->controls->answer_held_save(t->dir.path() / "n.html"));
  // Pumps the loop until the future is ready, so that get() below cannot block the thread the loop
  // runs on.
  ASSERT_TRUE(t->controls->pump_until([&] { return save.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto saved = save.get();
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), (t->dir.path() / "n.html").string());
}

TEST_F(Dispatching, WindowStateCommands) {
  for (const char* title : {"", "  x  ", "Ünïcode \u2026"}) {
    ASSERT_TRUE(call("editor-1", "set_window_title", {{"title", title}}).ok());
    EXPECT_EQ(*t->app->window("editor-1")->title(), title);  // exactly as the page set it
  }
  ASSERT_TRUE(call("editor-1", "set_window_edited", {{"edited", true}}).ok());
  EXPECT_TRUE(*t->app->window("editor-1")->document_edited());
  EXPECT_EQ(*t->app->window("editor-1")->title(), "Ünïcode \u2026");  // the mark is kept apart
  // The shown title is a bullet, a space and the page's title. Clearing the edited state brings
  // the plain title back, so the page need not send it again.
  EXPECT_EQ(t->controls->shown_title("editor-1"), "\u2022 Ünïcode \u2026");
  ASSERT_TRUE(call("editor-1", "set_window_edited", {{"edited", false}}).ok());
  EXPECT_EQ(t->controls->shown_title("editor-1"), "Ünïcode \u2026");

  // The menu commands act on the one menu from any window, focused or not.
  t->open("editor-2");
  t->controls->set_focused("editor-2");
  ASSERT_TRUE(call("editor-1", "set_window_mode", {{"mode", "python"}}).ok());
  EXPECT_TRUE(edit_check("mode-python").is_checked());
  // Pinned and hidden travel as the texts "true" and "false". A JSON boolean is rejected, as
  // ArgumentErrors shows.
  ASSERT_TRUE(call("signin", "set_window_pinned", {{"pinned", "true"}}).ok());
  EXPECT_TRUE(edit_check("pinned").is_checked());
  ASSERT_TRUE(call("main", "set_window_hidden", {{"hidden", "false"}}).ok());
  EXPECT_TRUE(edit_check("hidden").is_enabled());
  // An empty theme disables the whole theme submenu.
  ASSERT_TRUE(call("editor-2", "set_window_theme", {{"theme", ""}}).ok());
  EXPECT_FALSE(t->app->menu()->get(shell::RESERVED_EDIT)->get_submenu("menu-theme")->is_enabled());
}

TEST_F(Dispatching, ADestroyedWindowsHandleAnswersWithoutError) {
  // A copy of the handle, which stays usable as an object after its window is destroyed. Setters
  // on it then report success, while reading the title and emitting an event fail.
  auto window = *t->app->window("editor-1");
  ASSERT_TRUE(window.destroy().ok());
  t->controls->run_until_idle();
  EXPECT_TRUE(window.set_title("late").ok());
  EXPECT_TRUE(window.set_document_edited(true).ok());
  EXPECT_FALSE(window.title().ok());
  EXPECT_FALSE(window.emit("save", nullptr).ok());
  // set_window_title ends the process when the shell refuses a title, as the death test below
  // shows. Here the late title is accepted, so it returns.
  app::set_window_title(window, "late");  // does not stop the process
}

TEST_F(Dispatching, WorkerConfigIsAText) {
  auto answer = call("editor-1", "get_worker_config");
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_TRUE(answer.value().is_string());
  // The answer is a JSON string that itself holds JSON text, so it is parsed a second time.
  auto config = json::parse(answer.value().get<std::string>());
  EXPECT_EQ(config["path"], "index.html");
}

TEST(DispatchingDeath, TitleRefusedAfterTheLoopEndedStopsTheProcess) {
  // This style runs the test again in a fresh process instead of continuing from a fork, which
  // matters when the parent may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TestApp t;
        t.open("editor-1");
        auto window = *t.app->window("editor-1");
        t.controls->quit_loop(0);
        app::set_window_title(window, "x");
      },
      ::testing::ExitedWithCode(101), "Unable to set title");
}

}  // namespace
