/*
 * Drives the launch step and the other run events through a test application, and checks what they
 * leave behind: the store file, the credential store, the open windows, the menu, the printed
 * lines and the reported events. Some tests let the application run its own launch; others pass
 * start() a handler that does nothing with the events, so that they can hand them over in an order
 * of their own. File URL conversion is tested directly, and the failure that ends the process runs
 * in a death test.
 */
#include "lib/launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "lib/source_file_map.h"
#include "lib/testing/account_app.h"

namespace {

using app::testing::AccountApp;
using app::testing::eventually;
using json = nlohmann::json;
namespace fs = std::filesystem;

// A version 4 UUID has "4" as the first digit of its third group and 8, 9, a or b as the first
// digit of its fourth.
const std::regex kUuidV4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

TEST(Launch, DeviceIdAndWhereTheKeyIsStored) {
  enum class Key { credential_store, store_file_only, nowhere };
  struct Row {
    const char* store;  // the file before the launch; nullptr: none
    const char* kept;   // the device id that must survive; nullptr: a new UUID
  };
  // Any string is kept, even the empty one, while a missing value or the number 42 is replaced.
  // Each row runs with all three key places, which makes twelve launches.
  const Row rows[] = {{nullptr, nullptr}, {R"({"device-id":""})", ""}, {R"({"device-id":42})", nullptr},
                      {R"({"device-id":"abc"})", "abc"}};
  for (const auto& row : rows) {
    for (Key where : {Key::credential_store, Key::store_file_only, Key::nowhere}) {
      SCOPED_TRACE(std::string(row.store ? row.store : "no file") + " key " + std::to_string(static_cast<int>(where)));
      AccountApp t;
      json before = row.store ? json::parse(row.store) : json::object();
      if (where == Key::store_file_only) before["api-key"] = "K-launch";
      // A key that lives only in the store file needs a file even in the row without one; that
      // file then holds "api-key" but no "device-id".
      if (row.store || where == Key::store_file_only) t.write_store(before.dump());
      if (where == Key::credential_store) {
        ASSERT_TRUE(t.credentials->set("api-key", "K-launch").ok());
      }
      t.start();

      // The store writes the new id by itself, without an explicit save.
      ASSERT_TRUE(eventually([&] { return t.store_file().value("device-id", json()).is_string(); }, std::chrono::seconds(5)));
      std::string device_id = t.store_file()["device-id"];
      if (row.kept) EXPECT_EQ(device_id, row.kept);
      else EXPECT_TRUE(std::regex_match(device_id, kUuidV4)) << device_id;

      const bool signed_in = where != Key::nowhere;
      EXPECT_EQ(app::IS_SIGNED_IN.load(), signed_in);
      EXPECT_EQ(t.menu_state(), std::make_tuple(signed_in, signed_in, std::string(signed_in ? "Sign Out" : "Sign In")));
      EXPECT_EQ(t.has_window("signin"), !signed_in);
      if (signed_in) {
        // A first run: the welcome document, in an editor window of its own.
        ASSERT_EQ(t.editors().size(), 1u);
        EXPECT_EQ(app::get_source_file(t.editors()[0]), t.dir.path() / "resources/docs/welcome.html");
        // This holds for both signed-in cases: a key found only in the store file has moved to the
        // credential store by now, and the check below shows that it is gone from the file.
        EXPECT_EQ(t.credentials->get("api-key"), "K-launch");
      } else {
        EXPECT_TRUE(t.editors().empty());
      }
      EXPECT_FALSE(t.store_file().contains("api-key"));

      auto events = t.beacon_events(1);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0]["type"], "desktop:launch");
      EXPECT_EQ(events[0]["device_id"], device_id);
      // The launch report is sent without a window label, unlike the report of an opened file.
      EXPECT_EQ(events[0]["data"]["window_id"], nullptr);
    }
  }
}

TEST(Launch, ReportsTheLaunchAfterWhatPostSigninOpened) {
  AccountApp t;
  // The rows above have no "last-release-notes" and open the welcome document; with it present,
  // the launch opens a new notebook instead.
  t.write_store(R"({"device-id":"d-1","last-release-notes":"1.6.0"})");
  ASSERT_TRUE(t.credentials->set("api-key", "K").ok());
  t.start();
  // Only the hidden "main" was open, so the launch opens a new notebook, then reports.
  ASSERT_EQ(t.editors().size(), 1u);
  // The order is fixed because the key callback calls post_signin before it reports the launch.
  EXPECT_EQ(t.beacon_types(2), (std::vector<std::string>{"desktop:file:new", "desktop:launch"}));
  // The account check was started with the stored key and device id.
  ASSERT_TRUE(t.accounts.wait_for(1));
  // The line breaks on both sides make the match cover the whole header line, so a longer id
  // beginning with "d-1" would not pass.
  EXPECT_THAT(t.accounts.requests()[0], ::testing::HasSubstr("\r\nX-Quorvalent-Device: d-1\r\n"));
}

