// The account key in a real keyring (gnome-keyring on a session bus of this test's own),
// and what happens when there is no Secret Service at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "lib/account/account.h"
#include "lib/testing/account_app.h"

namespace {

using app::testing::AccountApp;
using app::testing::eventually;
namespace fs = std::filesystem;

std::shared_ptr<shell::CredentialStore> keyring() {
  return shell::make_secret_credential_store(std::string(settings::applicationIdentifier));
}

bool any_file_holds(const fs::path& folder, const std::string& text) {
  for (auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(AccountKeyring, TheLaunchMovesAnOldKeyInAndSignInAndOutUseTheKeyring) {
  auto secrets = keyring();
  ASSERT_TRUE(secrets->remove("api-key").ok());
  AccountApp t(secrets);
  t.write_store(R"({"device-id":"d-1","last-release-notes":"1.6.0","api-key":"K-from-file"})");
  t.start();
  EXPECT_TRUE(app::IS_SIGNED_IN.load());
  EXPECT_EQ(secrets->get("api-key"), "K-from-file");
  EXPECT_FALSE(t.store_file().contains("api-key"));
  ASSERT_TRUE(eventually([&] { return t.printed("authentication: 200"); }));

  app::signout(*t.app);
  t.controls->run_until_idle();
  EXPECT_FALSE(secrets->get("api-key"));
  EXPECT_FALSE(app::IS_SIGNED_IN.load());

  ASSERT_TRUE(t.controls->call("signin", "signin", {{"key", "K-signed-in"}}).ok());
  t.controls->run_until_idle();
  EXPECT_EQ(secrets->get("api-key"), "K-signed-in");
  EXPECT_TRUE(app::IS_SIGNED_IN.load());
  // Another client of the same keyring finds it too: it is the system's store, not ours.
  EXPECT_EQ(keyring()->get("api-key"), "K-signed-in");
  EXPECT_TRUE(t.output.err().empty()) << t.all_output();
}

TEST(AccountKeyring, WithoutASecretServiceNothingFallsBackToAFile) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-no-bus", 1);
  AccountApp t(keyring());
  t.write_store(R"({"device-id":"d-1","last-release-notes":"1.6.0"})");
  t.start();
  EXPECT_FALSE(app::IS_SIGNED_IN.load());
  ASSERT_TRUE(t.has_window("signin"));
  t.controls->set_close_policy("signin", shell::headless::ClosePolicy::refuse);

  // The page is told why, in a line that says what to install; so is standard error.
  auto answer = t.controls->call("signin", "signin", {{"key", "K-nowhere-to-go"}});
  ASSERT_FALSE(answer.ok());
  const std::string why = std::string("Unable to store the account key: ") + shell::kNoCredentialStore;
  EXPECT_EQ(answer.error(), why);
  t.controls->run_until_idle();
  EXPECT_EQ(t.output.err(), std::vector<std::string>{why}) << t.all_output();
  EXPECT_FALSE(app::IS_SIGNED_IN.load());
  EXPECT_EQ(t.menu_state(), std::make_tuple(false, false, std::string("Sign In")));
  EXPECT_TRUE(t.controls->events_for("signin").empty());
  ASSERT_TRUE(t.store()->save().ok());
  EXPECT_FALSE(any_file_holds(t.dir.path(), "K-nowhere-to-go"));
  EXPECT_EQ(t.all_output().find("K-nowhere-to-go"), std::string::npos);
}

}  // namespace
