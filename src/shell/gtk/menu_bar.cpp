/*
 * Turns snapshots of the menu model into GTK menu rows and into a table of key bindings.
 * add_children and make_row call each other down the tree, and each row other than a separator is
 * recorded by id so that sync can later bring it in line with the model. Keys in the bar are only
 * painted; match is what finds the item for a key press. The bar holds the model by reference, so
 * the model must outlive it.
 */
#include "shell/gtk/menu_bar.h"

#include "shell/gtk/guard.h"

namespace shell::gtk {
namespace {

// With an about name of "Notes" the item reads "About Notes"; without one, the general title for
// the kind is used.
std::string standard_title(StandardKind kind, const Menu& menu) {
  if (kind == StandardKind::About) {
    auto about = menu.about();
    if (about && about->name) return "About " + *about->name;
  }
  return shell::standard_title(kind);
}

// A standard item takes its key from standard_accelerator alone, whatever the node's own
// accelerator says. For other items, a string that does not parse counts as no key.
std::optional<std::string> accelerator_name(const MenuSnapshot& node) {
  if (node.standard) {
    const char* name = standard_accelerator(*node.standard);
    return name ? std::optional<std::string>(name) : std::nullopt;
  }
  if (!node.accelerator) return std::nullopt;
  auto parsed = Accelerator::parse(*node.accelerator);
  if (!parsed) return std::nullopt;
  return parsed->gtk_name();
}

// Walks depth-first and visits a node before its id goes on `parents`, so a visitor sees only the
// enclosing submenus. The push and pop must stay paired, or later siblings would inherit a wrong
// path.
void collect(const std::vector<MenuSnapshot>& nodes, std::vector<std::string>& parents,
             const std::function<void(const MenuSnapshot&, const std::vector<std::string>&)>& visit) {
  for (const auto& node : nodes) {
    visit(node, parents);
    if (node.kind == NodeKind::Submenu) {
      parents.push_back(node.id);
      collect(node.children, parents, visit);
      parents.pop_back();
    }
  }
}

// The rows a submenu shows: items without a meaning here are left out, and with them
// the separators that would end up doubled or at an end.
std::vector<const MenuSnapshot*> shown_children(const std::vector<MenuSnapshot>& children) {
  std::vector<const MenuSnapshot*> out;
  for (const auto& child : children) {
    // Hidden items must go before separators are judged: for About, separator, Services,
    // separator, Quit, the second separator then finds the first at the back of `out` and is
    // dropped.
    if (child.standard && !standard_shown(*child.standard)) continue;
    if (child.kind == NodeKind::Separator && (out.empty() || out.back()->kind == NodeKind::Separator)) continue;
    out.push_back(&child);
  }
  while (!out.empty() && out.back()->kind == NodeKind::Separator) out.pop_back();
  return out;
}

}  // namespace

const char* standard_accelerator(StandardKind kind) {
  switch (kind) {
    case StandardKind::Quit: return "<Primary>q";
    case StandardKind::Undo: return "<Primary>z";
    case StandardKind::Redo: return "<Shift><Primary>z";
    case StandardKind::Cut: return "<Primary>x";
    case StandardKind::Copy: return "<Primary>c";
    case StandardKind::Paste: return "<Primary>v";
    case StandardKind::SelectAll: return "<Primary>a";
    case StandardKind::CloseWindow: return "<Primary>w";
    case StandardKind::Fullscreen: return "F11";
    case StandardKind::Minimize: return "<Primary>m";
    default: return nullptr;
  }
}

bool standard_shown(StandardKind kind) {
  return kind != StandardKind::Services && kind != StandardKind::Hide && kind != StandardKind::HideOthers;
}

MenuAccelerators::MenuAccelerators(const Menu& menu) {
  std::vector<std::string> parents;
  collect(menu.snapshot(), parents, [&](const MenuSnapshot& node, const std::vector<std::string>& path) {
    if (node.standard && !standard_shown(*node.standard)) return;
    auto name = accelerator_name(node);
    if (!name) return;
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(name->c_str(), &key, &mods);
    // A name GTK cannot parse leaves key at 0 and gets no binding. `path` is copied, since collect
    // goes on changing it.
    if (key) bindings_.push_back({node.id, path, key, mods});
  });
}

std::optional<std::string> MenuAccelerators::match(const Menu& menu, guint keyval, GdkModifierType state) const {
  // Lock bits such as Num Lock are masked out, as the comparison with a binding's modifiers is
  // exact.
  const auto mods = static_cast<GdkModifierType>(state & gtk_accelerator_get_default_mod_mask());
  // With Shift held, Z arrives as an upper-case keyval, while gtk_accelerator_parse stores
  // lower-case z; Shift itself still counts through the modifiers.
  const guint key = gdk_keyval_to_lower(keyval);
  for (const auto& binding : bindings_) {
    if (binding.key != key || binding.mods != mods) continue;
    auto item = menu.find_anywhere(binding.id);
    // The first binding for the key decides: if its item is gone or disabled, a later binding with
    // the same key is not tried.
    if (!item || !item->is_enabled()) return std::nullopt;
    for (const auto& parent : binding.parents) {
      auto submenu = menu.find_anywhere(parent);
      if (!submenu || !submenu->is_enabled()) return std::nullopt;
    }
    return binding.id;
  }
  return std::nullopt;
}

// Handlers connected in make_row keep a raw `this`, so the object must stay at one address for as
// long as its rows can be activated.
MenuBar::MenuBar(const Menu& menu, std::function<void(const std::string&)> picked)
    : menu_(menu), picked_(std::move(picked)), bar_(gtk_menu_bar_new()) {
  add_children(GTK_MENU_SHELL(bar_), menu_.snapshot());
}

void MenuBar::add_children(GtkMenuShell* shell, const std::vector<MenuSnapshot>& children) {
  for (const MenuSnapshot* child : shown_children(children)) gtk_menu_shell_append(shell, make_row(*child));
}

GtkWidget* MenuBar::make_row(const MenuSnapshot& node) {
  if (node.kind == NodeKind::Separator) return gtk_separator_menu_item_new();
  const std::string title = node.standard ? standard_title(*node.standard, menu_) : node.title;
  GtkWidget* row = node.kind == NodeKind::Check ? gtk_check_menu_item_new_with_label(title.c_str())
                                                : gtk_menu_item_new_with_label(title.c_str());
  Row record{row, node.kind};
  if (node.kind == NodeKind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    add_children(GTK_MENU_SHELL(submenu), node.children);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(row), submenu);
  } else {
    if (auto name = accelerator_name(node)) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(name->c_str(), &key, &mods);
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(row));
      if (key && GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    }
    // Set before the handler is connected, so the initial mark is not reported as a pick.
    if (node.kind == NodeKind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(row), node.checked);
    record.handler = g_signal_connect(row, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                                        auto* bar = static_cast<MenuBar*>(self);
                                        const char* picked = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "shell-id"));
                                        if (picked) guarded("a menu item", [&] { bar->picked_(picked); });
                                      }),
                                      this);
    // The row keeps its own copy of the id, freed with the row, because `node` need not outlive
    // this call.
    g_object_set_data_full(G_OBJECT(row), "shell-id", g_strdup(node.id.c_str()), g_free);
  }
  gtk_widget_set_sensitive(row, node.enabled);
  rows_[node.id] = record;
  return row;
}

void MenuBar::sync(const std::string& id) {
  auto found = rows_.find(id);
  if (found == rows_.end()) return;
  auto item = menu_.find_anywhere(id);
  if (!item) return;
  Row& row = found->second;
  gtk_widget_set_sensitive(row.widget, item->is_enabled());
  // Rows of any other kind keep the title make_row gave them.
  if (row.kind == NodeKind::Item || row.kind == NodeKind::Check || row.kind == NodeKind::Submenu)
    gtk_menu_item_set_label(GTK_MENU_ITEM(row.widget), item->text().c_str());
  if (row.kind == NodeKind::Check) {
    auto check = menu_.find_check_anywhere(id);
    auto* widget = GTK_CHECK_MENU_ITEM(row.widget);
    if (check && gtk_check_menu_item_get_active(widget) != check->is_checked()) {
      // Setting the mark emits "activate"; a mark the program sets is no pick.
      g_signal_handler_block(widget, row.handler);
      gtk_check_menu_item_set_active(widget, check->is_checked());
      g_signal_handler_unblock(widget, row.handler);
    }
  }
}

}  // namespace shell::gtk