TEST(FileUrls, ConvertByTheFileUrlRules) {
  struct Row {
    const char* url;
    std::optional<std::string> path;
  };
  // The host is compared without regard to case. "mailto:x" fails because its path does not begin
  // with a slash, and "file:" because its path is empty. A query and a fragment are split off
  // before the path is decoded, so they never reach the file name.
  const Row rows[] = {
      {"file:///tmp/a%20b.html", "/tmp/a b.html"},
      {"file://localhost/x.html", "/x.html"},
      {"file://LOCALHOST/x.html", "/x.html"},
      {"file://other/x", std::nullopt},
      {"mailto:x", std::nullopt},
      {"https://localhost/a.html", "/a.html"},       // the scheme plays no part
      {"file:///tmp/a%2Fb", "/tmp/a/b"},            // each segment decoded, then joined
      {"file:///tmp/caf%E9.html", "/tmp/caf\xE9.html"},  // bytes as they decode
      {"file:///tmp/100%25%zz", "/tmp/100%%zz"},     // a "%" without two hex digits stays
      {"file:///tmp/x.html?q=1#f", "/tmp/x.html"},
      {"file:///tmp/a%00b.html", std::nullopt},       // would open "/tmp/a"
      {"file:", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    auto path = app::file_url_to_path(row.url);
    if (row.path) {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(path->native(), *row.path);
    } else {
      // The message is evaluated only when the expectation fails, which is when the path holds a
      // value to print.
      EXPECT_FALSE(path.has_value()) << path->native();
    }
  }
}

TEST(FilesOpened, OneWindowPerFileInOrderEvenSignedOutAndBeforeReady) {
  AccountApp t;
  t.write_store(R"({"device-id":"d-1"})");
  bool ready_seen = false;
  // The flag is overwritten by each event, so the assertion below also requires Ready to be the
  // last one delivered by start().
  t.start([&](shell::App&, shell::RunEvent& event) { ready_seen = event.kind == shell::RunEvent::Kind::Ready; });
  ASSERT_TRUE(ready_seen);  // ignored here: no launch step has run
  app::set_signed_in(*t.app, false);

  shell::RunEvent opened(shell::RunEvent::Kind::FilesOpened);
  // Four URLs give three windows: the one with another host names no local file and is skipped,
  // while the repeated file gets a second window here.
  opened.urls = {"file:///tmp/a%20b.html", "file://other/x", "file:///tmp/caf%E9.html", "file:///tmp/a%20b.html"};
  app::handle_run_event(*t.app, opened);

  auto editors = t.editors();
  ASSERT_EQ(editors.size(), 3u);
  std::vector<std::string> lines;
  std::map<std::string, fs::path> files;
  for (auto& line : t.output.out()) {
    if (line.rfind("opened ", 0) != 0) continue;
    lines.push_back(line);
    // "opened " is 7 characters long, so the label runs from index 7 up to the first ": ". In
    // "opened editor-1: /tmp/x" that separator is at 15, and 15 - 7 = 8 characters give
    // "editor-1".
    auto label = line.substr(7, line.find(": ") - 7);
    files[label] = *app::get_source_file(label);
  }
  ASSERT_EQ(lines.size(), 3u);
  // The printed path is text; the window's file keeps the name's own bytes.
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("opened editor-[0-9a-f-]{36}: /tmp/a b\\.html"));
  EXPECT_THAT(lines[1], ::testing::EndsWith(": /tmp/caf\uFFFD.html"));
  EXPECT_THAT(lines[2], ::testing::EndsWith(": /tmp/a b.html"));
  EXPECT_EQ(files.size(), 3u);  // three distinct labels, the same file twice
  // The map above is sorted by label and the labels are random, so the opening order has to be
  // taken from the printed lines.
  std::vector<std::string> opened_labels;
  for (auto& line : lines) opened_labels.push_back(line.substr(7, line.find(": ") - 7));
  EXPECT_EQ(files[opened_labels[1]].native(), "/tmp/caf\xE9.html");
  EXPECT_EQ(files[opened_labels[2]].native(), "/tmp/a b.html");

  auto events = t.beacon_events(3);
  ASSERT_EQ(events.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i]["type"], "desktop:file:open");
    // Each report names its own window, in the order the files were opened.
    EXPECT_EQ(events[i]["data"]["window_id"], opened_labels[i]);
  }
}

TEST(FilesOpened, AMissingFileIsReportedOnStandardErrorAndStillOpensAWindow) {
  AccountApp t;
  // The empty handler keeps the launch step from running, so the two editors counted below can
  // come only from the event handed over here.
  t.start([](shell::App&, shell::RunEvent&) {});
  const auto present = t.dir.path() / "here.html";
  std::ofstream(present) << "<html></html>";
  const auto missing = t.dir.path() / "gone.html";
  shell::RunEvent opened(shell::RunEvent::Kind::FilesOpened);
  // The path is absolute, so the URL gets three slashes and an empty host, which is accepted as
  // local.
  opened.urls = {"file://" + present.string(), "file://" + missing.string()};
  app::handle_run_event(*t.app, opened);

  EXPECT_EQ(t.editors().size(), 2u);
  std::vector<std::string> reported;
  // The colon matters: "opened:" begins the complaint about a missing file, while "opened " begins
  // the normal line on standard output.
  for (auto& line : t.output.err())
    if (line.rfind("opened:", 0) == 0) reported.push_back(line);
  EXPECT_EQ(reported, std::vector<std::string>{"opened: file not found: " + missing.string()});
}

