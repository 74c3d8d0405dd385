// The application menu drawn as a menu bar in a window, kept in step with the one menu
// model, and the menu's accelerators as the key handling of a window runs them.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/menu.h"

namespace shell::gtk {

// The accelerators of the whole menu, read once: the menu's items never change their keys.
class MenuAccelerators {
 public:
  explicit MenuAccelerators(const Menu& menu);
  // The id of the enabled item (in enabled submenus) that the key runs, if any.
  std::optional<std::string> match(const Menu& menu, guint keyval, GdkModifierType state) const;

 private:
  struct Binding {
    std::string id;
    std::vector<std::string> parents;  // submenus the item sits in, outermost first
    guint key;
    GdkModifierType mods;
  };
  std::vector<Binding> bindings_;
};

// The key a standard item carries on this desktop ("<Primary>z" for Undo), or none.
const char* standard_accelerator(StandardKind kind);
// Whether a standard item has a meaning on this desktop (Services and Hide have none).
bool standard_shown(StandardKind kind);

class MenuBar {
 public:
  // `picked` runs with the id of every item the user picks.
  MenuBar(const Menu& menu, std::function<void(const std::string&)> picked);
  GtkWidget* widget() const { return bar_; }
  // Redraws the node `id` as the model holds it now; reports no pick.
  void sync(const std::string& id);

 private:
  struct Row {
    GtkWidget* widget;
    NodeKind kind;
    gulong handler = 0;
  };
  void add_children(GtkMenuShell* shell, const std::vector<MenuSnapshot>& children);
  GtkWidget* make_row(const MenuSnapshot& node);

  const Menu& menu_;
  std::function<void(const std::string&)> picked_;
  GtkWidget* bar_;
  std::map<std::string, Row> rows_;
};

}  // namespace shell::gtk
