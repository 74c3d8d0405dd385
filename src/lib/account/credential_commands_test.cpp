/*
 * Sends the credential commands through the program's own dispatcher and checks both the answer a
 * page gets and what is left in the credential store and store.json. The fixture opens an editor
 * and a sign-in window, because the calling window's label decides whether a command is served.
 * The tests of moving a leftover value also call read_credential directly; its overload taking the
 * two stores lets a refusing credential store replace the app's.
 */
#include "lib/account/credential_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lib/commands.h"
#include "shell/testing/test_app.h"

namespace {

using json = nlohmann::json;
using shell::testing::TestApp;

struct Credentials : ::testing::Test {
  TestApp t{[](shell::AppBuilder& builder) {
    builder.set_command_handler([](shell::Call&& call) { return app::dispatch_command(std::move(call)); });
  }};
  void SetUp() override {
    t.open("editor-1");
    t.open("signin", "/signin.html");
  }
  shell::Result<json> call(const std::string& label, const std::string& name, json args) {
    return t.controls->call(label, name, std::move(args));
  }
};

TEST_F(Credentials, TheEditorReadsBothKeysAndWritesOnlyTheProviderKey) {
  // A key that is not there is no error: the command resolves with null.
  EXPECT_EQ(call("editor-1", "get_credential", {{"name", "api-key"}}).value(), nullptr);
  ASSERT_TRUE(call("editor-1", "set_credential", {{"name", "anthropic-api-key"}, {"value", "sk-1"}}).ok());
  EXPECT_EQ(call("editor-1", "get_credential", {{"name", "anthropic-api-key"}}).value(), "sk-1");
  EXPECT_EQ(t.app->credentials().get("anthropic-api-key"), "sk-1");
  ASSERT_TRUE(call("editor-1", "delete_credential", {{"name", "anthropic-api-key"}}).ok());
  EXPECT_EQ(t.app->credentials().get("anthropic-api-key"), std::nullopt);

  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // The name is checked before the value is looked at, so a missing value is reported only for a
  // name that may be written. "device-id" shows that other members of the store file cannot be
  // reached this way, and the upper-case name that names must match exactly.
  const Case refused[] = {
      {"set_credential", {{"name", "api-key"}, {"value", "stolen"}}, "the credential api-key is not available to this command"},
      {"delete_credential", {{"name", "api-key"}}, "the credential api-key is not available to this command"},
      {"get_credential", {{"name", "ANTHROPIC_API_KEY"}}, "the credential ANTHROPIC_API_KEY is not available to this command"},
      {"get_credential", {{"name", "device-id"}}, "the credential device-id is not available to this command"},
      {"get_credential", json::object(),
       "invalid args `name` for command `get_credential`: command get_credential missing required key name"},
      {"set_credential", {{"name", "anthropic-api-key"}},
       "invalid args `value` for command `set_credential`: command set_credential missing required key value"},
  };
  for (auto& c : refused) {
    auto answer = call("editor-1", c.command, c.args);
    ASSERT_FALSE(answer.ok()) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
  // The refused write left no trace: "stolen" never reached the credential store.
  EXPECT_EQ(t.app->credentials().get("api-key"), std::nullopt);
}

TEST_F(Credentials, OnlyEditorWindows) {
  // With a key in place, a refusal below comes from the calling window and not from there being
  // nothing to read.
  ASSERT_TRUE(t.app->credentials().set("api-key", "acct").ok());
  for (const char* label : {"signin", "main", "editor-gone"}) {
    auto answer = call(label, "get_credential", {{"name", "api-key"}});
    ASSERT_FALSE(answer.ok()) << label;
  }
  EXPECT_EQ(call("signin", "get_credential", {{"name", "api-key"}}).error(), "credentials are available to editor windows only");
  // The label looks like an editor's, but no such window is open, so the shell's own error answers
  // and not the one about editor windows.
  EXPECT_EQ(call("editor-gone", "get_credential", {{"name", "api-key"}}).error(), shell::kNoCallingWindow);
}

TEST_F(Credentials, AValueLeftInTheStoreFileMovesIntoTheCredentialStore) {
  auto store = t.app->stores().open("store.json").value();
  store->set("api-key", "old-key");
  store->set("device-id", "d");
  // Puts the old key on disk first, so the later look at the file shows a real removal.
  ASSERT_TRUE(store->save().ok());
  auto answer = call("editor-1", "get_credential", {{"name", "api-key"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), "old-key");
  EXPECT_EQ(t.app->credentials().get("api-key"), "old-key");
  EXPECT_FALSE(store->has("api-key"));
  // The file no longer holds it, right away.
  std::ifstream in(store->path());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(json::parse(text.str()), json({{"device-id", "d"}}));
  // The same rule serves native code (the account key at launch).
  store->set("anthropic-api-key", "sk-old");
  EXPECT_EQ(app::read_credential(*t.app, "anthropic-api-key"), "sk-old");
  EXPECT_FALSE(store->has("anthropic-api-key"));
}

TEST_F(Credentials, TheCredentialStoreComesFirstAndAFileLeftoverIsDropped) {
  struct Case {
    const char* name;
    std::optional<std::string> keyring;
    std::optional<std::string> file;
    // Expected both as the return value and as the credential store's content afterwards. In
    // "both", "fresh" is returned and kept while "stale" is dropped from the file.
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"keyring only", "fresh", std::nullopt, "fresh"},
      {"file only", std::nullopt, "old", "old"},
      {"both", "fresh", "stale", "fresh"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  auto store = t.app->stores().open("store.json").value();
  store->set("device-id", "d");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one app and one store, so each begins by clearing what the last one left in
    // both places.
    ASSERT_TRUE(t.app->credentials().remove("api-key").ok());
    store->remove("api-key");
    if (c.keyring) {
      ASSERT_TRUE(t.app->credentials().set("api-key", *c.keyring).ok());
    }
    if (c.file) store->set("api-key", *c.file);
    ASSERT_TRUE(store->save().ok());

    EXPECT_EQ(app::read_credential(*t.app, "api-key"), c.answer);
    EXPECT_EQ(t.app->credentials().get("api-key"), c.answer);
    EXPECT_FALSE(store->has("api-key"));
    std::ifstream in(store->path());
    std::stringstream text;
    text << in.rdbuf();
    // Comparing the whole document shows that only the key went and device-id stayed.
    EXPECT_EQ(json::parse(text.str()), json({{"device-id", "d"}}));
  }
}

TEST_F(Credentials, ARefusingCredentialStoreLosesNothing) {
  // Finds nothing and refuses every write, which leads read_credential to its last step: it tries
  // to move the file's value, fails, and returns that value without removing it.
  struct Refusing : shell::CredentialStore {
    std::optional<std::string> get(const std::string&) override { return std::nullopt; }
    shell::Result<void> set(const std::string& name, const std::string&) override {
      return shell::error("unable to store the credential " + name + ": locked");
    }
    shell::Result<void> remove(const std::string&) override { return {}; }
  } refusing;
  auto store = t.app->stores().open("store.json").value();
  store->set("api-key", "keep-me");
  EXPECT_EQ(app::read_credential(t.app->stores(), refusing, "api-key"), "keep-me");
  EXPECT_EQ(store->get_string("api-key"), "keep-me");
}

}  // namespace
