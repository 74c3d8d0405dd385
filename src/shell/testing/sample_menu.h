// A menu shaped like a program's, for tests of the shell: an application submenu with
// the standard items, File, Edit (standard items, a Theme submenu, disabled mode checks,
// two checks), View, Window and Help, with ids and accelerators of the usual kinds.
#pragma once
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "context/application_context.h"
#include "shell/menu.h"

namespace shell::testing {

// Builds the tree from the leaves up, with small lambdas wrapping the node factories so that menus
// read as nested lists. A factory that fails aborts the whole build by exception, and the catch at
// the end turns that back into the returned error, so callers get a Result and no half-built menu.
inline Result<std::unique_ptr<Menu>> sample_menu(const context::ApplicationContext& context) {
  // Unwraps a node or throws its error text, since a failed Result cannot be checked in the middle
  // of a braced list.
  auto made = [](Result<NodePtr> node) {
    if (!node) throw std::runtime_error(node.error());
    return std::move(node).value();
  };
  auto item = [&](std::string id, std::string title, std::optional<std::string> accelerator = std::nullopt) {
    return made(make_item(std::move(id), std::move(title), true, std::move(accelerator)));
  };
  auto check = [&](std::string id, std::string title, bool enabled, std::optional<std::string> accelerator = std::nullopt) {
    return made(make_check_item(std::move(id), std::move(title), enabled, false, std::move(accelerator)));
  };
  auto standard = [&](StandardKind kind, std::optional<AboutMetadata> about = std::nullopt) {
    return made(make_standard(kind, std::move(about)));
  };
  auto submenu = [&](std::string title, std::string_view id, std::vector<NodePtr> children) {
    return made(make_submenu(std::move(title), std::string(id), true, std::move(children)));
  };
  try {
    AboutMetadata about;
    // Name and version come from the context, so a test that passes another context gets matching
    // About data and application submenu title.
    about.name = context.packageInformation.name;
    about.version = context.packageInformation.version.to_string();
    auto app_menu = submenu(context.packageInformation.name, "",
                            {standard(StandardKind::About, about), make_separator(), standard(StandardKind::Services),
                             make_separator(), standard(StandardKind::Hide), standard(StandardKind::HideOthers),
                             make_separator(), standard(StandardKind::Quit)});
    auto file = submenu("File", RESERVED_FILE,
                        {item("new", "New", "CmdOrCtrl+N"), make_separator(), item("open", "Open\u2026", "CmdOrCtrl+O"),
                         make_separator(), item("save", "Save", "CmdOrCtrl+S"),
                         item("save_as", "Save As\u2026", "Shift+CmdOrCtrl+S"), make_separator(),
                         standard(StandardKind::CloseWindow), make_separator(), item("print", "Print", "CmdOrCtrl+P")});
    // Built ahead of Edit, which takes it as a child. Both checks here are enabled, unlike the
    // five placed directly in Edit.
    auto theme = submenu("Theme", "menu-theme", {check("theme-air", "Air", true), check("theme-deep-space", "Deep Space", true)});
    // The theme node is copied into the list, because elements of a braced list cannot be moved
    // out. The R check omits its accelerator and so passes nullopt.
    auto edit = submenu("Edit", RESERVED_EDIT,
                        {standard(StandardKind::Undo), standard(StandardKind::Redo), make_separator(),
                         standard(StandardKind::Cut), standard(StandardKind::Copy), standard(StandardKind::Paste),
                         standard(StandardKind::SelectAll), make_separator(), theme, make_separator(),
                         check("mode-ts", "TypeScript", false, "CmdOrCtrl+1"),
                         check("mode-python", "Python", false, "CmdOrCtrl+6"), check("mode-r", "R", false),
                         make_separator(), check("pinned", "Pinned", false, "CmdOrCtrl+."),
                         check("hidden", "Hidden", false, "CmdOrCtrl+,")});
    auto view = submenu("View", "", {item("reload", "Reload", "CmdOrCtrl+R"), standard(StandardKind::Fullscreen)});
    auto window = submenu("Window", RESERVED_WINDOW, {standard(StandardKind::Minimize), standard(StandardKind::Maximize)});
    auto help = submenu("Help", RESERVED_HELP,
                        {item("keyboard_shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/"), item("sign-in-out", "Sign Out")});
    // List order is the order handed to Menu::create, whose own result is returned directly rather
    // than through `made`.
    return Menu::create({app_menu, file, edit, view, window, help});
  } catch (const std::runtime_error& failure) {
    // Braced lists evaluate left to right, so the text is that of the first node to fail: if
    // "open" is refused, "save" is never made. Exceptions not derived from runtime_error pass
    // through to the caller.
    return error(failure.what());
  }
}

}  // namespace shell::testing
