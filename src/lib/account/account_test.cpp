/*
 * Runs the account code in a headless app and checks which window follows a sign-in, where the key
 * ends up, and what signing in or out does to the flag, the menu, the windows and the output.
 * Tests build their own AccountApp, fill its store and credentials, and then drive it by direct
 * calls, page commands or menu clicks. Much of the work hops between tasks and the main loop, so
 * results are read only after run_until_idle, settle, eventually or pump_until has let it finish.
 * GatedCredentialStore stands in for a keyring that makes its callers wait.
 */
#include "lib/account/account.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "lib/source_file_map.h"
#include "lib/testing/account_app.h"

namespace {

using app::testing::AccountApp;
using app::testing::eventually;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so a search for a key sees exactly what was
// written. A file that cannot be opened reads as empty text.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PostSignin, WhichWindowOpensFirst) {
  enum class Opens { welcome, release_notes, new_notebook, nothing };
  struct Row {
    // Absent leaves the member out of the store; 5 is a member that is not text, and it has to
    // count as never shown.
    std::optional<json> shown_for;  // "last-release-notes" before
    bool from_signin;
    bool visible_editor;
    Opens opens;
  };
  // Sign-in and visible editor matter only when the recorded version is already 1.6.0: a launch
  // with an editor showing opens nothing, while a sign-in opens a notebook even so. Any other
  // version text, older (1.0.0) or newer (9.0.0), brings the release notes.
  const Row rows[] = {
      {std::nullopt, false, false, Opens::welcome},      {std::nullopt, true, true, Opens::welcome},
      {json(5), false, true, Opens::welcome},            {json(5), true, false, Opens::welcome},
      {json("1.6.0"), true, true, Opens::new_notebook},  {json("1.6.0"), false, false, Opens::new_notebook},
      {json("1.6.0"), false, true, Opens::nothing},      {json("9.0.0"), false, false, Opens::release_notes},
      {json("1.0.0"), true, true, Opens::release_notes},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE((row.shown_for ? row.shown_for->dump() : "absent") + (row.from_signin ? " from sign-in" : " at launch") +
                 (row.visible_editor ? " with a visible editor" : " with only main"));
    AccountApp t;
    json store = {{"device-id", "d-1"}};
    if (row.shown_for) store["last-release-notes"] = *row.shown_for;
    t.start_quietly(store.dump());
    // Labels that exist before the call, so that the editor opened here is not mistaken for one
    // opened by post_signin.
    std::set<std::string> before;
    if (row.visible_editor) before.insert(t.open_editor());

    app::post_signin(*t.app, "K", row.from_signin);
    t.controls->run_until_idle();

    std::vector<std::string> opened;
    for (auto& label : t.editors())
      if (!before.count(label)) opened.push_back(label);
    auto docs = t.dir.path() / "resources/docs";
    switch (row.opens) {
      case Opens::welcome:
      case Opens::release_notes:
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(app::get_source_file(opened[0]),
                  docs / (row.opens == Opens::welcome ? "welcome.html" : "release-notes.html"));
        break;
      // A new notebook has no file behind it, so the printed line naming its label is what tells
      // it from the two document windows.
      case Opens::new_notebook:
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_FALSE(app::get_source_file(opened[0]));
        EXPECT_TRUE(t.printed("file_new " + opened[0]));
        break;
      case Opens::nothing:
        EXPECT_TRUE(opened.empty());
        break;
    }
    // Whatever was recorded before, 5 and 9.0.0 included, the current version stands there
    // afterwards, so the next launch opens neither document again.
    EXPECT_EQ(t.store()->get("last-release-notes"), json("1.6.0"));
    ASSERT_TRUE(t.accounts.wait_for(1));  // the account check, started without waiting
  }
}

