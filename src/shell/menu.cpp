/*
 * Builds menus as trees of shared nodes, checks them, and gives out handles through which single
 * nodes are read and changed. The `make_` functions produce the nodes, `Menu::create` takes the
 * roots, and the lookups pair a found node with its menu in a handle. The handles' setters all go
 * through `Menu::change`, which edits under the menu's mutex and then tells the observer. Titles,
 * enabled and checked states are read under that mutex; lookups walk ids, kinds, children and
 * accelerators without it, since the setters leave those alone.
 */
#include "shell/menu.h"

#include <atomic>
#include <cctype>
#include <set>

namespace shell {
namespace {

// Ids for nodes made without one: "__shell.node.1", then "__shell.node.2" and so on. The counter
// is atomic and shared by the whole program, so two menus do not get the same assigned id.
std::string assigned_id() {
  static std::atomic<unsigned> next{1};
  return "__shell.node." + std::to_string(next++);
}

NodePtr node_of(NodeKind kind, std::string id, std::string title) {
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->id = id.empty() ? assigned_id() : std::move(id);
  node->title = std::move(title);
  return node;
}

// Keeps three outcomes apart: no text gives an empty optional, valid text an accelerator, and bad
// text an error.
Result<std::optional<Accelerator>> parse_optional(const std::optional<std::string>& text) {
  if (!text) return std::optional<Accelerator>{};
  auto parsed = Accelerator::parse(*text);
  if (!parsed) return error(parsed.error());
  return std::optional<Accelerator>(std::move(parsed).value());
}

}  // namespace

const char* standard_title(StandardKind kind) {
  switch (kind) {
    case StandardKind::About: return "About";
    case StandardKind::Services: return "Services";
    case StandardKind::Hide: return "Hide";
    case StandardKind::HideOthers: return "Hide Others";
    case StandardKind::Quit: return "Quit";
    case StandardKind::Undo: return "Undo";
    case StandardKind::Redo: return "Redo";
    case StandardKind::Cut: return "Cut";
    case StandardKind::Copy: return "Copy";
    case StandardKind::Paste: return "Paste";
    case StandardKind::SelectAll: return "Select All";
    case StandardKind::CloseWindow: return "Close Window";
    case StandardKind::Fullscreen: return "Fullscreen";
    case StandardKind::Minimize: return "Minimize";
    case StandardKind::Maximize: return "Maximize";
  }
  // Reached only by a value outside the cases above.
  return "";
}

namespace {

// Walks the whole subtree and sets `clash` when an id comes up twice; `seen` is shared across the
// roots, so ids must differ over the entire menu. The same node placed twice clashes with itself.
// Separators are exempt, so one separator may be reused.
void collect_ids(const NodePtr& node, std::set<std::string>& seen, bool& clash) {
  if (node->kind != NodeKind::Separator && !seen.insert(node->id).second) clash = true;
  for (auto& child : node->children) collect_ids(child, seen, clash);
}

// Looks at this one level only, not at the children.
NodePtr find_in(const std::vector<NodePtr>& nodes, std::string_view id) {
  for (auto& node : nodes) {
    if (node->id == id) return node;
  }
  return nullptr;
}

// Depth first, a node before its children, so with several matches the first in menu order wins.
NodePtr find_deep(const std::vector<NodePtr>& nodes, const std::function<bool(const MenuNode&)>& match) {
  for (auto& node : nodes) {
    if (match(*node)) return node;
    if (auto found = find_deep(node->children, match)) return found;
  }
  return nullptr;
}

// Copies a node and its subtree into plain values that share nothing with the menu. The caller
// holds the menu's mutex, since titles and states may be changed meanwhile.
MenuSnapshot snapshot_of(const MenuNode& node) {
  MenuSnapshot out{node.kind, node.id, node.title, std::nullopt, node.enabled, node.checked, std::nullopt, {}};
  if (node.accelerator) out.accelerator = node.accelerator->text;
  if (node.kind == NodeKind::Standard) out.standard = node.standard;
  for (auto& child : node.children) out.children.push_back(snapshot_of(*child));
  return out;
}

}  // namespace

// Splits the text at plus signs: the last part is the key, the ones before it are modifiers in any
// order. "Ctrl+Shift+S" gives the parts "Ctrl", "Shift" and "S". The original text is kept for
// display and for error messages.
Result<Accelerator> Accelerator::parse(std::string_view text) {
  Accelerator out;
  out.text = std::string(text);
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    // A plus sign separates only when something stands before it; otherwise it is taken as a
    // character. So "Ctrl++" splits into "Ctrl" and the key "+", while "Ctrl+" leaves nothing
    // after the separator and is refused below.
    if (c == '+' && !current.empty()) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (current.empty()) return error("accelerator `" + out.text + "` has no key");
  parts.push_back(current);
  // Stops short of the last part, which is the key.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto& part = parts[i];
    if (part == "CmdOrCtrl" || part == "CommandOrControl") out.modifiers |= primary;
    else if (part == "Ctrl" || part == "Control") out.modifiers |= control;
    else if (part == "Shift") out.modifiers |= shift;
    else if (part == "Alt" || part == "Option") out.modifiers |= alt;
    else return error("accelerator `" + out.text + "` has an unknown modifier `" + part + "`");
  }
  out.key = parts.back();
  // A key is a single character, or an F followed by a digit, such as "F5" or "F11". The cast
  // matters because `isdigit` is undefined for negative values, which a plain char may hold.
  if (out.key.size() != 1 && !(out.key.size() >= 2 && out.key[0] == 'F' && std::isdigit(static_cast<unsigned char>(out.key[1]))))
    return error("accelerator `" + out.text + "` has an unknown key `" + out.key + "`");
  return out;
}

