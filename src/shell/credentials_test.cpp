#include "shell/credentials.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/testing/test_app.h"

namespace {

TEST(MemoryCredentialStore, RoundTrip) {
  shell::MemoryCredentialStore store;
  EXPECT_EQ(store.get("api-key"), std::nullopt);
  ASSERT_TRUE(store.set("api-key", "k").ok());
  EXPECT_EQ(store.get("api-key"), "k");
  ASSERT_TRUE(store.remove("api-key").ok());
  ASSERT_TRUE(store.remove("api-key").ok());  // removing what is not there succeeds
  EXPECT_EQ(store.get("api-key"), std::nullopt);
}

// Against a real Secret Service: a private session bus with its own keyring, run as a
// child process of this test binary.
TEST(SecretCredentialStore, RoundTripThroughTheSecretService) {
  if (std::getenv("QV_SECRET_SESSION")) {
    auto store = shell::make_secret_credential_store("app.quorvalent.desktop.test");
    EXPECT_EQ(store->get("anthropic-api-key"), std::nullopt);
    ASSERT_TRUE(store->set("anthropic-api-key", "sk-secret").ok());
    ASSERT_TRUE(store->set("api-key", "acct").ok());
    EXPECT_EQ(store->get("anthropic-api-key"), "sk-secret");
    EXPECT_EQ(store->get("api-key"), "acct");
    ASSERT_TRUE(store->set("api-key", "acct-2").ok());  // replaces, no second entry
    EXPECT_EQ(store->get("api-key"), "acct-2");
    ASSERT_TRUE(store->remove("api-key").ok());
    EXPECT_EQ(store->get("api-key"), std::nullopt);
    EXPECT_EQ(store->get("anthropic-api-key"), "sk-secret");
    // Another application's entries are apart.
    EXPECT_EQ(shell::make_secret_credential_store("app.other.test")->get("anthropic-api-key"), std::nullopt);
    return;
  }
  for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  shell::testing::TempDir home;
  std::filesystem::create_directories(home.path() / "run");
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string command =
      "cd '" + home.path().string() + "' && HOME='" + home.path().string() + "' XDG_DATA_HOME='" + home.path().string() +
      "/data' XDG_RUNTIME_DIR='" + home.path().string() + "/run' QV_SECRET_SESSION=1 " +
      "dbus-run-session -- sh -c 'printf \"test\\n\" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
      "exec \"$0\" --gtest_filter=SecretCredentialStore.RoundTripThroughTheSecretService' '" +
      std::string(self) + "' > '" + home.path().string() + "/out.txt' 2>&1";
  int status = std::system(command.c_str());
  std::string output;
  if (FILE* file = std::fopen((home.path() / "out.txt").c_str(), "r")) {
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) output.append(buffer, read);
    std::fclose(file);
  }
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