// The files of a first launch open before its launch step: their report already carries
// the device id, and the launch step keeps it.
TEST(FilesOpened, BeforeTheFirstLaunchStepTheyAreReportedWithTheDeviceId) {
  AccountApp t;
  t.start([](shell::App&, shell::RunEvent&) {});  // the test hands the events over itself
  shell::RunEvent opened(shell::RunEvent::Kind::FilesOpened);
  opened.urls = {"file:///tmp/first.html"};
  app::handle_run_event(*t.app, opened);
  shell::RunEvent ready(shell::RunEvent::Kind::Ready);
  // Opening the file has already put a device id in the store, so the launch step finds a string
  // there and must not replace it. A second id would make the two reports disagree.
  app::handle_run_event(*t.app, ready);
  t.settle();  // the launch goes on once the key has been read

  ASSERT_TRUE(eventually([&] { return t.store_file().value("device-id", json()).is_string(); }, std::chrono::seconds(5)));
  const std::string device_id = t.store_file()["device-id"];
  EXPECT_TRUE(std::regex_match(device_id, kUuidV4)) << device_id;
  auto events = t.beacon_events(2);
  ASSERT_EQ(events.size(), 2u);
  // A set is used because the order of the two reports is not part of what is checked.
  std::set<std::string> types;
  for (auto& event : events) {
    types.insert(event["type"]);
    EXPECT_EQ(event["device_id"], device_id) << event.dump();
  }
  EXPECT_EQ(types, (std::set<std::string>{"desktop:file:open", "desktop:launch"}));
}

TEST(RunEvents, ExitRequestsAreRefusedAndTheMenuStillWorks) {
  AccountApp t;
  ASSERT_TRUE(t.credentials->set("api-key", "K").ok());
  t.start();
  shell::RunEvent asked(shell::RunEvent::Kind::ExitRequested);
  // The requested exit code plays no part: the handler refuses every exit request alike.
  asked.code = 3;
  app::handle_run_event(*t.app, asked);
  EXPECT_TRUE(asked.exit_prevented());

  // The last window going raises the shell's own exit request.
  for (auto& window : t.app->windows()) {
    ASSERT_TRUE(window.destroy().ok());
  }
  t.controls->run_until_idle();
  EXPECT_TRUE(t.app->windows().empty());
  // An empty status means the loop has not ended, even though no window is left.
  EXPECT_FALSE(t.controls->exit_status());

  t.controls->click("new");
  t.controls->run_until_idle();
  EXPECT_EQ(t.editors().size(), 1u);
}

TEST(RunEvents, ASecondLaunchAlwaysLeavesAWayIn) {
  AccountApp t;
  t.start();  // no key: signed out, the sign-in window open
  ASSERT_TRUE(t.has_window("signin"));
  ASSERT_TRUE(t.app->window("signin")->destroy().ok());

  shell::RunEvent reopen(shell::RunEvent::Kind::Reopen);
  app::handle_run_event(*t.app, reopen);
  // The second event must not add anything: the sign-in window is still there, focused, and no
  // editor has been opened.
  app::handle_run_event(*t.app, reopen);
  t.controls->run_until_idle();
  EXPECT_TRUE(t.has_window("signin"));
  EXPECT_TRUE(t.editors().empty());
  EXPECT_TRUE(t.app->window("signin")->is_focused());

  // Reopen chooses by this state: signed out it shows the sign-in window, signed in it opens a new
  // notebook.
  app::set_signed_in(*t.app, true);
  app::handle_run_event(*t.app, reopen);
  t.controls->run_until_idle();
  EXPECT_EQ(t.editors().size(), 1u);

  // Everything else is ignored.
  shell::RunEvent other(shell::RunEvent::Kind::Other);
  app::handle_run_event(*t.app, other);
  // The three are the hidden "main" window, the sign-in window and the one editor, so the ignored
  // event added none.
  EXPECT_EQ(t.app->windows().size(), 3u);
}

TEST(LaunchDeath, AStoreThatCannotBeOpenedStopsTheProcess) {
  // This style runs the child as a fresh start of the test program instead of continuing from a
  // bare fork, which matters once threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With a plain file where the data folder belongs, the store cannot be opened and the launch
  // step ends the process. The output sink is cleared before the start because the expected text
  // is matched against the child's real standard error.
  EXPECT_EXIT(
      {
        AccountApp t;
        fs::remove_all(t.data_dir());
        std::ofstream(t.data_dir()) << "a file where the data folder belongs";
        shell::set_output_sink({});
        t.start();
      },
      ::testing::ExitedWithCode(101), "Unable to get store: ");
}

}  // namespace