// Writes the accelerator in GTK's syntax, modifiers in a fixed order whatever order the text had:
// "CmdOrCtrl+Shift+S" becomes "<Shift><Primary>s", and "Ctrl+," becomes "<Control>comma". Function
// keys keep their name.
std::string Accelerator::gtk_name() const {
  std::string name;
  if (modifiers & shift) name += "<Shift>";
  if (modifiers & control) name += "<Control>";
  if (modifiers & alt) name += "<Alt>";
  if (modifiers & primary) name += "<Primary>";
  static const std::pair<const char*, const char*> named[] = {
      {".", "period"}, {",", "comma"}, {"/", "slash"}, {"-", "minus"}, {"=", "equal"},
      {";", "semicolon"}, {"'", "apostrophe"}, {"[", "bracketleft"}, {"]", "bracketright"}, {"\\", "backslash"},
  };
  for (auto& [symbol, keyname] : named) {
    if (key == symbol) return name + keyname;
  }
  if (key.size() == 1) return name + static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  return name + key;
}

Result<NodePtr> make_item(std::string id, std::string title, bool enabled, std::optional<std::string> accelerator) {
  // Checked here because `node_of` would quietly replace an empty id with an assigned one.
  if (id.empty()) return error("menu item `" + title + "` has no id");
  auto parsed = parse_optional(accelerator);
  if (!parsed) return error(parsed.error());
  auto node = node_of(NodeKind::Item, std::move(id), std::move(title));
  node->enabled = enabled;
  node->accelerator = std::move(parsed).value();
  return node;
}

// Builds a plain item first, so the id and accelerator rules are the same, then turns it into a
// check item.
Result<NodePtr> make_check_item(std::string id, std::string title, bool enabled, bool checked,
                                std::optional<std::string> accelerator) {
  auto node = make_item(std::move(id), std::move(title), enabled, std::move(accelerator));
  if (!node) return node;
  node.value()->kind = NodeKind::Check;
  node.value()->checked = checked;
  return node;
}

