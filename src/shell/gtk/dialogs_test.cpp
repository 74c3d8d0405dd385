// The toolkit's dialogs as the user meets them: the file choosers' filters and names,
// the overwrite question, and a page's alert() as a native message.
#include "shell/gtk/native_dialogs.h"
#include "shell/gtk/testing/harness.h"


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

TEST(DialogNames, ASavedNameNotEndingInAFilterExtensionTakesTheFilters) {
  FileFilter notebook{"type", {"html"}};
  FileFilter pages{"pages", {"html", "htm"}};
  FileFilter any{"All files", {"*"}};
  struct Case {
    const char* chosen;
    const FileFilter* filter;
    const char* expected;
  } cases[] = {
      {"/d/notes", &notebook, "/d/notes.html"},
      {"/d/notes.html", &notebook, "/d/notes.html"},
      {"/d/NOTES.HTML", &notebook, "/d/NOTES.HTML"},
      {"/d/Q3.report", &notebook, "/d/Q3.report.html"},
      {"/d/notes.txt", &notebook, "/d/notes.txt.html"},
      {"/d/notes.html.bak", &notebook, "/d/notes.html.bak.html"},
      {"/d/xhtml", &notebook, "/d/xhtml.html"},
      {"/d/v1.2/notes", &notebook, "/d/v1.2/notes.html"},
      {"/d/old.htm", &pages, "/d/old.htm"},
      {"/d/Q3.report", &pages, "/d/Q3.report.html"},
      {"/d/notes", &any, "/d/notes"},
      {"/d/notes", nullptr, "/d/notes"},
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

const char* const kEditor = "editor-2f6c1d0b-8e3a-4b7f-9c25-6a1e0d4b8f73";

// The visible dialog of this kind that holds the focus, once one does.
template <class Dialog>
Dialog* focused_dialog() {
  Dialog* found = nullptr;
  spin_until([&] {
    g_autoptr(GList) windows = gtk_window_list_toplevels();
    for (GList* at = windows; at; at = at->next) {
      GtkWindow* window = GTK_WINDOW(at->data);
      if (!gtk_widget_get_visible(GTK_WIDGET(window)) || !gtk_window_is_active(window)) continue;
      if ((found = dynamic_cast_gtk<Dialog>(window))) return true;
    }
    return false;
  });
  return found;
}

std::string message_text(GtkMessageDialog* dialog) {
  g_autofree char* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  return text ? text : "";
}

// A folder of the test's own with a few files in it.
struct Folder {
  explicit Folder(const TempHome& home) : path(home.root() / "notes") {
    std::filesystem::create_directories(path);
    for (const char* name : {"notes.html", "UPPER.HTML", "other.txt"}) std::ofstream(path / name) << name;
  }
  std::filesystem::path path;
};

// The file choosers driven as the user meets them: the page asks, the user picks with the
// keyboard, and the page gets what was picked and may write there (and nowhere else).
class FileChoosers : public ::testing::Test {
 protected:
  void SetUp() override {
    serve_shell_module();
    ASSERT_TRUE(add_fixture_page("/test/page.html", shell_page()).ok());
  }

  // Starts a dialog call of the page without waiting for it; `answer()` reads its outcome.
  void ask(const std::string& call) {
    ASSERT_EQ(harness.eval(kEditor, "window.answer = null;" + call +
                                        ".then((value) => { window.answer = { value }; },"
                                        " (error) => { window.answer = { error: String(error) }; }); return true;"),
              json(true));
  }
  json answer() {
    json value;
    spin_until([&] { return !(value = harness.eval(kEditor, "return window.answer;")).is_null(); });
    return value;
  }
  json write(const std::filesystem::path& path) {
    return harness.eval(kEditor, "try { await shell.fs.writeFile(" + json(path.string()).dump() +
                                     ", 'written'); return 'written'; } catch (e) { return String(e); }");
  }
  static void type(const std::string& text) { Harness::xdotool({"xdotool", "type", "--delay", "30", text}); }

  Harness harness;
};

TEST_F(FileChoosers, OpenPicksSeveralFilesThroughTheNotebookFilterInAnyCase) {
  Folder folder(harness.home);
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    harness.focus(kEditor);
    ask("shell.dialog.open({ multiple: true, defaultPath: " + json(folder.path.string()).dump() +
        ", filters: [{ name: 'Notebook', extensions: ['html'] }] })");
    GtkFileChooserDialog* chooser = focused_dialog<GtkFileChooserDialog>();
    ASSERT_NE(chooser, nullptr) << "no open chooser";
    // Every row the filter shows (once the folder has been read), then Open.
    auto selected = [&] {
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
      const guint count = g_slist_length(names);
      g_slist_free_full(names, g_free);
      return count;
    };
    ASSERT_TRUE(spin_until([&] {
      harness.press("ctrl+a");
      return selected() >= 2;
    })) << "the chooser shows no files";
    harness.press("alt+o");
    json got = answer();
    ASSERT_TRUE(got.contains("value") && got["value"].is_array()) << got.dump();
    std::vector<std::string> picked = got["value"];
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, (std::vector<std::string>{(folder.path / "UPPER.HTML").string(), (folder.path / "notes.html").string()}));
    // What was picked is writable for the page, its neighbour is not.
    EXPECT_EQ(write(folder.path / "notes.html"), json("written"));
    EXPECT_NE(write(folder.path / "other.txt"), json("written"));

    // Escape cancels: the page gets null.
    ask("shell.dialog.open({ defaultPath: " + json(folder.path.string()).dump() + " })");
    ASSERT_NE(focused_dialog<GtkFileChooserDialog>(), nullptr);
    harness.press("Escape");
    EXPECT_EQ(answer(), json({{"value", nullptr}}));
  });
}

