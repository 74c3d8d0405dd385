/*
 * Checks the menu that app::create_menu builds from a test context: its titles and child counts,
 * where an id can be looked up, the states items start in, their accelerators and the about
 * metadata. Each CreateMenu test builds a fresh menu through built_menu, so none depends on what
 * another did to it. The MenuModel test goes past create_menu and calls the shell's own builders,
 * to check that bad input comes back as an error result.
 */
#include "menu/create_menu.h"

#include <gtest/gtest.h>

#include "shell/testing/test_app.h"

namespace {

using shell::NodeKind;

// A failed build is recorded with EXPECT_TRUE because ASSERT_TRUE returns without a value and so
// cannot stand in a function that returns one.
std::unique_ptr<shell::Menu> built_menu() {
  auto context = shell::testing::test_context();
  auto menu = app::create_menu(*context);
  EXPECT_TRUE(menu.ok());
  return std::move(menu).value();
}

TEST(CreateMenu, ShapeAndOrder) {
  auto menu = built_menu();
  auto top = menu->snapshot();
  // This must stop the test on a mismatch: the loop below indexes `expected` by the size of `top`,
  // and a seventh submenu would read past its six entries.
  ASSERT_EQ(top.size(), 6u);
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"Quorvalent Desktop", 8}, {"File", 10}, {"Edit", 24}, {"View", 2}, {"Window", 2}, {"Help", 8}};
  for (std::size_t i = 0; i < top.size(); ++i) {
    EXPECT_EQ(top[i].title, expected[i].first);
    EXPECT_EQ(top[i].children.size(), expected[i].second) << top[i].title;
    EXPECT_TRUE(top[i].enabled);
  }
  EXPECT_EQ(menu->get(shell::RESERVED_FILE)->text(), "File");
  EXPECT_EQ(menu->get(shell::RESERVED_EDIT)->text(), "Edit");
  EXPECT_EQ(menu->get(shell::RESERVED_WINDOW)->text(), "Window");
  EXPECT_EQ(menu->get(shell::RESERVED_HELP)->text(), "Help");
  EXPECT_EQ(menu->get(shell::RESERVED_EDIT)->get_submenu("menu-theme")->size(), 13u);

  // The standard items stay in the model, the ones only one platform draws included.
  using K = shell::StandardKind;
  // Children that are not standard items are skipped, so the lists below fix the order of the
  // standard items among themselves, not their positions. File has 10 children, yet yields only
  // CloseWindow.
  auto kinds = [](const shell::MenuSnapshot& submenu) {
    std::vector<K> out;
    for (auto& child : submenu.children)
      if (child.standard) out.push_back(*child.standard);
    return out;
  };
  EXPECT_EQ(kinds(top[0]), (std::vector<K>{K::About, K::Services, K::Hide, K::HideOthers, K::Quit}));
  EXPECT_EQ(kinds(top[1]), (std::vector<K>{K::CloseWindow}));
  EXPECT_EQ(kinds(top[2]), (std::vector<K>{K::Undo, K::Redo, K::Cut, K::Copy, K::Paste, K::SelectAll}));
  EXPECT_EQ(kinds(top[3]), (std::vector<K>{K::Fullscreen}));
  EXPECT_EQ(kinds(top[4]), (std::vector<K>{K::Minimize, K::Maximize}));

  std::vector<std::string> modes;
  // rfind with position 0 tests for a prefix: "mode-ts" is found at 0, while "menu-theme" gives
  // npos and is left out.
  for (auto& child : top[2].children)
    if (child.id.rfind("mode-", 0) == 0) modes.push_back(child.id);
  EXPECT_EQ(modes, (std::vector<std::string>{"mode-ts", "mode-md", "mode-html", "mode-sql", "mode-node", "mode-python",
                                             "mode-r", "mode-tex", "mode-dot", "mode-js", "mode-qvjs"}));
}

