// The application menu drawn in every window from the one model, and the window's title
// bar and sizes.
#include "shell/gtk/testing/harness.h"
#include "shell/testing/sample_menu.h"

namespace shell::gtk::testing {
namespace {

const char* const kEditor = "editor-3c1e0a52-7d5b-4f44-a0b8-6a0d5c9b1e11";

// The list belongs to the caller and the widgets in it do not: g_autoptr frees the list nodes
// only, so the returned pointers last as long as the menu shell keeps its rows.
std::vector<GtkWidget*> rows_of(GtkWidget* shell) {
  std::vector<GtkWidget*> rows;
  g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* at = children; at; at = at->next) rows.push_back(GTK_WIDGET(at->data));
  return rows;
}

// Separators read as "-", so that an expected list of texts can also state where the separators
// fall.
std::string text_of(GtkWidget* row) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(row)) return "-";
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(row));
  return label ? label : "";
}

std::vector<std::string> texts_of(GtkWidget* shell) {
  std::vector<std::string> texts;
  for (GtkWidget* row : rows_of(shell)) texts.push_back(text_of(row));
  return texts;
}

// Takes the first row with this text. The result is null both when no row matches and when the
// matching row opens no submenu.
GtkWidget* submenu_of(GtkWidget* shell, const std::string& text) {
  for (GtkWidget* row : rows_of(shell))
    if (text_of(row) == text) return gtk_menu_item_get_submenu(GTK_MENU_ITEM(row));
  return nullptr;
}

GtkWidget* row_of(GtkWidget* shell, const std::string& text) {
  for (GtkWidget* row : rows_of(shell))
    if (text_of(row) == text) return row;
  return nullptr;
}

// The name is rebuilt from the key and mask on the row's label, so the modifiers come in GTK's
// order, whatever order the menu's string used: Save As reads "<Primary><Shift>s". A row without a
// key gives an empty string.
std::string accel_of(GtkWidget* row) {
  guint key = 0;
  GdkModifierType mods{};
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(row));
  if (!GTK_IS_ACCEL_LABEL(label)) return "";
  gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
  if (!key) return "";
  g_autofree char* name = gtk_accelerator_name(key, mods);
  return name;
}

// Gives each test the sample menu, a served page and a handler that appends picked ids to `picks`.
// SetUp stores the configuration before a test calls harness.run, whose lambda then holds the
// test's steps.
class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serve_shell_module();
    ASSERT_TRUE(add_fixture_page("/test/page.html", shell_page()).ok());
    harness.configure = [this](AppBuilder& builder) {
      builder.set_menu_builder([](App& app) { return shell::testing::sample_menu(app.context()); });
      builder.add_menu_handler([this](App&, const std::string& id) { picks.push_back(id); });
    };
  }
  Harness harness;
  // Ids in the order they were reported, from whichever window; a test that expects no pick needs
  // this empty.
  std::vector<std::string> picks;
};

TEST_F(MenuBarTest, TheMenuModelIsDrawnInEveryWindow) {
  // A failing ASSERT in this lambda returns from the lambda only, not from the test body around
  // harness.run.
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    GtkWidget* bar = harness.backend->menu_bar(kEditor);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(texts_of(bar), (std::vector<std::string>{"Quorvalent Desktop", "File", "Edit", "View", "Window", "Help"}));
    // Items with no meaning on this desktop are left out, with the separators they leave doubled.
    EXPECT_EQ(texts_of(submenu_of(bar, "Quorvalent Desktop")),
              (std::vector<std::string>{"About Quorvalent Desktop", "-", "Quit"}));
    GtkWidget* file = submenu_of(bar, "File");
    EXPECT_EQ(texts_of(file), (std::vector<std::string>{"New", "-", "Open\u2026", "-", "Save", "Save As\u2026", "-",
                                                        "Close Window", "-", "Print"}));
    // Keys such as "<Primary>s" have no entry in standard_accelerator, so they show that an item's
    // own string was parsed, while F11 and "<Primary>z" agree with that table. The empty string
    // for "R" asserts that no key is drawn.
    struct Accel {
      const char* submenu;
      const char* row;
      const char* accel;
    } accels[] = {
        {"File", "Save", "<Primary>s"},          {"File", "Save As\u2026", "<Primary><Shift>s"},
        {"File", "Close Window", "<Primary>w"},  {"Edit", "Undo", "<Primary>z"},
        {"Edit", "Pinned", "<Primary>period"},   {"Edit", "Hidden", "<Primary>comma"},
        {"Edit", "TypeScript", "<Primary>1"},    {"Edit", "R", ""},
        {"Help", "Keyboard Shortcuts", "<Primary>slash"}, {"View", "Fullscreen", "F11"},
    };
    for (const auto& a : accels) {
      GtkWidget* row = row_of(submenu_of(bar, a.submenu), a.row);
      // Has to stop here on a missing row, because accel_of reads the row's child without checking
      // for null.
      ASSERT_NE(row, nullptr) << a.row;
      EXPECT_EQ(accel_of(row), a.accel) << a.row;
    }
    GtkWidget* edit = submenu_of(bar, "Edit");
    // This row is disabled and yet had its key checked above: the key is drawn whatever the state,
    // and it is match that refuses to run it.
    EXPECT_FALSE(gtk_widget_get_sensitive(row_of(edit, "TypeScript")));
    EXPECT_TRUE(gtk_widget_get_sensitive(row_of(edit, "Theme")));
  });
}

