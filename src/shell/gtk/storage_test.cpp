// What the pages keep between runs.
#include <unistd.h>

#include "shell/gtk/testing/harness.h"

namespace shell::gtk::testing {
namespace {

const char* const kEditor = "editor-9d3b7a10-5c2e-4f7a-8b1d-0e6f4a2c9b33";

// One run of the program's pages in a home given by the parent test: "write" stores a
// value in the page's local storage, "read" writes what the page finds into a file.
TEST(Storage, DISABLED_OneRun) {
  const char* root = getenv("QV_GTK_STORAGE_ROOT");
  const char* phase = getenv("QV_GTK_STORAGE_PHASE");
  if (!root || !phase) GTEST_SKIP() << "run by LocalStorageSurvivesARestart";
  serve_shell_module();
  ASSERT_TRUE(add_fixture_page("/test/page.html", shell_page()).ok());
  Harness harness{std::filesystem::path(root)};
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    if (std::string(phase) == "write") {
      harness.eval(kEditor, "localStorage.setItem('default-theme', 'deep-space'); return true;");
    } else {
      json found = harness.eval(kEditor, "return localStorage.getItem('default-theme');");
      std::ofstream(std::filesystem::path(root) / "found.json") << found.dump();
    }
  });
}

TEST(Storage, LocalStorageSurvivesARestart) {
  TempHome home;
  for (const char* phase : {"write", "read"}) {
    const std::string command = "QV_GTK_STORAGE_ROOT='" + home.root().string() + "' QV_GTK_STORAGE_PHASE=" + phase +
                                " /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_also_run_disabled_tests --gtest_filter=Storage.DISABLED_OneRun >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << phase;
  }
  EXPECT_EQ(read_file(home.root() / "found.json"), "\"deep-space\"");
}

}  // namespace
}  // namespace shell::gtk::testing
