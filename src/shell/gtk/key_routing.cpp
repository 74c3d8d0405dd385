#include "shell/gtk/key_routing.h"

#include <algorithm>

#include "shell/gtk/guard.h"

namespace shell::gtk {
namespace {

// Events the page handled never come back; forget the oldest beyond this many.
constexpr size_t kMaxOutstanding = 64;

// The web view turns keys into editing commands through a text view's key bindings, and
// a text view has Ctrl+/ as a second Select All: the page would then take the key that
// the menu shows for Keyboard Shortcuts. Ctrl+A still selects all.
void leave_ctrl_slash_to_the_menu() {
  static const bool done = [] {
    auto* text_view = static_cast<GObjectClass*>(g_type_class_ref(GTK_TYPE_TEXT_VIEW));
    gtk_binding_entry_remove(gtk_binding_set_by_class(text_view), GDK_KEY_slash, GDK_CONTROL_MASK);
    g_type_class_unref(text_view);
    return true;
  }();
  (void)done;
}

}  // namespace

KeyRouter::KeyRouter(GtkWindow* window, GtkWidget* page, std::function<bool(const GdkEventKey&)> accelerators)
    : window_(window), page_(page), accelerators_(std::move(accelerators)) {
  leave_ctrl_slash_to_the_menu();
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key), this);
}

KeyRouter::~KeyRouter() { g_signal_handlers_disconnect_by_data(window_, this); }

gboolean KeyRouter::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  return guarded("a key event", FALSE, [&]() -> gboolean { return static_cast<KeyRouter*>(self)->handle(event); });
}

bool KeyRouter::take_returned(const Sent& sent) {
  auto found = std::find(outstanding_.begin(), outstanding_.end(), sent);
  if (found == outstanding_.end()) return false;
  outstanding_.erase(found);
  return true;
}

bool KeyRouter::handle(GdkEventKey* event) {
  const Sent sent{event->type, event->time, event->keyval, event->hardware_keycode};
  GtkWidget* focus = gtk_window_get_focus(window_);
  const bool page_focused = focus && (focus == page_ || gtk_widget_is_ancestor(focus, page_));
  if (!page_focused || (stuck_ && stuck_())) {
    if (event->type == GDK_KEY_PRESS && accelerators_(*event)) return true;
    return false;  // the window's usual handling
  }
  // Every page key ends here (answered true): GTK's own handling would hand the event to
  // the web view again, which would send it to the page a second time, untracked, and
  // its return would start the round again without end.
  if (take_returned(sent)) {
    // The page declined it. The view handed it back expecting to see it pass once more
    // (it lets the next event it sees go by the page): it must be this one, or the
    // next real key would miss the page.
    if (gtk_window_propagate_key_event(window_, event)) return true;
    declined(event);
    return true;
  }
  outstanding_.push_back(sent);
  if (outstanding_.size() > kMaxOutstanding) outstanding_.pop_front();
  if (gtk_window_propagate_key_event(window_, event)) return true;
  // Not taken at once, so it will not come back either.
  take_returned(sent);
  declined(event);
  return true;
}

void KeyRouter::declined(GdkEventKey* event) {
  // The menu first, then the window's own keys (mnemonics, F10).
  if (event->type == GDK_KEY_PRESS && accelerators_(*event)) return;
  gtk_window_activate_key(window_, event);
}

}  // namespace shell::gtk