// The node gets an assigned id and a fixed title; `Menu::standard_kind` leads from that id back to
// the kind.
Result<NodePtr> make_standard(StandardKind kind, std::optional<AboutMetadata> about) {
  if (about && kind != StandardKind::About) return error(std::string("only About carries metadata, not ") + standard_title(kind));
  auto node = node_of(NodeKind::Standard, "", standard_title(kind));
  node->standard = kind;
  node->about = std::move(about);
  return node;
}

NodePtr make_separator() { return node_of(NodeKind::Separator, "", ""); }

// Null children are refused here because the tree walks dereference each child unchecked. An empty
// id is allowed and replaced by an assigned one.
Result<NodePtr> make_submenu(std::string title, std::string id, bool enabled, std::vector<NodePtr> children) {
  for (auto& child : children) {
    if (!child) return error("submenu `" + title + "` has a missing child");
  }
  auto node = node_of(NodeKind::Submenu, std::move(id), std::move(title));
  node->enabled = enabled;
  node->children = std::move(children);
  return node;
}

// Takes over the roots only once no root is null and no id repeats, so a failed call yields no
// menu.
Result<std::unique_ptr<Menu>> Menu::create(std::vector<NodePtr> submenus) {
  std::set<std::string> seen;
  bool clash = false;
  for (auto& node : submenus) {
    if (!node) return error("the menu has a missing submenu");
    collect_ids(node, seen, clash);
  }
  if (clash) return error("the menu holds two nodes with one id");
  auto menu = std::unique_ptr<Menu>(new Menu);
  menu->roots_ = std::move(submenus);
  return menu;
}

std::optional<SubmenuHandle> Menu::get(std::string_view id) const {
  auto node = find_in(roots_, id);
  if (!node || node->kind != NodeKind::Submenu) return std::nullopt;
  // Lookups are const, but a handle can change its node, hence the cast. The handle uses the
  // menu's mutex and `change`, so it must not outlive the menu.
  return SubmenuHandle(const_cast<Menu*>(this), node);
}

std::optional<MenuItemHandle> Menu::get_item(std::string_view id) const {
  auto node = find_in(roots_, id);
  if (!node) return std::nullopt;
  return MenuItemHandle(const_cast<Menu*>(this), node);
}

std::size_t Menu::size() const { return roots_.size(); }

std::vector<SubmenuHandle> Menu::submenus() const {
  std::vector<SubmenuHandle> out;
  for (auto& node : roots_) {
    if (node->kind == NodeKind::Submenu) out.push_back(SubmenuHandle(const_cast<Menu*>(this), node));
  }
  return out;
}

std::optional<MenuItemHandle> Menu::find_anywhere(std::string_view id) const {
  // Separators are skipped because their ids are not checked for clashes.
  auto node = find_deep(roots_, [&](const MenuNode& n) { return n.kind != NodeKind::Separator && n.id == id; });
  if (!node) return std::nullopt;
  return MenuItemHandle(const_cast<Menu*>(this), node);
}

std::optional<CheckItemHandle> Menu::find_check_anywhere(std::string_view id) const {
  auto node = find_deep(roots_, [&](const MenuNode& n) { return n.kind == NodeKind::Check && n.id == id; });
  if (!node) return std::nullopt;
  return CheckItemHandle(const_cast<Menu*>(this), node);
}

std::optional<StandardKind> Menu::standard_kind(std::string_view id) const {
  auto node = find_deep(roots_, [&](const MenuNode& n) { return n.kind == NodeKind::Standard && n.id == id; });
  if (!node) return std::nullopt;
  return node->standard;
}

