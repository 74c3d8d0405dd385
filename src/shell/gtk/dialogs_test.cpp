// The toolkit's dialogs as the user meets them: the file choosers' filters and names,
// the overwrite question, and a page's alert() as a native message.
#include "shell/gtk/native_dialogs.h"
#include "shell/gtk/test_support.h"


namespace shell::gtk::testing {
namespace {

TEST(DialogNames, FiltersMatchTheirExtensionInAnyCase) {
  gtk_init(nullptr, nullptr);
  EXPECT_EQ(any_case_pattern("html"), "*.[hH][tT][mM][lL]");
  EXPECT_EQ(any_case_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  g_autoptr(GtkFileFilter) filter = GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new()));
  gtk_file_filter_add_pattern(filter, any_case_pattern("html").c_str());
  struct Case {
    const char* name;
    bool matches;
  } cases[] = {{"notes.html", true}, {"NOTES.HTML", true}, {"Notes.Html", true}, {"notes.htm", false},
               {"notes.html.bak", false}, {"html", false}};
  for (const auto& c : cases) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = c.name;
    EXPECT_EQ(gtk_file_filter_filter(filter, &info) != FALSE, c.matches) << c.name;
  }
}

TEST(DialogNames, ASavedNameWithoutExtensionTakesTheFilters) {
  FileFilter notebook{"type", {"html"}};
  FileFilter any{"All files", {"*"}};
  struct Case {
    const char* chosen;
    const FileFilter* filter;
    const char* expected;
  } cases[] = {
      {"/d/notes", &notebook, "/d/notes.html"},   {"/d/notes.html", &notebook, "/d/notes.html"},
      {"/d/notes.txt", &notebook, "/d/notes.txt"}, {"/d/v1.2/notes", &notebook, "/d/v1.2/notes.html"},
      {"/d/notes", &any, "/d/notes"},              {"/d/notes", nullptr, "/d/notes"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_filter_extension(c.chosen, c.filter), std::filesystem::path(c.expected)) << c.chosen;
}

TEST(NativeDialogs, AnAlertIsANativeMessage) {
  serve_shell_module();
  ASSERT_TRUE(add_fixture_page("/test/page.html", shell_page()).ok());
  Harness harness;
  harness.run([&] {
    harness.open("signin", "/test/page.html");
    std::string shown;
    answer_dialog_when_shown<GtkMessageDialog>([&](GtkMessageDialog* dialog) {
      g_autofree char* text = nullptr;
      g_object_get(dialog, "text", &text, nullptr);
      shown = text ? text : "";
      return GTK_RESPONSE_OK;
    });
    EXPECT_EQ(harness.eval("signin", "alert('Unable to autosave. Please save manually.'); return 'after';"), json("after"));
    EXPECT_EQ(shown, "Unable to autosave. Please save manually.");
  });
}

}  // namespace
}  // namespace shell::gtk::testing
