#include "lib/menu_state.h"

#include <optional>
#include <string>
#include <vector>

#include "menu/create_menu.h"
#include "shell/output.h"

namespace app {
namespace {

// Failures of these calls happen only once the loop has stopped taking requests;
// the menu then no longer matters.
void apply(shell::Result<void> outcome) { (void)outcome; }

template <std::size_t N>
std::optional<std::vector<shell::CheckItemHandle>> find_checks(const shell::SubmenuHandle& parent,
                                                               const std::array<MenuChoice, N>& choices,
                                                               std::string_view prefix) {
  std::vector<shell::CheckItemHandle> found;
  for (auto& choice : choices) {
    auto handle = parent.get_check(std::string(prefix) + std::string(choice.code));
    if (!handle) return std::nullopt;
    found.push_back(*handle);
  }
  return found;
}

std::optional<shell::SubmenuHandle> edit_submenu(shell::Menu* menu) {
  if (!menu) return std::nullopt;
  return menu->get(shell::RESERVED_EDIT);
}

void set_flag_item(shell::Menu* menu, std::string_view id, std::string_view value) {
  auto edit = edit_submenu(menu);
  if (!edit) return;
  auto item = edit->get_check(id);
  if (!item) return;
  apply(item->set_enabled(!value.empty()));
  apply(item->set_checked(value == "true"));
}

}  // namespace

void set_menu_mode(shell::Menu* menu, std::string_view mode) {
  auto edit = edit_submenu(menu);
  if (!edit) return;
  auto items = find_checks(*edit, kModeItems, kModePrefix);
  if (!items) return;
  for (std::size_t i = 0; i < items->size(); ++i) {
    apply((*items)[i].set_enabled(!mode.empty()));
    apply((*items)[i].set_checked(kModeItems[i].code == mode));
  }
}

void set_menu_theme(shell::Menu* menu, std::string_view theme) {
  auto edit = edit_submenu(menu);
  if (!edit) return;
  auto submenu = edit->get_submenu(kThemeSubmenu);
  if (!submenu) return;
  auto items = find_checks(*submenu, kThemeItems, kThemePrefix);
  if (!items) return;
  // The theme items keep their own enabled flags: a disabled submenu hides them all.
  apply(submenu->set_enabled(!theme.empty()));
  for (std::size_t i = 0; i < items->size(); ++i) apply((*items)[i].set_checked(kThemeItems[i].code == theme));
}

void keep_choice_checked(shell::Menu* menu, std::string_view id) {
  if (!menu) return;
  if (id.rfind(kModePrefix, 0) != 0 && id.rfind(kThemePrefix, 0) != 0) return;
  // A pick flips a check item's mark; a mode or theme is a choice of one, so picking the one
  // already chosen must leave it chosen, not clear it.
  if (auto item = menu->find_check_anywhere(id)) apply(item->set_checked(true));
}

void set_menu_pinned(shell::Menu* menu, std::string_view pinned) { set_flag_item(menu, "pinned", pinned); }
void set_menu_hidden(shell::Menu* menu, std::string_view hidden) { set_flag_item(menu, "hidden", hidden); }

void set_window_title(shell::Window& window, const std::string& title) {
  // The only refusal is a loop that takes no more requests: nothing sensible is left to do.
  if (auto set = window.set_title(title); !set) shell::fatal("Unable to set title");
}

void set_window_edited(shell::Window& window, bool edited) {
  // A window going away has no mark to set.
  (void)window.set_document_edited(edited);
}

}  // namespace app
