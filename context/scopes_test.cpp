#include "context/scopes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "context/judge.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOrigin = "http://127.0.0.1:17341";

const context::AccessTable& table() {
  static const auto value = context::resolve_access_table(context::build_permission_catalogue(),
                                                          context::application_capabilities(kOrigin));
  return value;
}

// The scopes a service gets for a real allowed call, through the judge.
context::Verdict allowed(const char* label, const char* key) {
  static const context::Judge judge(table(), {.developerTools = true});
  context::Verdict verdict = judge.judge(context::Caller::local(label), key);
  EXPECT_EQ(verdict.kind(), context::Verdict::Kind::ServiceCall) << key;
  return verdict;
}

TEST(UrlScope, AdmitsEveryPathOnExactlyTheAccountOrigin) {
  const std::string origin = kOrigin;
  const context::UrlScope scope(allowed("signin", "plugin:http|fetch").commandScopes());
  struct Row {
    std::string url;
    bool allowed;
  };
  const Row rows[] = {
      {origin, true},
      {origin + "/", true},
      {origin + "/app/auth/request", true},
      {origin + "/app/auth/request/poll?code=1#x", true},
      {"HTTP://127.0.0.1:17341/app/user", true},
      {"http://127.0.0.1:17342/app/auth/request", false},         // another port
      {"http://127.0.0.1/app/auth/request", false},               // the default port is another port
      {"https://127.0.0.1:17341/app/auth/request", false},        // another scheme
      {"ws://127.0.0.1:17341/", false},
      {"http://127.0.0.1:173410/", false},
      {"http://127.0.0.1:17341.evil.net/", false},                // host suffix
      {"http://127.0.0.10:17341/", false},
      {"http://127.0.0.1:17341@evil.net/app/auth/request", false}, // userinfo trick
      {"http://evil.net/?http://127.0.0.1:17341/", false},
      {"http://evil.net/http://127.0.0.1:17341", false},
      {"http://127.0.0.1:17341\\@evil.net/", false},
      {"http://127.0.0.1:17341/ x", false},
      {"//127.0.0.1:17341/", false},
      {"/app/auth/request", false},
      {"", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(scope.allows(row.url), row.allowed) << row.url;
    if (!row.allowed) {
      EXPECT_EQ(scope.check(row.url), "url not allowed on the configured scope: " + row.url);
    }
  }
  EXPECT_EQ(scope.check(origin + "/app/user"), std::nullopt);
}

TEST(UrlScope, AppliesGlobValuesAndDenyLists) {
  context::ScopeLists lists;
  lists.allowValues = {{{"url", "https://*.example.com/*"}},
                       {{"url", "https://api.example.org"}},
                       {{"url", "https://api.example.net/"}}};
  lists.denyValues = {{{"url", "https://secret.example.com/*"}}};
  const context::UrlScope scope({lists});
  EXPECT_TRUE(scope.allows("https://a.example.com/x"));
  EXPECT_FALSE(scope.allows("https://secret.example.com/x"));
  EXPECT_TRUE(scope.allows("https://api.example.org/v1"));
  EXPECT_TRUE(scope.allows("https://api.example.org:443/v1"));
  EXPECT_FALSE(scope.allows("https://api.example.org:8443/v1"));
  EXPECT_TRUE(scope.allows("https://api.example.net/v1"));  // "/" alone still names the origin
  EXPECT_FALSE(scope.allows("https://api.example.net.evil.org/v1"));
  EXPECT_FALSE(context::UrlScope({}).allows("https://a.example.com/x"));  // no command scope: nothing
}

// What opener open_url and shell open may hand to the system.
TEST(OpenerScope, OpensOnlyWebMailAndPhoneAddresses) {
  const context::OpenerScope scope(allowed("editor-1", "plugin:opener|open_url").globalScope());
  struct Row {
    const char* url;
    bool allowed;
  };
  const Row rows[] = {
      {"mailto:someone@example.com", true},
      {"tel:+15551234", true},
      {"http://example.com/", true},
      {"https://example.com/docs?q=1", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"/usr/bin/xterm", false},
      {"launcher.desktop", false},
      {"HTTP://x", false},
      {"https:example.com", false},
      {"https://example.com/ x", false},
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(scope.allows(row.url), row.allowed) << row.url;
}

class FsScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qv-fs-scope-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "picked" / "inner");
    fs::create_directories(root_ / "pickedX");
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "outside" / "secret.txt") << "secret";
    fs::create_directory_symlink(root_ / "outside", root_ / "picked" / "link");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(FsScopeTest, AdmitsOnlyWhatTheUserHandedOver) {
  context::FsScope scope;
  const fs::path saved = root_ / "export.csv";
  EXPECT_EQ(scope.check(saved), "forbidden path: " + saved.string());
  scope.add_file(saved);  // the save dialog's answer, not yet written
  EXPECT_EQ(scope.check(saved), std::nullopt);
  EXPECT_FALSE(scope.allows(root_ / "export.csv.bak"));
  EXPECT_FALSE(scope.allows(root_ / "other.csv"));
  EXPECT_FALSE(scope.allows(root_));

  scope.add_directory(root_ / "picked" / "");  // a trailing slash names the same folder
  struct Row {
    fs::path path;
    bool allowed;
  };
  const Row rows[] = {
      {root_ / "picked", true},
      {root_ / "picked" / "", true},
      {root_ / "picked" / "inner" / "new.txt", true},
      {root_ / "picked" / "inner" / ".." / "x", true},
      {root_ / "picked" / "." / "x", true},
      {root_ / "picked" / ".." / "x", false},
      {root_ / "picked" / "inner" / ".." / ".." / "outside" / "secret.txt", false},
      {root_ / "pickedX" / "file", false},  // a sibling sharing the prefix
      {root_ / "picked" / "link" / "secret.txt", false},  // a link inside pointing out
      {root_ / "picked" / "link", false},
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(scope.allows(row.path), row.allowed) << row.path;
}

TEST_F(FsScopeTest, RefusesTheApplicationsOwnFolders) {
  context::FsScope scope;
  scope.add_directory(root_ / "picked");
  for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const fs::path folder = fs::path(value) / "app.quorvalent.desktop";
    EXPECT_FALSE(scope.allows(folder)) << folder;
    EXPECT_FALSE(scope.allows(folder / "store.json")) << folder;
  }
  EXPECT_FALSE(scope.allows(fs::temp_directory_path()));
}

TEST_F(FsScopeTest, RelativePathsAreTakenFromTheWorkingFolder) {
  context::FsScope scope;
  scope.add_directory(root_ / "picked");
  const fs::path before = fs::current_path();
  fs::current_path(root_ / "picked");
  EXPECT_TRUE(scope.allows("inner/file.txt"));
  EXPECT_FALSE(scope.allows("../outside/secret.txt"));
  fs::current_path(before);
}

}  // namespace
