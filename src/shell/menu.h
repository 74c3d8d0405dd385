// The application menu as data: one tree, built once, mirrored by the backend. Nodes
// are created with the factory functions below and looked up by id; handles stay valid
// as long as the menu lives. Changes may be asked for from any thread: they are carried
// to the main thread (through the marshaller the application installs) and the asking
// thread waits until they are done.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell {

// The ids of the standard submenus. The Window and Help submenus get the system's roles.
inline constexpr std::string_view RESERVED_FILE = "__shell.file";
inline constexpr std::string_view RESERVED_EDIT = "__shell.edit";
inline constexpr std::string_view RESERVED_WINDOW = "__shell.window";
inline constexpr std::string_view RESERVED_HELP = "__shell.help";

enum class StandardKind {
  About, Services, Hide, HideOthers, Quit,
  Undo, Redo, Cut, Copy, Paste, SelectAll,
  CloseWindow, Fullscreen, Minimize, Maximize,
};

// The title the shell gives a standard item ("Select All", "Hide Others").
const char* standard_title(StandardKind kind);

// What the About item shows; eleven optional fields.
struct AboutMetadata {
  std::optional<std::string> name, version, short_version;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::string> comments, copyright, license, website, website_label, credits, icon;
};

// An accelerator in the grammar "Mod+Mod+Key" (modifiers CmdOrCtrl, Ctrl, Shift, Alt).
struct Accelerator {
  enum Modifier : unsigned { primary = 1, control = 2, shift = 4, alt = 8 };
  unsigned modifiers = 0;
  std::string key;   // "N", "1", ".", "/"
  std::string text;  // as written

  // Parses an accelerator text; the error names what is wrong.
  static Result<Accelerator> parse(std::string_view text);
  // The toolkit's accelerator name: "<Shift><Primary>s", "<Primary>period".
  std::string gtk_name() const;
};

enum class NodeKind { Submenu, Item, Check, Standard, Separator };

class Menu;
struct MenuNode;

// A typed, cheap handle on one node. All reads are of the model; all writes go through
// the menu's marshaller. A write on a menu whose main loop has ended answers its error.
class MenuItemHandle {
 public:
  const std::string& id() const;
  NodeKind kind() const;
  std::string text() const;
  bool is_enabled() const;
  std::optional<std::string> accelerator() const;
  Result<void> set_enabled(bool enabled);
  Result<void> set_text(std::string text);

 protected:
  friend class Menu;
  friend class SubmenuHandle;
  MenuItemHandle(Menu* menu, std::shared_ptr<MenuNode> node) : menu_(menu), node_(std::move(node)) {}
  Menu* menu_;
  std::shared_ptr<MenuNode> node_;
};

class CheckItemHandle : public MenuItemHandle {
 public:
  bool is_checked() const;
  Result<void> set_checked(bool checked);

 private:
  friend class Menu;
  friend class SubmenuHandle;
  using MenuItemHandle::MenuItemHandle;
};

class SubmenuHandle : public MenuItemHandle {
 public:
  // Direct children only.
  std::optional<MenuItemHandle> get(std::string_view id) const;
  std::optional<CheckItemHandle> get_check(std::string_view id) const;
  std::optional<SubmenuHandle> get_submenu(std::string_view id) const;
  std::size_t size() const;

 private:
  friend class Menu;
  using MenuItemHandle::MenuItemHandle;
};

// The nodes handed to the factories. Built before the menu exists.
using NodePtr = std::shared_ptr<MenuNode>;

Result<NodePtr> make_item(std::string id, std::string title, bool enabled, std::optional<std::string> accelerator);
Result<NodePtr> make_check_item(std::string id, std::string title, bool enabled, bool checked,
                                std::optional<std::string> accelerator);
Result<NodePtr> make_standard(StandardKind kind, std::optional<AboutMetadata> about = std::nullopt);
NodePtr make_separator();
// `id` empty: the menu assigns one.
Result<NodePtr> make_submenu(std::string title, std::string id, bool enabled, std::vector<NodePtr> children);

struct MenuNode {
  NodeKind kind;
  std::string id;
  std::string title;
  std::optional<Accelerator> accelerator;
  bool enabled = true;
  bool checked = false;
  StandardKind standard{};
  std::optional<AboutMetadata> about;
  std::vector<NodePtr> children;
};

// A snapshot of one node, for the backend to render and for tests to compare.
struct MenuSnapshot {
  NodeKind kind;
  std::string id;
  std::string title;
  std::optional<std::string> accelerator;
  bool enabled;
  bool checked;
  std::optional<StandardKind> standard;
  std::vector<MenuSnapshot> children;
};

class Menu {
 public:
  // Fails when two nodes share an id.
  static Result<std::unique_ptr<Menu>> create(std::vector<NodePtr> submenus);

  // Top-level submenus only.
  std::optional<SubmenuHandle> get(std::string_view id) const;
  std::optional<MenuItemHandle> get_item(std::string_view id) const;  // top level, any kind
  std::size_t size() const;
  std::vector<SubmenuHandle> submenus() const;

  // Any node anywhere in the tree (the shell's own look-up for picks and accelerators).
  std::optional<MenuItemHandle> find_anywhere(std::string_view id) const;
  std::optional<CheckItemHandle> find_check_anywhere(std::string_view id) const;
  std::optional<StandardKind> standard_kind(std::string_view id) const;
  // The item with this accelerator text, if any.
  std::optional<MenuItemHandle> find_accelerator(std::string_view text) const;
  // The About metadata of the About item, if the menu has one.
  std::optional<AboutMetadata> about() const;

  std::vector<MenuSnapshot> snapshot() const;

  // Installed by the application: runs a change on the main thread and waits.
  using Marshaller = std::function<Result<void>(const std::function<void()>&)>;
  void set_marshaller(Marshaller marshaller);
  // Called on the main thread after every change, with the changed node's id.
  void set_observer(std::function<void(const std::string&)> observer);

 private:
  friend class MenuItemHandle;
  friend class CheckItemHandle;
  Result<void> change(const NodePtr& node, const std::function<void(MenuNode&)>& edit);
  std::vector<NodePtr> roots_;
  Marshaller marshaller_;
  std::function<void(const std::string&)> observer_;
  mutable std::mutex mutex_;  // guards the node fields against reads from other threads
};

}  // namespace shell