TEST(CreateMenu, LookupsFollowThePlacement) {
  auto menu = built_menu();
  // A lookup sees only direct children. From the menu itself neither id is found, since mode-ts
  // sits one level down and theme-air two.
  EXPECT_FALSE(menu->get("mode-ts"));
  EXPECT_FALSE(menu->get_item("theme-air"));
  auto edit = menu->get(shell::RESERVED_EDIT);
  ASSERT_TRUE(edit);
  EXPECT_TRUE(edit->get_check("mode-ts"));
  EXPECT_TRUE(edit->get_submenu("menu-theme"));
  EXPECT_FALSE(edit->get("theme-air"));  // a child of menu-theme, not of Edit
  EXPECT_TRUE(edit->get_submenu("menu-theme")->get_check("theme-air"));
  auto file = menu->get(shell::RESERVED_FILE);
  EXPECT_EQ(file->get("new")->kind(), NodeKind::Item);
  EXPECT_EQ(file->get("open")->kind(), NodeKind::Item);
  auto sign = menu->get(shell::RESERVED_HELP)->get("sign-in-out");
  // The lines below dereference `sign`, so a missing item has to end the test here.
  ASSERT_TRUE(sign);
  EXPECT_EQ(sign->kind(), NodeKind::Item);
  EXPECT_EQ(sign->text(), "Sign Out");
}

TEST(CreateMenu, InitialStates) {
  auto menu = built_menu();
  auto edit = menu->get(shell::RESERVED_EDIT);
  // The ids come from the application's own table, so a mode added there is checked here without a
  // change. ShapeAndOrder, in contrast, spells out the mode ids and Edit's count of 24 and has to
  // be updated by hand.
  for (auto& mode : app::kModeItems) {
    auto item = edit->get_check("mode-" + std::string(mode.code));
    EXPECT_FALSE(item->is_enabled()) << mode.code;
    EXPECT_FALSE(item->is_checked()) << mode.code;
  }
  for (const char* id : {"pinned", "hidden"}) {
    EXPECT_FALSE(edit->get_check(id)->is_enabled());
    EXPECT_FALSE(edit->get_check(id)->is_checked());
  }
  auto theme = edit->get_submenu("menu-theme");
  EXPECT_TRUE(theme->is_enabled());
  // Unlike the modes, the themes can be chosen from the start, but none is marked as the current
  // one yet.
  for (auto& choice : app::kThemeItems) {
    auto item = theme->get_check("theme-" + std::string(choice.code));
    EXPECT_TRUE(item->is_enabled());
    EXPECT_FALSE(item->is_checked());
  }
  for (const char* id : {"new", "open", "save", "save_as", "print"})
    EXPECT_TRUE(menu->get(shell::RESERVED_FILE)->get(id)->is_enabled()) << id;
  for (const char* id : {"keyboard_shortcuts", "welcome", "user-guide", "release_notes", "report_issue",
                         "reset-anthropic-api-key", "sign-in-out"})
    EXPECT_TRUE(menu->get(shell::RESERVED_HELP)->get(id)->is_enabled()) << id;
}