TEST(PostSignin, StartsTheAccountCheckWithTheDeviceIdOrNone) {
  for (bool with_id : {true, false}) {
    AccountApp t;
    t.start_quietly(with_id ? R"({"device-id":"d-1","last-release-notes":"1.6.0"})" : R"({"last-release-notes":"1.6.0"})");
    app::post_signin(*t.app, "K", true);
    ASSERT_TRUE(t.accounts.wait_for(1));
    // The line breaks on both sides pin the whole header line. Without a device id the header is
    // still sent, with an empty value.
    EXPECT_THAT(t.accounts.requests()[0], ::testing::HasSubstr(with_id ? "\r\nX-Quorvalent-Device: d-1\r\n"
                                                                       : "\r\nX-Quorvalent-Device:\r\n"));
    EXPECT_THAT(t.accounts.requests()[0], ::testing::HasSubstr("\r\nAuthorization: apikey K\r\n"));
  }
}

TEST(SignIn, RoundTripThroughTheCommandAndSignOut) {
  AccountApp t;
  t.write_store(R"({"device-id":"d-1","last-release-notes":"1.6.0"})");
  t.start();  // no key: signed out, the sign-in window open
  ASSERT_TRUE(t.has_window("signin"));
  auto visible = t.open_editor();
  t.store()->set("api-key", "older");  // an older version's copy in the plain file
  // Refusing the close keeps the window alive, so its events can be read below and the later
  // sign-out finds a sign-in window already there.
  t.controls->set_close_policy("signin", shell::headless::ClosePolicy::refuse);

  auto answer = t.controls->call("signin", "signin", {{"key", "K-new"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, nullptr);
  t.settle();  // the account check it started has written its marks
  EXPECT_EQ(t.credentials->get("api-key"), "K-new");
  // The file is written some time after the store changes, hence the wait. Asking for device-id as
  // well rules out an empty file as the reason why the key is missing.
  ASSERT_TRUE(eventually([&] { return !t.store_file().contains("api-key") && t.store_file().contains("device-id"); }));
  EXPECT_TRUE(app::IS_SIGNED_IN.load());
  EXPECT_EQ(t.menu_state(), std::make_tuple(true, true, std::string("Sign Out")));
  // A close request, which this page refused, not a destroy.
  auto signin_events = t.controls->events_for("signin");
  ASSERT_FALSE(signin_events.empty());
  EXPECT_EQ(signin_events.back().name, shell::App::kCloseRequestedEvent);
  // Same version, after a sign-in: a new notebook although a window is visible.
  EXPECT_EQ(t.editors().size(), 2u);
  EXPECT_TRUE(t.has_window(visible));

  // Plants the marks of a check, and the provider key in both of its places, so that the sign-out
  // has something to remove from each.
  t.store()->set("last-authenticated", "2025-01-27T09:30:05+00:00");
  t.store()->set("last-authenticated-as", "u1");
  ASSERT_TRUE(t.credentials->set("anthropic-api-key", "P").ok());
  t.store()->set("anthropic-api-key", "P-old");
  app::signout(*t.app);
  t.controls->run_until_idle();
  EXPECT_FALSE(t.credentials->get("api-key"));
  EXPECT_FALSE(t.credentials->get("anthropic-api-key"));
  for (const char* gone : {"last-authenticated", "last-authenticated-as", "anthropic-api-key", "api-key"})
    EXPECT_FALSE(t.store()->has(gone)) << gone;
  // These two outlive the account: with the version still recorded, the next sign-in opens a
  // notebook and not the welcome page.
  EXPECT_EQ(t.store()->get_string("device-id"), "d-1");
  EXPECT_EQ(t.store()->get_string("last-release-notes"), "1.6.0");
  EXPECT_FALSE(app::IS_SIGNED_IN.load());
  EXPECT_EQ(t.menu_state(), std::make_tuple(false, false, std::string("Sign In")));
  // The comparison adds 1 for each match. The window that refused to close must be reused and
  // focused, not joined by a second one.
  int signin_windows = 0;
  for (auto& window : t.app->windows()) signin_windows += window.label() == "signin";
  EXPECT_EQ(signin_windows, 1);
  EXPECT_TRUE(t.app->window("signin")->is_focused());
  EXPECT_TRUE(t.has_window(visible));  // signout itself closes nothing
}

TEST(SignIn, AKeyThatCannotBeStoredChangesNothing) {
  AccountApp t;
  t.write_store(R"({"device-id":"d-1","last-release-notes":"1.6.0"})");
  t.start();  // no key: signed out, the sign-in window open
  ASSERT_TRUE(t.has_window("signin"));
  t.controls->set_close_policy("signin", shell::headless::ClosePolicy::refuse);
  // Set only after the launch, so the write that fails is the one made by the sign-in command.
  t.flaky->fail_set = true;

  auto answer = t.controls->call("signin", "signin", {{"key", "K-unstorable"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Unable to store the account key: the keyring is locked");
  t.controls->run_until_idle();
  EXPECT_FALSE(app::IS_SIGNED_IN.load());
  EXPECT_EQ(t.menu_state(), std::make_tuple(false, false, std::string("Sign In")));
  EXPECT_TRUE(t.controls->events_for("signin").empty());  // not asked to close
  EXPECT_TRUE(t.editors().empty());
  EXPECT_EQ(t.output.err(), (std::vector<std::string>{"Unable to store the account key: the keyring is locked"}));
  // Forces out whatever the store still holds in memory; otherwise a key put there by mistake
  // could be missed in the file.
  ASSERT_TRUE(t.store()->save().ok());
  EXPECT_EQ(file_text(t.store_path()).find("K-unstorable"), std::string::npos);  // no plain-file fallback
  // The launch had no key to check and the sign-in stopped at the failed write, so the server was
  // never asked.
  EXPECT_EQ(t.accounts.requests().size(), 0u);
}

TEST(SignOut, AKeyringThatRefusesStillSignsOutAndSaysSo) {
  AccountApp t;
  t.start_quietly();
  ASSERT_TRUE(t.credentials->set("api-key", "K-kept").ok());
  t.store()->set("last-authenticated-as", "u1");
  // Comes after the key is stored, so there is a real key that the sign-out fails to delete.
  t.flaky->fail_remove = true;
  app::signout(*t.app);
  t.controls->run_until_idle();
  EXPECT_FALSE(app::IS_SIGNED_IN.load());
  EXPECT_EQ(t.menu_state(), std::make_tuple(false, false, std::string("Sign In")));
  EXPECT_TRUE(t.has_window("signin"));
  EXPECT_FALSE(t.store()->has("last-authenticated-as"));
  auto dialogs = t.controls->dialog_requests();
  // Two deletions fail, yet the user sees a single dialog, about the account key; the provider
  // key's failure goes to standard error only.
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, "message");
  EXPECT_EQ(dialogs[0].text, "Could not remove the stored account key");
  // Both deletions were tried, each said why it failed; the key itself is named nowhere.
  EXPECT_EQ(t.output.err(), (std::vector<std::string>{"Unable to remove the account key: the keyring is locked",
                                                      "Unable to remove the provider key: the keyring is locked"}));
  EXPECT_EQ(t.all_output().find("K-kept"), std::string::npos);
}

// A keyring that holds every call until the test lets it go, as one waiting for the user
// to unlock it does. It gives up by itself after a while, so a program that waits on it on
// the main thread shows as a failure, not as a test that never ends.
class GatedCredentialStore : public shell::CredentialStore {
 public:
  // The flag changes under the mutex, so a waiter cannot test it, miss the change and then sleep
  // through the notification. Notifying after the unlock lets woken threads take the mutex at
  // once.
  void set_open(bool open) {
    {
      std::lock_guard lock(mutex_);
      open_ = open;
    }
    changed_.notify_all();
  }
  // Above zero only while a call is stopped at a closed gate: with the gate open, wait() keeps the
  // mutex from the increment to the decrement, so no reader sees the count in between.
  int held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  std::optional<std::string> get(const std::string& name) override {
    wait();
    return memory_.get(name);
  }
  shell::Result<void> set(const std::string& name, const std::string& value) override {
    wait();
    return memory_.set(name, value);
  }
  shell::Result<void> remove(const std::string& name) override {
    wait();
    return memory_.remove(name);
  }

 private:
  void wait() {
    std::unique_lock lock(mutex_);
    ++held_;
    // Returns at once when the gate is open. The result is ignored on purpose of the time limit:
    // after five seconds the call goes on to the memory store as if the gate had opened.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return open_; });
    --held_;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Open at first, so a test can store a key or launch the app before it closes the gate.
  bool open_ = true;
  int held_ = 0;
  shell::MemoryCredentialStore memory_;
};

TEST(Keyring, AKeyringWaitingForTheUserBlocksNoWindow) {
  enum class Step { launch, signin, signout };
  for (Step step : {Step::launch, Step::signin, Step::signout}) {
    SCOPED_TRACE(static_cast<int>(step));
    auto gate = std::make_shared<GatedCredentialStore>();
    AccountApp t(gate);
    t.write_store(R"({"device-id":"d-1","last-release-notes":"1.6.0"})");
    if (step == Step::signout) {
      // Has to come before the launch, which reads this key and so starts signed in.
      ASSERT_TRUE(gate->set("api-key", "K-old").ok());
    }
    std::future<shell::Result<json>> signed_in;
    if (step == Step::launch) {
      // The launch itself reads the key, so here the gate closes before the start; the other two
      // steps need a finished launch first.
      gate->set_open(false);
      t.start(app::handle_run_event, false);
    } else {
      t.start();
      gate->set_open(false);
      // invoke hands back a future, so the test can go on while the keyring holds up the answer.
      if (step == Step::signin) signed_in = t.controls->invoke("signin", "signin", {{"key", "K-new"}});
      else {
        ASSERT_TRUE(app::IS_SIGNED_IN.load());
        t.controls->click("sign-in-out");
      }
    }
    // Makes sure a keyring call is really waiting; without this the window below might open before
    // the step got that far and prove nothing.
    ASSERT_TRUE(t.controls->pump_until([&] { return gate->held() > 0; })) << t.all_output();

    // While the keyring waits, a window opens and answers its page.
    auto editor = t.open_editor();
    auto answer = t.controls->call(editor, "set_window_title", {{"title", "Still answering"}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(t.app->window(editor)->title().value(), "Still answering");
    // The call is still held, so the window answered during the wait and not after the gate's five
    // seconds ran out.
    EXPECT_GT(gate->held(), 0);

    // Once the keyring answers, the step goes on where it was.
    gate->set_open(true);
    t.settle();
    switch (step) {
      case Step::launch:
      case Step::signout:
        EXPECT_FALSE(app::IS_SIGNED_IN.load());
        EXPECT_TRUE(t.has_window("signin"));
        EXPECT_FALSE(gate->get("api-key"));
        break;
      case Step::signin:
        // A wait of zero only asks for the state: settle must already have brought the answer, and
        // get() would block if it had not.
        ASSERT_EQ(signed_in.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_TRUE(signed_in.get().ok());
        EXPECT_TRUE(app::IS_SIGNED_IN.load());
        EXPECT_EQ(gate->get("api-key"), "K-new");
        break;
    }
    if (step == Step::launch) {
      EXPECT_THAT(t.beacon_types(1), ::testing::Contains("desktop:launch"));
    }
  }
}

TEST(ReadAccountKey, MovesAKeyLeftInTheStoreFile) {
  struct Row {
    const char* store;
    std::optional<std::string> credential;  // before
    bool write_fails;
    std::optional<std::string> key;
    // What the store holds under "api-key" afterwards; no value means the member is gone.
    std::optional<json> member_after;
  };
  // The key moves only if it is text and the write succeeds. The number 5 is no key, so nothing is
  // returned and the member stays; with a failing write "K" is returned and also stays.
  const Row rows[] = {
      {R"({"api-key":"K"})", std::nullopt, false, "K", std::nullopt},
      {R"({"api-key":""})", std::nullopt, false, "", std::nullopt},  // the empty text is a key
      {R"({"api-key":5})", std::nullopt, false, std::nullopt, json(5)},
      {R"({"api-key":"K"})", std::nullopt, true, "K", json("K")},  // kept where it was: not lost
      {R"({})", "C", false, "C", std::nullopt},
      {R"({})", std::nullopt, false, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.store) + (row.write_fails ? " failing write" : ""));
    AccountApp t;
    t.start_quietly(row.store);
    if (row.credential) {
      ASSERT_TRUE(t.credentials->set("api-key", *row.credential).ok());
    }
    t.flaky->fail_set = row.write_fails;
    EXPECT_EQ(app::read_account_key(*t.app), row.key);
    t.flaky->fail_set = false;
    EXPECT_EQ(t.store()->get("api-key"), row.member_after);
    // The file must agree with the store in memory straight away, with no wait for a later save.
    EXPECT_EQ(t.store_file().contains("api-key"), row.member_after.has_value());
    // After a refused write the credential store holds nothing although a key was returned, so the
    // two cannot be compared.
    if (!row.write_fails) {
      EXPECT_EQ(t.credentials->get("api-key"), row.key);
    }
    // A refused write gives one line on standard error; a successful move is silent.
    EXPECT_EQ(t.output.err().size(), row.write_fails ? 1u : 0u);
  }
}

TEST(SignedIn, TheMenuFollowsTheFlag) {
  AccountApp t;
  t.start_quietly();
  EXPECT_EQ(t.menu_state(), std::make_tuple(true, true, std::string("Sign Out")));
  // On the main thread the menu has changed by the time the call returns, so no pumping is needed
  // before the check.
  app::set_signed_in(*t.app, false);
  EXPECT_EQ(t.menu_state(), std::make_tuple(false, false, std::string("Sign In")));
  EXPECT_TRUE(t.app->menu()->find_anywhere("sign-in-out").has_value());  // same id in both states
  // From another thread the change waits for the main thread.
  std::atomic<bool> done{false};
  std::thread other([&] {
    app::set_signed_in(*t.app, true);
    done = true;
  });
  // This thread must keep its loop running until the other is done; joining first could leave each
  // waiting for the other.
  ASSERT_TRUE(t.controls->pump_until([&] { return done.load(); }));
  other.join();
  EXPECT_EQ(t.menu_state(), std::make_tuple(true, true, std::string("Sign Out")));
  EXPECT_TRUE(app::IS_SIGNED_IN.load());
}

TEST(Secrets, NoKeyInAnyOutputOrFile) {
  // Distinctive enough that a match in the output or a file can only be the key itself.
  const std::string key = "K-7f3a9c-distinctive";
  AccountApp t;
  // Starting with the key in the plain file puts the move into the credential store under test as
  // well.
  t.write_store(json({{"device-id", "d-1"}, {"last-release-notes", "1.6.0"}, {"api-key", key}}).dump());
  t.start();  // moves the key, checks it (200)
  ASSERT_TRUE(eventually([&] { return t.printed("authentication: 200"); }));
  t.controls->click("sign-in-out");
  // The sign-out runs on a task that the click's handler starts from the loop, and that
  // task brings the sign-in window: wait for the window, not only for the tasks running now.
  ASSERT_TRUE(t.controls->pump_until([&] { return t.has_window("signin"); })) << t.all_output();
  t.settle();
  // From here on the server rejects the key, so the second sign-in is accepted by the command and
  // then undone by its own account check.
  t.accounts.answer(app::testing::RecordingServer::Answer::status, 401, "{}");
  ASSERT_TRUE(t.controls->call("signin", "signin", {{"key", key}}).ok());
  // The 401 signs out from the check's task; its menu change waits for this loop.
  t.settle();
  ASSERT_TRUE(t.printed("authentication: 401"));
  ASSERT_FALSE(app::IS_SIGNED_IN.load());
  // Writes out pending changes, so the search below covers the store's final contents too.
  ASSERT_TRUE(t.store()->save().ok());

  EXPECT_EQ(t.all_output().find(key), std::string::npos) << t.all_output();
  for (auto& entry : fs::recursive_directory_iterator(t.data_dir()))
    if (entry.is_regular_file()) {
      EXPECT_EQ(file_text(entry.path()).find(key), std::string::npos) << entry.path();
    }
  // It went where it had to: in the checks' requests, and nowhere in the records.
  EXPECT_EQ(t.accounts.requests().size(), 2u);
  for (auto& record : t.beacons.requests()) {
    EXPECT_EQ(record.find(key), std::string::npos);
  }
}

}  // namespace