TEST_F(MenuBarTest, AboutShowsTheProgramsIcon) {
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    GtkWidget* app_menu = submenu_of(harness.backend->menu_bar(kEditor), "Quorvalent Desktop");
    // Activation emits the signal synchronously, so the dialog has to exist by the next statement,
    // with no turn of the main loop in between.
    gtk_menu_item_activate(GTK_MENU_ITEM(row_of(app_menu, "About Quorvalent Desktop")));
    GtkAboutDialog* about = nullptr;
    // The pick returns no handle to the dialog, so it is looked up among all toplevel windows.
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList* at = toplevels; at; at = at->next)
      if (GTK_IS_ABOUT_DIALOG(at->data)) about = GTK_ABOUT_DIALOG(at->data);
    ASSERT_NE(about, nullptr);
    // Not the theme's missing-image picture: the program's own, large enough to show.
    GdkPixbuf* logo = gtk_about_dialog_get_logo(about);
    ASSERT_NE(logo, nullptr);
    EXPECT_GE(gdk_pixbuf_get_width(logo), 64);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(logo));
    // Toplevels outlive this lambda unless destroyed, and a leftover dialog could be found by a
    // later search.
    gtk_widget_destroy(GTK_WIDGET(about));
  });
}

TEST_F(MenuBarTest, ModelChangesShowInEveryWindowAndReportNoPick) {
  const std::string other = "editor-7a0d3e52-1111-4f44-a0b8-6a0d5c9b1e12";
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    harness.open(other, "/test/page.html");
    // Both bars are drawn before the model changes, so the checks below test the updating of
    // existing rows and not their first drawing.
    Menu& menu = *harness.app->menu();
    auto edit = menu.get(RESERVED_EDIT);
    ASSERT_TRUE(edit);
    auto python = edit->get_check("mode-python");
    ASSERT_TRUE(python->set_enabled(true).ok());
    ASSERT_TRUE(python->set_checked(true).ok());
    ASSERT_TRUE(edit->get_submenu("menu-theme")->set_enabled(false).ok());
    ASSERT_TRUE(menu.get(RESERVED_HELP)->get("sign-in-out")->set_text("Sign In").ok());
    // No main loop turn comes before these checks: a change has to reach the rows of both windows
    // by the time its setter returns.
    for (const std::string& label : {std::string(kEditor), other}) {
      GtkWidget* bar = harness.backend->menu_bar(label);
      GtkWidget* drawn = submenu_of(bar, "Edit");
      GtkWidget* row = row_of(drawn, "Python");
      EXPECT_TRUE(gtk_widget_get_sensitive(row)) << label;
      EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(row))) << label;
      EXPECT_FALSE(gtk_widget_get_sensitive(row_of(drawn, "Theme"))) << label;
      EXPECT_NE(row_of(submenu_of(bar, "Help"), "Sign In"), nullptr) << label;
    }
    // Gives a pick that was wrongly posted for later the time to arrive before `picks` is checked.
    spin_for(std::chrono::milliseconds(100));
    // The message is evaluated only on failure, so front() is not called on an empty vector.
    EXPECT_TRUE(picks.empty()) << "a mark set by the program was reported as a pick: " << picks.front();
  });
}

TEST_F(MenuBarTest, APickFlipsTheCheckOnceAndIsReported) {
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    GtkWidget* theme = submenu_of(submenu_of(harness.backend->menu_bar(kEditor), "Edit"), "Theme");
    GtkWidget* row = row_of(theme, "Deep Space");
    // GTK flips the mark itself on activation, and the model has to follow. A second flip on
    // either side would leave the row or the model unchecked, and an unblocked redraw would add a
    // second id to `picks`.
    gtk_menu_item_activate(GTK_MENU_ITEM(row));
    spin_for(std::chrono::milliseconds(50));
    EXPECT_EQ(picks, (std::vector<std::string>{"theme-deep-space"}));
    auto check = harness.app->menu()->find_check_anywhere("theme-deep-space");
    EXPECT_TRUE(check->is_checked());
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(row)));
  });
}

TEST_F(MenuBarTest, TitleBarAndSizes) {
  harness.run([&] {
    harness.open(kEditor, "/test/page.html", 1152, 800);
    Window window = *harness.app->window(kEditor);
    ASSERT_TRUE(window.set_title("  Notes  ").ok());
    ASSERT_TRUE(window.set_document_edited(true).ok());
    // Of the three spaces after the bullet, one belongs to the edited mark and two to the title "
    // Notes  ", which is kept untrimmed.
    EXPECT_EQ(std::string(gtk_window_get_title(harness.backend->native_window(kEditor))), "\u2022   Notes  ");
    // The mark exists only in the native title; the window still reports the title as it was set.
    EXPECT_EQ(window.title().value(), "  Notes  ");
    ASSERT_TRUE(window.set_document_edited(false).ok());
    EXPECT_EQ(std::string(gtk_window_get_title(harness.backend->native_window(kEditor))), "  Notes  ");
    // The page gets the inner size asked for; the menu bar sits above it.
    GtkWidget* view = GTK_WIDGET(harness.backend->web_view(kEditor));
    // A widget reports a height of 1 until its first allocation, so anything larger means layout
    // has begun; the wait after it lets the size settle.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_allocated_height(view) > 1; }));
    spin_for(std::chrono::milliseconds(200));
    EXPECT_EQ(gtk_widget_get_allocated_width(view), 1152);
    EXPECT_EQ(gtk_widget_get_allocated_height(view), 800);
    // The page has to see the same size as the widget. Were the menu bar taken out of the 800,
    // both heights would fall short by the bar's height.
    EXPECT_EQ(harness.eval(kEditor, "return [innerWidth, innerHeight];"), json::array({1152, 800}));
  });
}

}  // namespace
}  // namespace shell::gtk::testing