TEST(CreateMenu, TitlesAndAccelerators) {
  auto menu = built_menu();
  auto file = menu->get(shell::RESERVED_FILE);
  EXPECT_EQ(file->get("open")->text(), "Open\u2026");
  EXPECT_EQ(file->get("save_as")->text(), "Save As\u2026");
  // The labels end in the single character U+2026; three full stops would fail here.
  EXPECT_EQ(file->get("open")->text().find("..."), std::string::npos);

  struct Case {
    const char* accelerator;
    const char* id;
    // The key as GTK spells it: CmdOrCtrl turns into <Primary>, a letter into lower case and a
    // punctuation mark into its name, so "CmdOrCtrl+." gives "<Primary>period".
    const char* gtk;
  };
  const Case cases[] = {
      {"CmdOrCtrl+N", "new", "<Primary>n"},           {"CmdOrCtrl+O", "open", "<Primary>o"},
      {"CmdOrCtrl+S", "save", "<Primary>s"},          {"Shift+CmdOrCtrl+S", "save_as", "<Shift><Primary>s"},
      {"CmdOrCtrl+P", "print", "<Primary>p"},         {"CmdOrCtrl+1", "mode-ts", "<Primary>1"},
      {"CmdOrCtrl+2", "mode-md", "<Primary>2"},       {"CmdOrCtrl+3", "mode-html", "<Primary>3"},
      {"CmdOrCtrl+4", "mode-sql", "<Primary>4"},      {"CmdOrCtrl+5", "mode-node", "<Primary>5"},
      {"CmdOrCtrl+6", "mode-python", "<Primary>6"},   {"CmdOrCtrl+.", "pinned", "<Primary>period"},
      {"CmdOrCtrl+,", "hidden", "<Primary>comma"},    {"CmdOrCtrl+R", "reload", "<Primary>r"},
      {"CmdOrCtrl+/", "keyboard_shortcuts", "<Primary>slash"},
  };
  // Each accelerator is followed both ways: the text finds the item, and the item gives the same
  // text back, modifiers in the same order. Parsing it separately then checks the GTK name.
  for (auto& c : cases) {
    auto item = menu->find_accelerator(c.accelerator);
    ASSERT_TRUE(item) << c.accelerator;
    EXPECT_EQ(item->id(), c.id);
    EXPECT_EQ(item->accelerator(), c.accelerator);
    auto parsed = shell::Accelerator::parse(c.accelerator);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->gtk_name(), c.gtk);
  }
  auto edit = menu->get(shell::RESERVED_EDIT);
  // The digits 1 to 6 go to the first six modes; the remaining five have no accelerator at all,
  // which is nullopt and not an empty string.
  for (const char* id : {"mode-r", "mode-tex", "mode-dot", "mode-js", "mode-qvjs"})
    EXPECT_EQ(edit->get(id)->accelerator(), std::nullopt) << id;
  // In turn: no text, a modifier without a key, an unknown modifier and an unknown key name.
  for (const char* bad : {"", "CmdOrCtrl+", "Hyper+K", "CmdOrCtrl+Enterprise"})
    EXPECT_FALSE(shell::Accelerator::parse(bad).ok()) << bad;
}

TEST(CreateMenu, AboutMetadataHoldsExactlyNameVersionAndShortVersion) {
  auto about = built_menu()->about();
  ASSERT_TRUE(about);
  EXPECT_EQ(about->name, "Quorvalent Desktop");
  EXPECT_EQ(about->version, "1.6.0");
  EXPECT_EQ(about->short_version, "1.0");
  EXPECT_FALSE(about->authors || about->comments || about->copyright || about->license || about->website ||
               about->website_label || about->credits || about->icon);
}

TEST(MenuModel, FailuresAreErrors) {
  // An accelerator that does not parse fails the whole item; it is not dropped to leave an item
  // without one.
  EXPECT_FALSE(shell::make_item("x", "X", true, "Bogus+Q").ok());
  EXPECT_FALSE(shell::make_item("", "X", true, std::nullopt).ok());
  auto about = shell::AboutMetadata{};
  // Even empty about metadata is refused on a Quit item.
  EXPECT_FALSE(shell::make_standard(shell::StandardKind::Quit, about).ok());
  // Both items and the submenu holding them build without error, as each value() call needs. The
  // repeated id is reported only once Menu::create sees the whole tree.
  auto a = shell::make_item("same", "A", true, std::nullopt).value();
  auto b = shell::make_item("same", "B", true, std::nullopt).value();
  auto submenu = shell::make_submenu("S", "s", true, {a, b}).value();
  EXPECT_FALSE(shell::Menu::create({submenu}).ok());
}

}  // namespace
