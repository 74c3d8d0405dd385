// The one application menu: its whole tree, with the ids the rest of the program uses
// to find items and to tell which item was picked.
#pragma once
#include <array>
#include <memory>
#include <string_view>

#include "shell/app.h"
#include "shell/menu.h"

namespace app {

struct MenuChoice {
  std::string_view code;
  std::string_view title;
};

// Cell modes in menu order (ts, md, html, sql, node, python, r, tex, dot, js, qvjs).
extern const std::array<MenuChoice, 11> kModeItems;
// Notebook themes in menu order.
extern const std::array<MenuChoice, 13> kThemeItems;

inline constexpr std::string_view kModePrefix = "mode-";
inline constexpr std::string_view kThemePrefix = "theme-";
inline constexpr std::string_view kThemeSubmenu = "menu-theme";

// Builds the menu. A plain or check item that cannot be made stops the process with the
// place; a standard item, a submenu or the menu answers the shell's error.
shell::Result<std::unique_ptr<shell::Menu>> create_menu(shell::App& app);

// The same from the context's package name, version and optional publisher/copyright.
shell::Result<std::unique_ptr<shell::Menu>> create_menu(const context::ApplicationContext& context);

}  // namespace app
