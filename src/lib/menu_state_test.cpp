/*
 * Feeds values to the menu setters and reads back the enabled and checked flags of the real
 * application menu. The table tests reuse one menu for all their rows, so each row also proves
 * that the marks of the row before are cleared. The last test builds deformed menus by hand to
 * show that a setter which cannot find its items changes nothing.
 */
#include "lib/menu_state.h"

#include <gtest/gtest.h>

#include "menu/create_menu.h"
#include "shell/testing/test_app.h"

namespace {

// The mode items as a whole: their common enabled flag and the codes of the checked ones. A list,
// so that two marks at once would show.
struct ModeState {
  bool enabled;
  std::vector<std::string> checked;
};

// Reads every mode item and fails the test if their enabled flags differ, since set_menu_mode must
// switch them together.
ModeState modes(shell::Menu& menu) {
  auto edit = menu.get(shell::RESERVED_EDIT);
  ModeState state{true, {}};
  bool all_same = true;
  // "mode-ts" is only the yardstick the other items are compared with.
  bool first = edit->get_check("mode-ts")->is_enabled();
  for (auto& mode : app::kModeItems) {
    auto item = edit->get_check("mode-" + std::string(mode.code));
    all_same = all_same && item->is_enabled() == first;
    if (item->is_checked()) state.checked.push_back(std::string(mode.code));
  }
  EXPECT_TRUE(all_same);
  state.enabled = first;
  return state;
}

std::unique_ptr<shell::Menu> menu() {
  auto context = shell::testing::test_context();
  return app::create_menu(*context).value();
}

TEST(MenuState, ModeTable) {
  auto m = menu();
  struct Case {
    const char* mode;
    bool enabled;
    std::vector<std::string> checked;
  };
  // "Markdown" and "javascript" are not empty, so the items are enabled, but they equal no code
  // byte for byte and nothing is checked. The empty mode disables all items and also clears the
  // mark "python" left.
  const Case cases[] = {
      {"python", true, {"python"}}, {"", false, {}},         {"qvjs", true, {"qvjs"}},
      {"Markdown", true, {}},       {"javascript", true, {}}, {"md", true, {"md"}},
  };
  for (auto& c : cases) {
    app::set_menu_mode(m.get(), c.mode);
    auto state = modes(*m);
    EXPECT_EQ(state.enabled, c.enabled) << c.mode;
    EXPECT_EQ(state.checked, c.checked) << c.mode;
  }
}

TEST(MenuState, ThemeTable) {
  auto m = menu();
  auto theme = m->get(shell::RESERVED_EDIT)->get_submenu("menu-theme");
  struct Case {
    const char* theme;
    bool enabled;
    std::vector<std::string> checked;
  };
  // "nope" and "Deep-Space" leave the submenu enabled with no theme checked; only the empty theme
  // disables it.
  const Case cases[] = {{"deep-space", true, {"deep-space"}}, {"", false, {}}, {"nope", true, {}}, {"Deep-Space", true, {}}};
  for (auto& c : cases) {
    app::set_menu_theme(m.get(), c.theme);
    EXPECT_EQ(theme->is_enabled(), c.enabled) << c.theme;
    std::vector<std::string> checked;
    for (auto& choice : app::kThemeItems) {
      auto item = theme->get_check("theme-" + std::string(choice.code));
      EXPECT_TRUE(item->is_enabled()) << "the items' own flags never change";
      if (item->is_checked()) checked.push_back(std::string(choice.code));
    }
    EXPECT_EQ(checked, c.checked) << c.theme;
  }
}

TEST(MenuState, PinnedAndHiddenTable) {
  auto m = menu();
  auto edit = m->get(shell::RESERVED_EDIT);
  struct Case {
    const char* text;
    bool enabled, checked;
  };
  // Only the exact bytes "true" set the mark. "TRUE" and " true" count as values, so the item is
  // enabled but unchecked.
  const Case cases[] = {{"true", true, true}, {"false", true, false}, {"TRUE", true, false}, {"", false, false}, {" true", true, false}};
  for (auto& c : cases) {
    app::set_menu_pinned(m.get(), c.text);
    app::set_menu_hidden(m.get(), c.text);
    for (const char* id : {"pinned", "hidden"}) {
      EXPECT_EQ(edit->get_check(id)->is_enabled(), c.enabled) << id << " " << c.text;
      EXPECT_EQ(edit->get_check(id)->is_checked(), c.checked) << id << " " << c.text;
    }
  }
}

TEST(MenuState, AMenuWithoutTheItemsIsLeftAlone) {
  // A menu without Edit, and one whose `pinned` is a plain item and which lacks a mode item.
  auto plain_pinned = shell::make_item("pinned", "Pinned", false, std::nullopt).value();
  // The items start disabled and unchecked, so even a partial change by a setter would be visible.
  auto hidden = shell::make_check_item("hidden", "Hidden", false, false, std::nullopt).value();
  auto ts = shell::make_check_item("mode-ts", "TypeScript", false, false, std::nullopt).value();
  auto edit = shell::make_submenu("Edit", std::string(shell::RESERVED_EDIT), true, {plain_pinned, hidden, ts}).value();
  auto odd = shell::Menu::create({edit}).value();
  // get_check finds no check item under this id, as it is a plain one, and the setter returns
  // before enabling it.
  app::set_menu_pinned(odd.get(), "true");
  app::set_menu_mode(odd.get(), "ts");  // ten mode items missing: no change at all
  // This Edit menu has no theme submenu, so the setter stops at that lookup.
  app::set_menu_theme(odd.get(), "air");
  EXPECT_FALSE(odd->get(shell::RESERVED_EDIT)->get("pinned")->is_enabled());
  EXPECT_FALSE(odd->get(shell::RESERVED_EDIT)->get_check("mode-ts")->is_enabled());
  EXPECT_FALSE(odd->get(shell::RESERVED_EDIT)->get_check("mode-ts")->is_checked());

  auto file = shell::make_submenu("File", std::string(shell::RESERVED_FILE), true, {}).value();
  auto no_edit = shell::Menu::create({file}).value();
  app::set_menu_mode(no_edit.get(), "ts");
  app::set_menu_theme(no_edit.get(), "");
  app::set_menu_hidden(no_edit.get(), "true");
  app::set_menu_pinned(nullptr, "true");  // no menu at all
  // Nothing is left to compare; reaching this line without a crash is the result.
  SUCCEED();
}

}  // namespace
