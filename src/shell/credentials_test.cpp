#include "shell/credentials.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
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

// Runs the one test `name` of this binary again as a child, in `home`, under `session`
// (a shell command line that ends by running its arguments); answers its exit status and
// output.
std::pair<int, std::string> run_child(const std::filesystem::path& home, const std::string& name, const std::string& session) {
  std::filesystem::create_directories(home / "run");
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {-1, "no /proc/self/exe"};
  const std::string command = "cd '" + home.string() + "' && HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() +
                              "/data' XDG_RUNTIME_DIR='" + home.string() + "/run' QV_SECRET_SESSION=1 " + session + " '" +
                              std::string(self) + "' --gtest_filter=" + name + " > '" + home.string() + "/out.txt' 2>&1";
  int status = std::system(command.c_str());
  std::string output;
  if (FILE* file = std::fopen((home / "out.txt").c_str(), "r")) {
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) output.append(buffer, read);
    std::fclose(file);
  }
  return {status, output};
}

void expect_child_passed(const std::pair<int, std::string>& run) {
  EXPECT_EQ(run.first, 0) << run.second;
  EXPECT_NE(run.second.find("[  PASSED  ] 1 test"), std::string::npos) << run.second;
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
  expect_child_passed(run_child(home.path(), "SecretCredentialStore.RoundTripThroughTheSecretService",
                                "dbus-run-session -- sh -c 'printf \"test\\n\" | gnome-keyring-daemon --unlock "
                                "--components=secrets >/dev/null 2>&1; exec \"$0\" \"$@\"'"));
}

// A session with no Secret Service (a bus that can start no services, or no bus at all):
// writes and deletes fail with a line that says what to install; reads find nothing.
TEST(SecretCredentialStore, WithoutASecretServiceSaysWhatToInstall) {
  if (std::getenv("QV_SECRET_SESSION")) {
    auto store = shell::make_secret_credential_store("app.quorvalent.desktop.test");
    EXPECT_EQ(store->get("api-key"), std::nullopt);
    auto stored = store->set("api-key", "acct-secret");
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), shell::kNoCredentialStore);
    auto removed = store->remove("api-key");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), shell::kNoCredentialStore);
    return;
  }
  if (access("/usr/bin/dbus-run-session", X_OK) != 0) GTEST_SKIP() << "dbus-run-session is not installed";
  shell::testing::TempDir home;
  // The session bus's own settings, without the folders it would start services from.
  {
    std::ofstream config(home.path() / "bus.conf");
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n";
  }
  const std::string sessions[] = {
      "dbus-run-session --config-file='" + (home.path() / "bus.conf").string() + "' --",
      "DBUS_SESSION_BUS_ADDRESS='unix:path=" + (home.path() / "no-bus").string() + "'",
  };
  for (const auto& session : sessions) {
    SCOPED_TRACE(session);
    expect_child_passed(run_child(home.path(), "SecretCredentialStore.WithoutASecretServiceSaysWhatToInstall", session));
  }
}

}  // namespace
