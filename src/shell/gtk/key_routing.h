// Page-first key handling for a window: a key goes to the focused page first, and the
// menu's accelerators run only for keys the page did not handle (Ctrl+Z in a cell
// editor is the editor's undo, not the menu's).
#pragma once
#include <gtk/gtk.h>

#include <deque>
#include <functional>

namespace shell::gtk {

class KeyRouter {
 public:
  // `accelerators` runs the menu item a key press stands for and answers whether one ran.
  KeyRouter(GtkWindow* window, GtkWidget* page, std::function<bool(const GdkEventKey&)> accelerators);
  ~KeyRouter();
  KeyRouter(const KeyRouter&) = delete;
  KeyRouter& operator=(const KeyRouter&) = delete;

  // While `stuck` holds, key presses run the menu's accelerators before the page sees
  // them: a page that does not answer would keep them for ever.
  void bypass_page_when(std::function<bool()> stuck) { stuck_ = std::move(stuck); }

 private:
  // A key event handed to the page. The page hands back each event it does not handle,
  // re-dispatched to the window with the same time and key; several can be outstanding.
  struct Sent {
    GdkEventType type;
    guint32 time;
    guint keyval;
    guint16 keycode;
    bool operator==(const Sent&) const = default;
  };
  static gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer self);
  bool handle(GdkEventKey* event);
  bool take_returned(const Sent& sent);
  // A key the page did not take: the menu's accelerators, then the window's own keys.
  void declined(GdkEventKey* event);

  GtkWindow* window_;
  GtkWidget* page_;
  std::function<bool(const GdkEventKey&)> accelerators_;
  std::function<bool()> stuck_;
  std::deque<Sent> outstanding_;
};

}  // namespace shell::gtk
