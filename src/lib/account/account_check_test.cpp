/*
 * Runs the account check against a local recording server and looks at what it may touch: the
 * request, both output streams, the store, the stored key, the menu and the windows. Cases that
 * run the check build a fresh AccountApp and let its loop settle before they look. The signed-in
 * flag and its change count are process-wide and outlive each AccountApp.
 */
#include "lib/account/account_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/testing/account_app.h"

namespace {

using app::testing::AccountApp;
using app::testing::RecordingServer;
using json = nlohmann::json;

// 2025-01-27T09:30:05.120 UTC
const auto kCheckTime = std::chrono::system_clock::from_time_t(1737970205) + std::chrono::milliseconds(120);

// Started without the launch step: signed in with the key "K", only "main" open.
void start_signed_in(AccountApp& t) {
  ASSERT_TRUE(t.credentials->set("api-key", "K").ok());
  // A fixed clock makes the written "last-authenticated" text predictable down to the
  // milliseconds.
  t.environment.services.now = [] { return kCheckTime; };
  // The seeded "old" lets a test tell a value left alone from one that was replaced or deleted.
  t.start_quietly(R"({"device-id":"d-1","last-authenticated-as":"old"})");
}

// Passes no epoch, so the default argument reads the count at the call and the answer is taken as
// current. The check runs on the calling thread; the loop then runs for whatever was queued.
void check(AccountApp& t, const std::string& key, std::optional<std::string> device_id) {
  app::check_account(*t.app, "1.6.0", key, device_id, t.store());
  t.controls->run_until_idle();
}

TEST(AccountCheck, SendsExactlyThisRequest) {
  for (bool with_id : {true, false}) {
    AccountApp t;
    start_signed_in(t);
    check(t, "K", with_id ? std::optional<std::string>("d-1") : std::nullopt);
    ASSERT_EQ(t.accounts.requests().size(), 1u);
    std::string host = t.accounts.origin().substr(std::string("http://").size());
    // The whole text is compared, so a changed order or an additional header fails too. Without a
    // device id the header is still sent, with an empty value.
    EXPECT_EQ(t.accounts.requests()[0], "GET /app/user HTTP/1.1\r\n"
                                        "Host: " + host + "\r\n"
                                        "Accept: application/json\r\n"
                                        "Authorization: apikey K\r\n"
                                        "User-Agent: Quorvalent Desktop 1.6.0\r\n"
                                        "X-Quorvalent-Api-Version: 2025-01-27\r\n" +
                                            std::string(with_id ? "X-Quorvalent-Device: d-1\r\n" : "X-Quorvalent-Device:\r\n") +
                                            "\r\n");
  }
}

TEST(AccountCheck, WhatEachAnswerDoes) {
  enum class As { written, deleted, unchanged };
  struct Row {
    int status;
    const char* body;
    bool authenticated;  // "last-authenticated" written
    As as;
    bool complains;
  };
  // A status from 200 to 299 writes the time before the body is parsed, so an empty or broken body
  // still counts as authenticated, but it leaves the old user in place and complains. A body that
  // parses without a text "id", such as the number 5 or a list, deletes the user.
  const Row rows[] = {
      {200, R"({"id":"u1"})", true, As::written, false}, {200, "{}", true, As::deleted, false},
      {200, R"({"id":5})", true, As::deleted, false},    {200, "[]", true, As::deleted, false},
      {201, R"({"id":"u1"})", true, As::written, false}, {200, "", true, As::unchanged, true},
      {200, "not json", true, As::unchanged, true},      {403, R"({"id":"u1"})", false, As::unchanged, false},
      {429, "", false, As::unchanged, false},            {503, "down", false, As::unchanged, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
    AccountApp t;
    start_signed_in(t);
    t.accounts.answer(RecordingServer::Answer::status, row.status, row.body);
    check(t, "K", "d-1");
    EXPECT_EQ(t.output.out(), (std::vector<std::string>{"authentication: " + std::to_string(row.status)}));
    auto store = t.store();
    if (row.authenticated) EXPECT_EQ(store->get_string("last-authenticated"), "2025-01-27T09:30:05.120+00:00");
    else EXPECT_FALSE(store->has("last-authenticated"));
    switch (row.as) {
      case As::written: EXPECT_EQ(store->get_string("last-authenticated-as"), "u1"); break;
      case As::deleted: EXPECT_FALSE(store->has("last-authenticated-as")); break;
      case As::unchanged: EXPECT_EQ(store->get_string("last-authenticated-as"), "old"); break;
    }
    ASSERT_EQ(t.output.err().size(), row.complains ? 1u : 0u);
    if (row.complains) {
      EXPECT_THAT(t.output.err()[0], ::testing::StartsWith("unable to authenticate: "));
    }
    // Only a 401 rejects the key.
    EXPECT_TRUE(app::IS_SIGNED_IN.load());
    EXPECT_EQ(t.credentials->get("api-key"), "K");
    EXPECT_FALSE(t.has_window("signin"));
  }
}

TEST(AccountCheck, ARejectedKeySignsOutAndKeepsTheWindowsOpen) {
  for (bool signin_open : {false, true}) {
    AccountApp t;
    start_signed_in(t);
    auto editor = app::new_editor_label();
    ASSERT_TRUE(app::editor_new(*t.app, editor).ok());
    if (signin_open) {
      ASSERT_TRUE(app::signin_new(*t.app).ok());
    }
    // Present beforehand, so that its absence afterwards shows the sign-out removed it.
    t.store()->set("last-authenticated", "2025-01-01T00:00:00+00:00");
    t.accounts.answer(RecordingServer::Answer::status, 401, R"({"error":"bad key"})");
    // From a task, as post_signin starts it: the sign-out's window and menu changes go
    // through this loop.
    app::start_account_check(*t.app, "1.6.0", "K", "d-1", t.store());
    t.settle();
    EXPECT_EQ(t.output.out(), (std::vector<std::string>{"authentication: 401"}));
    EXPECT_FALSE(t.credentials->get("api-key"));
    EXPECT_FALSE(t.store()->has("last-authenticated"));
    EXPECT_FALSE(t.store()->has("last-authenticated-as"));
    EXPECT_EQ(t.menu_state(), std::make_tuple(false, false, std::string("Sign In")));
    EXPECT_TRUE(t.has_window(editor));
    EXPECT_TRUE(t.has_window("main"));
    EXPECT_EQ(t.app->windows().size(), 3u);  // one sign-in window, even if one was open
  }
}

TEST(AccountCheck, AnAnswerAboutAKeyNoLongerInUseChangesNothing) {
  // The user signed out and in again while the check of the older sign-in was out: its
  // answer, whatever it says, is about that sign-in and must not touch the newer one.
  for (int status : {200, 401}) {
    AccountApp t;
    start_signed_in(t);
    t.store()->set("last-authenticated", "2025-01-01T00:00:00+00:00");
    t.accounts.answer(RecordingServer::Answer::status, status, status == 200 ? app::testing::kUserBody : R"({"error":"bad key"})");
    // Taken before the two changes below, each of which adds one to the count. The flag ends up
    // true and the key is still "K", so neither reveals the stale answer; the count, now two
    // higher, does.
    const auto started = app::account_epoch();
    app::set_signed_in(*t.app, false);
    app::set_signed_in(*t.app, true);
    app::check_account(*t.app, "1.6.0", "K", "d-1", t.store(), started);
    t.controls->run_until_idle();
    // The status is printed when the head arrives, before the counts are compared, so this line
    // appears even for a dropped answer.
    EXPECT_EQ(t.output.out(), (std::vector<std::string>{"authentication: " + std::to_string(status)}));
    EXPECT_EQ(t.store()->get_string("last-authenticated"), "2025-01-01T00:00:00+00:00") << status;
    EXPECT_EQ(t.store()->get_string("last-authenticated-as"), "old") << status;
    EXPECT_EQ(t.credentials->get("api-key"), "K") << status;
    EXPECT_TRUE(app::IS_SIGNED_IN.load());
    EXPECT_FALSE(t.has_window("signin"));
  }
}

TEST(AccountCheck, NoAnswerLeavesTheUserSignedIn) {
  std::string closed_origin;
  {
    // Lives only to the end of this block; its origin is kept to aim a request at a server that is
    // gone.
    RecordingServer gone;
    closed_origin = gone.origin();
  }
  // One pass has the server hang up, the other uses the origin of the destroyed server. Neither
  // yields a response head, so the check reports the failure and returns before it touches the
  // store.
  for (bool hang_up : {true, false}) {
    AccountApp t;
    if (hang_up) t.accounts.answer(RecordingServer::Answer::hang_up);
    else t.environment.services.account_origin = closed_origin;
    start_signed_in(t);
    check(t, "K", "d-1");
    EXPECT_TRUE(t.output.out().empty());
    ASSERT_EQ(t.output.err().size(), 1u);
    EXPECT_THAT(t.output.err()[0], ::testing::StartsWith("unable to authenticate: "));
    EXPECT_TRUE(app::IS_SIGNED_IN.load());
    EXPECT_EQ(t.credentials->get("api-key"), "K");
    EXPECT_EQ(t.store()->get_string("last-authenticated-as"), "old");
  }
}

TEST(AccountCheck, AHeaderThatCannotBeSentMakesNoRequest) {
  // A line break in the key, a NUL in the key, then a line break in the device id beside a good
  // key. The NUL row gives its length, 8 + 1 + 4 = 13, because a string built from the bare
  // literal would end at the NUL.
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"K-secret\r\nX-Injected: 1", "d-1"},
      {std::string("K-secret\0tail", 13), "d-1"},
      {"K-secret", "d-1\nX-Injected: 1"},
  };
  for (const auto& [key, device_id] : rows) {
    AccountApp t;
    start_signed_in(t);
    check(t, key, device_id);
    EXPECT_TRUE(t.accounts.requests().empty());
    EXPECT_TRUE(t.output.out().empty());
    ASSERT_EQ(t.output.err().size(), 1u);
    EXPECT_THAT(t.output.err()[0], ::testing::StartsWith("unable to authenticate: "));
    EXPECT_EQ(t.all_output().find("K-secret"), std::string::npos);
    EXPECT_TRUE(app::IS_SIGNED_IN.load());
  }
}

