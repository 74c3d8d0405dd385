// A notebook whose code the user stopped opens with no cell run for as long as the file
// holds what it held then: a loop the autosave kept would otherwise hang it at every open.
#include "lib/stopped_notebooks.h"

#include <gtest/gtest.h>

#include "lib/documents.h"
#include "lib/testing/documents_app.h"
#include "lib/unresponsive_pages.h"
#include "lib/windows.h"

namespace {

namespace fs = std::filesystem;
using app::testing::DocumentsApp;
using app::testing::write_file;

const std::string kSpinning = "<notebook><script id=\"1\" type=\"module\">while (true) {}</script></notebook>";

struct Stopping : ::testing::Test {
  DocumentsApp t{{}, app::describe_unresponsive_pages};
  fs::path file = t.test->dir.path() / "spin.html";

  void SetUp() override { write_file(file, kSpinning); }
  // The page a new window on `path` is built to show.
  std::string opened_page(const fs::path& path) {
    auto label = app::new_editor_label();
    EXPECT_TRUE(app::open_file_window(t.app(), label, path));
    return t.controls().page_of(label).value_or("(no window)");
  }
};

TEST_F(Stopping, AStoppedNotebookOpensHeldUntilItsFileChanges) {
  auto label = app::new_editor_label();
  ASSERT_TRUE(app::open_file_window(t.app(), label, file));
  EXPECT_EQ(t.controls().page_of(label), "/app.html");
  // What the window does when the user stops its page.
  t.app().page_restarted(label);

  EXPECT_EQ(opened_page(file), "/app.html?stopped");
  // Another spelling of the same file is the same file.
  EXPECT_EQ(opened_page(file.parent_path() / "." / file.filename()), "/app.html?stopped");
  // Fixed (here, or by another program): it runs again at open.
  write_file(file, "<notebook><script id=\"1\" type=\"module\">const spins = 1</script></notebook>");
  EXPECT_EQ(opened_page(file), "/app.html");
}

TEST_F(Stopping, OtherNotebooksOpenAsEver) {
  auto other = t.test->dir.path() / "other.html";
  write_file(other, kSpinning);
  auto label = app::new_editor_label();
  ASSERT_TRUE(app::open_file_window(t.app(), label, file));
  t.app().page_restarted(label);
  EXPECT_EQ(opened_page(other), "/app.html");
}

}  // namespace