TEST_F(FileChoosers, SaveAppendsTheFiltersExtensionAndAsksBeforeReplacing) {
  Folder folder(harness.home);
  const std::string options = "{ defaultPath: " + json((folder.path / "Untitled.html").string()).dump() +
                              ", filters: [{ name: 'Notebook', extensions: ['html'] }] }";
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    harness.focus(kEditor);

    // A new name without extension: the notebook's extension is appended, nothing asked.
    ask("shell.dialog.save(" + options + ")");
    ASSERT_NE(focused_dialog<GtkFileChooserDialog>(), nullptr) << "no save chooser";
    harness.press("ctrl+a");
    type("report");
    harness.press("Return");
    EXPECT_EQ(answer(), json({{"value", (folder.path / "report.html").string()}}));
    EXPECT_EQ(write(folder.path / "report.html"), json("written"));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "report.html"));

    // "notes" names the existing "notes.html": asked; Cancel keeps the chooser, then a
    // typed existing name is asked about too, and Replace answers it.
    ask("shell.dialog.save(" + options + ")");
    GtkFileChooserDialog* chooser = focused_dialog<GtkFileChooserDialog>();
    ASSERT_NE(chooser, nullptr);
    harness.press("ctrl+a");
    type("notes");
    harness.press("Return");
    GtkMessageDialog* question = focused_dialog<GtkMessageDialog>();
    ASSERT_NE(question, nullptr) << "no overwrite question";
    EXPECT_EQ(message_text(question), "A file named \u201cnotes.html\u201d already exists. Do you want to replace it?");
    harness.press("Escape");
    ASSERT_EQ(focused_dialog<GtkFileChooserDialog>(), chooser) << "the chooser did not stay";
    EXPECT_EQ(harness.eval(kEditor, "return window.answer;"), json(nullptr));
    harness.press("ctrl+a");
    type("UPPER.HTML");
    harness.press("Return");
    question = focused_dialog<GtkMessageDialog>();
    ASSERT_NE(question, nullptr) << "no overwrite question for the typed name";
    EXPECT_EQ(message_text(question), "A file named \u201cUPPER.HTML\u201d already exists. Do you want to replace it?");
    harness.press("Return");
    EXPECT_EQ(answer(), json({{"value", (folder.path / "UPPER.HTML").string()}}));

    // Cancel in the chooser: null, and nothing became writable.
    ask("shell.dialog.save(" + options + ")");
    ASSERT_NE(focused_dialog<GtkFileChooserDialog>(), nullptr);
    harness.press("Escape");
    EXPECT_EQ(answer(), json({{"value", nullptr}}));
    EXPECT_NE(write(folder.path / "Untitled.html"), json("written"));
  });
}

// File names are bytes here: a folder named in Latin-1 has no text form of its own. The
// page gets the file's address instead, and writing there writes the file of those bytes.
TEST_F(FileChoosers, SaveIntoAFolderNamedInAnotherEncodingAnswersItsAddress) {
  const std::filesystem::path folder = harness.home.root() / "r\xe9sum\xe9s";  // "résumés" in Latin-1
  std::filesystem::create_directories(folder);
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    harness.focus(kEditor);
    ask("shell.dialog.save({ filters: [{ name: 'Notebook', extensions: ['html'] }] })");
    GtkFileChooserDialog* chooser = focused_dialog<GtkFileChooserDialog>();
    ASSERT_NE(chooser, nullptr) << "no save chooser";
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "report");
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    const std::string address = "file://" + harness.home.root().string() + "/r%E9sum%E9s/report.html";
    EXPECT_EQ(answer(), json({{"value", address}}));
    EXPECT_EQ(harness.eval(kEditor, "await shell.fs.writeFile(window.answer.value, 'written'); return true;"), json(true));
    EXPECT_EQ(shell::testing::read_file(folder / "report.html"), "written");
  });
}

}  // namespace
}  // namespace shell::gtk::testing
