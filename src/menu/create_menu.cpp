/*
 * The application menu is built bottom-up here, each submenu from children that already exist, and
 * then joined into one menu. Two kinds of failure are kept apart: plain and check items stop the
 * process, while standard items and submenus store the first error, which is returned at the end.
 * The mode and theme tables supply both the order of their items and the second half of the item
 * ids.
 */
#include "menu/create_menu.h"

#include <source_location>
#include <string>
#include <vector>

#include "shell/output.h"

namespace app {

// The order is also the shortcut order: the first six entries get the digits 1 to 6, so moving or
// inserting an entry reassigns keys. The code becomes part of the item id, as in "mode-ts".
const std::array<MenuChoice, 11> kModeItems = {{
    {"ts", "TypeScript"}, {"md", "Markdown"}, {"html", "HTML"}, {"sql", "SQL"}, {"node", "Node.js"},
    {"python", "Python"}, {"r", "R"}, {"tex", "TeX"}, {"dot", "DOT"}, {"js", "JavaScript"},
    {"qvjs", "Quorvalent JavaScript"},
}};

// Each code follows the theme prefix to make an id such as "theme-deep-space". The array size is
// also written in the header's declaration, so a new theme means changing both.
const std::array<MenuChoice, 13> kThemeItems = {{
    {"air", "Air"}, {"coffee", "Coffee"}, {"cotton", "Cotton"}, {"deep-space", "Deep Space"},
    {"glacier", "Glacier"}, {"ink", "Ink"}, {"midnight", "Midnight"}, {"near-midnight", "Near Midnight"},
    {"ocean-floor", "Ocean Floor"}, {"parchment", "Parchment"}, {"slate", "Slate"}, {"stark", "Stark"},
    {"sun-faded", "Sun-faded"},
}};

namespace {

using shell::NodePtr;
using shell::Result;
using shell::StandardKind;

// Plain and check items are built from fixed texts; failing to build one is a defect
// of this file, reported with its place.
NodePtr must(Result<NodePtr> node, std::source_location where = std::source_location::current()) {
  // A default source_location argument is evaluated at the call, so `where` names the caller's
  // line. The helpers below take their own and pass it on; otherwise each failure would be
  // reported at the helper instead of at the item.
  if (!node)
    shell::fatal(std::string("failed to build a menu item at src/menu/create_menu.cpp:") + std::to_string(where.line()) +
                 ": " + node.error());
  return std::move(node).value();
}

// A plain item, enabled from the start.
NodePtr item(std::string id, std::string title, std::optional<std::string> accelerator = std::nullopt,
             std::source_location where = std::source_location::current()) {
  return must(shell::make_item(std::move(id), std::move(title), true, std::move(accelerator)), where);
}

// A check item always starts unchecked; only its enabled state is the caller's choice.
NodePtr check(std::string id, std::string title, bool enabled, std::optional<std::string> accelerator = std::nullopt,
              std::source_location where = std::source_location::current()) {
  return must(shell::make_check_item(std::move(id), std::move(title), enabled, false, std::move(accelerator)), where);
}

}  // namespace

Result<std::unique_ptr<shell::Menu>> create_menu(shell::App& app) { return create_menu(app.context()); }

Result<std::unique_ptr<shell::Menu>> create_menu(const context::ApplicationContext& context) {
  // Every container is built after its children; the first failure ends the build.
  std::optional<std::string> failure;
  // Makes a predefined item. On failure it returns null and keeps the error only if none is stored
  // yet, because the remaining children of the same list are still built after a failure.
  auto standard = [&](StandardKind kind, std::optional<shell::AboutMetadata> about = std::nullopt) -> NodePtr {
    auto node = shell::make_standard(kind, std::move(about));
    if (!node) {
      if (!failure) failure = node.error();
      return nullptr;
    }
    return std::move(node).value();
  };
  // The children are arguments, so they are built before this body runs. If one failed, the early
  // return keeps a list with a null in it from reaching make_submenu. It also means no error is
  // stored at the assignment below, so nothing earlier is overwritten. If Services fails, for
  // example, the app menu and each submenu after it come back null, and the error about Services
  // is the one returned.
  auto submenu = [&](std::string title, std::string_view id, std::vector<NodePtr> children) -> NodePtr {
    if (failure) return nullptr;
    auto node = shell::make_submenu(std::move(title), std::string(id), true, std::move(children));
    if (!node) {
      failure = node.error();
      return nullptr;
    }
    return std::move(node).value();
  };
  auto separator = [] { return shell::make_separator(); };

  shell::AboutMetadata about;
  about.name = context.packageInformation.name;
  about.version = context.packageInformation.version.to_string();
  about.short_version = "1.0";
  if (context.configuration.bundle.copyright) about.copyright = context.configuration.bundle.copyright;
  if (context.configuration.bundle.publisher)
    about.authors = std::vector<std::string>{*context.configuration.bundle.publisher};

  // This submenu is titled with the package name and has an empty id, so it cannot be looked up by
  // id as the theme submenu can.
  NodePtr app_menu = submenu(context.packageInformation.name, "",
                             {standard(StandardKind::About, about), separator(), standard(StandardKind::Services),
                              separator(), standard(StandardKind::Hide), standard(StandardKind::HideOthers),
                              separator(), standard(StandardKind::Quit)});

  NodePtr file = submenu("File", shell::RESERVED_FILE,
                         {item("new", "New", "CmdOrCtrl+N"), separator(), item("open", "Open\u2026", "CmdOrCtrl+O"),
                          separator(), item("save", "Save", "CmdOrCtrl+S"),
                          item("save_as", "Save As\u2026", "Shift+CmdOrCtrl+S"), separator(),
                          standard(StandardKind::CloseWindow), separator(), item("print", "Print", "CmdOrCtrl+P")});

  // Themes are built enabled, unlike the mode items further down.
  std::vector<NodePtr> themes;
  for (auto& theme : kThemeItems)
    themes.push_back(check(std::string(kThemePrefix) + std::string(theme.code), std::string(theme.title), true));
  NodePtr theme_menu = submenu("Theme", kThemeSubmenu, std::move(themes));

  // The list is only the top of the Edit menu; the modes, a separator and the two cell switches
  // are appended before the submenu is made.
  std::vector<NodePtr> edit_children = {standard(StandardKind::Undo), standard(StandardKind::Redo), separator(),
                                        standard(StandardKind::Cut),  standard(StandardKind::Copy), standard(StandardKind::Paste),
                                        standard(StandardKind::SelectAll), separator(), theme_menu, separator()};
  for (std::size_t i = 0; i < kModeItems.size(); ++i) {
    std::optional<std::string> accelerator;
    // Index 0 gives "CmdOrCtrl+1" for TypeScript and index 5 gives "CmdOrCtrl+6" for Python. From
    // index 6, R, the accelerator stays empty and the item has no shortcut.
    if (i < 6) accelerator = "CmdOrCtrl+" + std::to_string(i + 1);
    // Modes start disabled and unchecked, the same state they are reset to when an editor window
    // is destroyed. Pinned and Hidden below start that way too.
    edit_children.push_back(check(std::string(kModePrefix) + std::string(kModeItems[i].code),
                                  std::string(kModeItems[i].title), false, accelerator));
  }
  edit_children.push_back(separator());
  edit_children.push_back(check("pinned", "Pinned", false, "CmdOrCtrl+."));
  edit_children.push_back(check("hidden", "Hidden", false, "CmdOrCtrl+,"));
  NodePtr edit = submenu("Edit", shell::RESERVED_EDIT, std::move(edit_children));

  NodePtr view = submenu("View", "", {item("reload", "Reload", "CmdOrCtrl+R"), standard(StandardKind::Fullscreen)});
  NodePtr window = submenu("Window", shell::RESERVED_WINDOW,
                           {standard(StandardKind::Minimize), standard(StandardKind::Maximize)});
  // Some ids use underscores and others hyphens. Picks are told apart by these exact strings, so a
  // respelling here must be matched wherever the id is handled.
  NodePtr help = submenu("Help", shell::RESERVED_HELP,
                         {item("keyboard_shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/"), item("welcome", "Welcome"),
                          item("user-guide", "User Guide"), item("release_notes", "Release Notes"),
                          item("report_issue", "Report Issue"), separator(),
                          item("reset-anthropic-api-key", "Reset Anthropic API Key"), item("sign-in-out", "Sign Out")});
  // This has to come before the menu is created: after a failure at least one of the submenus
  // below is null.
  if (failure) return shell::error(*failure);
  return shell::Menu::create({app_menu, file, edit, view, window, help});
}

}  // namespace app
