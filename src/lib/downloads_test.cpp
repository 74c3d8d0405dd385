/*
 * Checks download naming at two levels. The naming functions are called directly on temporary
 * folders or plain paths, then the download handler is reached through requests on a test
 * application with an open editor window. The requests of one fixture test share one Downloads
 * folder, so each expected name depends on the files left by the requests before it. The last test
 * builds its own application to cover the fallback to $HOME and the refusal.
 */
#include "lib/downloads.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "lib/testing/documents_app.h"
#include "lib/windows.h"
#include "shell/testing/test_app.h"

namespace {

namespace fs = std::filesystem;
using shell::testing::TempDir;
using shell::testing::TestApp;

// The temporary stream is closed at the end of the statement, so the entry is on disk when the
// next lookup runs.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(NonConflictingPath, FirstFreeNameInTheFolder) {
  struct Case {
    std::vector<std::string> existing;
    std::string name, expected;
  };
  // The split is at the last dot: "archive.tar.gz" gives "archive.tar" and "gz". A dot at index 0
  // does not count, so ".profile" is all stem, and an empty extension drops its dot, turning
  // "notes." into "notes (1)". Counting starts at 1 and stops at the first gap, whatever higher
  // numbers exist.
  const Case cases[] = {
      {{}, "report.csv", "report.csv"},
      {{"report.csv", "report (1).csv"}, "report.csv", "report (2).csv"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
      {{"README"}, "README", "README (1)"},
      {{".profile"}, ".profile", ".profile (1)"},
      {{"notes."}, "notes.", "notes (1)"},
      {{"a.txt", "a (2).txt"}, "a.txt", "a (1).txt"},
      {{"untitled", "untitled (1)"}, "untitled", "untitled (2)"},
      {{"..x.y"}, "..x.y", "..x (1).y"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (auto& name : c.existing) touch(dir.path() / name);
    EXPECT_EQ(app::get_non_conflicting_path(dir.path(), c.name), dir.path() / c.expected);
  }
}

TEST(NonConflictingPath, AnyEntryIsTakenEvenADanglingLinkOrAFolder) {
  TempDir dir;
  // "nowhere" is never created, so a check that followed the link would find nothing and take the
  // name as free.
  fs::create_symlink(dir.path() / "nowhere" / "secret", dir.path() / "report.csv");
  fs::create_directory(dir.path() / "report (1).csv");
  EXPECT_EQ(app::get_non_conflicting_path(dir.path(), "report.csv"), dir.path() / "report (2).csv");
}

TEST(NonConflictingPath, NumberedNamesAreText) {
  TempDir dir;
  std::string name = "caf\xe9.csv";  // Latin-1, not UTF-8
  touch(dir.path() / name);
  // The one invalid byte E9 becomes the three bytes of U+FFFD, but only in a numbered name: a free
  // first name is returned with its bytes unchanged.
  EXPECT_EQ(app::get_non_conflicting_path(dir.path(), name), dir.path() / "caf\xef\xbf\xbd (1).csv");
}

TEST(DownloadName, LastComponentOrUntitled) {
  struct Case {
    fs::path proposed;
    std::string name;
  };
  // A trailing slash leaves an empty last component, so "/x/y/" has no name to keep.
  const Case cases[] = {
      {"/x/y/evil.txt", "evil.txt"}, {"r.csv", "r.csv"}, {"", "untitled"},        {"/x/y/", "untitled"},
      {"..", "untitled"},            {"/x/..", "untitled"}, {"/x/.", "untitled"}, {"../../etc/passwd", "passwd"},
  };
  for (auto& c : cases) EXPECT_EQ(app::download_name(c.proposed), c.name) << c.proposed;
}

// Downloads as an editor window's page starts them: requested through the shell.
struct Downloads : ::testing::Test {
  TestApp t;
  std::string label = app::new_editor_label();
  fs::path downloads = t.dir.path() / "Downloads";
  // Requests are made by window label, so the window has to exist first; a failed assertion here
  // skips the test body.
  void SetUp() override { ASSERT_TRUE(app::editor_new(*t.app, label).ok()); }
  std::pair<bool, fs::path> request(const fs::path& proposed) {
    auto answer = t.controls->request_download(label, "blob:app://localhost/1", proposed);
    // Without this file the name would still be free, and a repeated request would get it again
    // instead of the next number.
    if (answer.first) touch(answer.second);  // the shell writes the file
    return answer;
  }
};

TEST_F(Downloads, StayInTheDownloadsFolderUnderFreeNames) {
  EXPECT_EQ(request("/x/y/evil.txt"), std::make_pair(true, downloads / "evil.txt"));
  EXPECT_EQ(request("/tmp/elsewhere/evil.txt"), std::make_pair(true, downloads / "evil (1).txt"));
  // The empty path, "/x/" and ".." all reduce to "untitled", so one numbering runs through the
  // three requests.
  EXPECT_EQ(request(""), std::make_pair(true, downloads / "untitled"));
  EXPECT_EQ(request("/x/"), std::make_pair(true, downloads / "untitled (1)"));
  EXPECT_EQ(request(".."), std::make_pair(true, downloads / "untitled (2)"));
}

TEST_F(Downloads, FinishedChangesNothing) {
  app::testing::CapturedOutput output;
  shell::DownloadEvent finished{shell::DownloadEvent::Kind::Finished, "blob:x", {}, downloads / "gone.csv", false};
  shell::Window window(t.app.get(), label);
  EXPECT_TRUE(app::handle_editor_download(*t.app, window, finished));
  EXPECT_TRUE(output.out().empty());
  EXPECT_TRUE(output.err().empty());
  EXPECT_TRUE(fs::is_empty(downloads));
}

// Without a Downloads folder from the shell, $HOME/Downloads is made and used; when that
// cannot be made either, the download is refused and the program goes on.
TEST(DownloadsFolder, FallsBackToHomeThenRefuses) {
  TempDir home;
  const char* old_home = std::getenv("HOME");
  // A copy is needed because setenv may invalidate the pointer getenv returned; afterwards that
  // pointer only tells an unset HOME from a set one.
  std::string saved = old_home ? old_home : "";
  setenv("HOME", home.path().c_str(), 1);
  {
    shell::headless::Options options;  // no Downloads folder
    shell::AppBuilder builder(std::make_unique<shell::headless::HeadlessBackend>(options));
    auto built = builder.build(shell::testing::test_context());
    ASSERT_TRUE(built.ok());
    auto& app = *built.value();
    app.run({});
    auto& controls = shell::headless::controls(app);
    ASSERT_TRUE(app::editor_new(app, "editor-d").ok());
    EXPECT_EQ(controls.request_download("editor-d", "u", "/p/r.csv"), std::make_pair(true, home.path() / "Downloads" / "r.csv"));
    EXPECT_TRUE(fs::is_directory(home.path() / "Downloads"));

    // fs::remove deletes a folder only when it is empty, so this relies on the request above
    // having written no file.
    fs::remove(home.path() / "Downloads");
    touch(home.path() / "Downloads");  // a file where the folder would go
    app::testing::CapturedOutput output;
    EXPECT_FALSE(controls.request_download("editor-d", "u", "/p/r.csv").first);
    ASSERT_EQ(output.err().size(), 1u);
    // Only the prefix is compared, since the rest holds the path and a reason that can come from
    // the system.
    EXPECT_EQ(output.err()[0].rfind("download refused: ", 0), 0u) << output.err()[0];
    EXPECT_TRUE(app.window("editor-d").has_value());
    controls.quit_loop(0);
  }
  if (old_home) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}

}  // namespace