TEST(AccountCheck, TheKeyGoesOnlyToAnHttpsOriginOrToLoopbackInALocalBuild) {
  // Expected values for plain http to loopback follow the build type, so the table holds in
  // release builds as well. The host is compared whole, so a name that merely begins like the
  // loopback address is refused, and ftp is refused even to loopback.
  const std::pair<const char*, bool> rows[] = {
      {"https://account.example", true},  {"https://127.0.0.1:9", true},
      {"http://127.0.0.1:17341", !settings::releaseBuild}, {"http://localhost:1", !settings::releaseBuild},
      {"http://[::1]:1", !settings::releaseBuild},        {"http://account.example", false},
      {"http://127.0.0.1.example", false},                {"ftp://127.0.0.1", false},
      {"not an origin", false},                           {"", false},
  };
  for (const auto& [origin, allowed] : rows) {
    EXPECT_EQ(app::may_send_account_key_to(origin), allowed) << origin;
  }

  // The same rule seen through the whole check: it stops with this one message, which names the
  // origin but not the key.
  AccountApp t;
  t.environment.services.account_origin = "http://account.example";
  start_signed_in(t);
  check(t, "K-secret", "d-1");
  EXPECT_EQ(t.output.err(), (std::vector<std::string>{"unable to authenticate: the account service http://account.example is "
                                                      "not an https address; the account key is not sent to it"}));
}

}  // namespace