// Compares the parsed modifiers and key, not the text, so "Shift+Ctrl+S" finds an item declared as
// "Control+Shift+S". Text that does not parse finds nothing.
std::optional<MenuItemHandle> Menu::find_accelerator(std::string_view text) const {
  auto wanted = Accelerator::parse(text);
  if (!wanted) return std::nullopt;
  auto node = find_deep(roots_, [&](const MenuNode& n) {
    return n.accelerator && n.accelerator->modifiers == wanted->modifiers && n.accelerator->key == wanted->key;
  });
  if (!node) return std::nullopt;
  return MenuItemHandle(const_cast<Menu*>(this), node);
}

// Empty both when there is no About entry and when the first one carries no metadata.
std::optional<AboutMetadata> Menu::about() const {
  auto node = find_deep(roots_, [](const MenuNode& n) {
    return n.kind == NodeKind::Standard && n.standard == StandardKind::About;
  });
  if (!node) return std::nullopt;
  return node->about;
}

std::vector<MenuSnapshot> Menu::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<MenuSnapshot> out;
  for (auto& node : roots_) out.push_back(snapshot_of(*node));
  return out;
}

// Neither this nor the observer is guarded by the mutex, so both belong in place before another
// thread can change the menu.
void Menu::set_marshaller(Marshaller marshaller) { marshaller_ = std::move(marshaller); }
void Menu::set_observer(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

// Applies one edit and reports the node's id to the observer, through the marshaller when there is
// one. `apply` refers to this call's arguments, so a marshaller has to run it before it returns,
// not keep it for later.
Result<void> Menu::change(const NodePtr& node, const std::function<void(MenuNode&)>& edit) {
  auto apply = [&] {
    {
      std::lock_guard lock(mutex_);
      edit(*node);
    }
    // Called after the lock is released, so the observer can take a snapshot or read a handle
    // without deadlocking.
    if (observer_) observer_(node->id);
  };
  if (!marshaller_) {
    apply();
    return {};
  }
  return marshaller_(apply);
}

const std::string& MenuItemHandle::id() const { return node_->id; }
NodeKind MenuItemHandle::kind() const { return node_->kind; }
std::string MenuItemHandle::text() const {
  std::lock_guard lock(menu_->mutex_);
  return node_->title;
}
bool MenuItemHandle::is_enabled() const {
  std::lock_guard lock(menu_->mutex_);
  return node_->enabled;
}
// Needs no lock, unlike the title and the states: the setters do not touch the accelerator.
std::optional<std::string> MenuItemHandle::accelerator() const {
  if (!node_->accelerator) return std::nullopt;
  return node_->accelerator->text;
}
Result<void> MenuItemHandle::set_enabled(bool enabled) {
  return menu_->change(node_, [enabled](MenuNode& n) { n.enabled = enabled; });
}
Result<void> MenuItemHandle::set_text(std::string text) {
  return menu_->change(node_, [text = std::move(text)](MenuNode& n) { n.title = text; });
}

bool CheckItemHandle::is_checked() const {
  std::lock_guard lock(menu_->mutex_);
  return node_->checked;
}
Result<void> CheckItemHandle::set_checked(bool checked) {
  return menu_->change(node_, [checked](MenuNode& n) { n.checked = checked; });
}

// Searches the direct children only; `Menu::find_anywhere` reaches deeper levels.
std::optional<MenuItemHandle> SubmenuHandle::get(std::string_view id) const {
  auto node = find_in(node_->children, id);
  if (!node) return std::nullopt;
  return MenuItemHandle(menu_, node);
}
std::optional<CheckItemHandle> SubmenuHandle::get_check(std::string_view id) const {
  auto node = find_in(node_->children, id);
  if (!node || node->kind != NodeKind::Check) return std::nullopt;
  return CheckItemHandle(menu_, node);
}
std::optional<SubmenuHandle> SubmenuHandle::get_submenu(std::string_view id) const {
  auto node = find_in(node_->children, id);
  if (!node || node->kind != NodeKind::Submenu) return std::nullopt;
  return SubmenuHandle(menu_, node);
}
std::size_t SubmenuHandle::size() const { return node_->children.size(); }

}  // namespace shell
