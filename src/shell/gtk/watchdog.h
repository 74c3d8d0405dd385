// Watches one web view's page: once a second it sends the page a small script and
// listens to the engine's `is-web-process-responsive`. A page stuck in a script (the
// notebook's code in an endless loop: the runtime frame shares the page's process and
// thread) stops answering; the watchdog then shows a bar in the window that says so and
// offers to stop the page, and hides it again when the page answers after all.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/responsiveness.h"

namespace shell::gtk {

class Watchdog {
 public:
  struct Texts {
    std::string notice;      // what the bar says
    std::string stop_label;  // its button (with a mnemonic)
  };

  // `stop` runs on the main thread when the user takes the bar's button; `name` names
  // the page in the lines written to standard error when it stops and starts answering.
  Watchdog(WebKitWebView* view, std::string name, Texts texts, std::function<void()> stop);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // The bar, for the window to place above the page; hidden while the page answers.
  GtkWidget* notice() const { return bar_; }
  bool answering() const { return watch_.answering(); }
  // The page shows one of its own dialogs, which holds its process on purpose.
  void dialog_opened() { watch_.dialog_opened(); }
  void dialog_closed() { watch_.dialog_closed(); }
  // The page's process was replaced: nothing of the old one counts.
  void restarted();

  // Tells on the main thread whether the page answers: at once when it is known not
  // to, else once a script sent now has come back or `wait` has passed without it.
  void check(std::chrono::milliseconds wait, std::function<void(bool answering)> verdict);

  // How often the page is asked, and how many ticks without an answer make it not
  // answering (more for a process that has not answered yet).
  static constexpr std::chrono::milliseconds kTick{1000};
  static constexpr unsigned kPatience = 5;
  static constexpr unsigned kFirstPatience = 10;

 private:
  struct Life;
  static gboolean on_tick(gpointer self);
  void send(std::function<void()> answered);
  void tick();
  void show_notice();

  WebKitWebView* view_;
  std::string name_;
  std::function<void()> stop_;
  Responsiveness watch_{kPatience, kFirstPatience};
  GtkWidget* bar_ = nullptr;
  GtkWidget* stop_button_ = nullptr;
  guint timer_ = 0;
  // Shared with the answers still on their way, which may come after this is gone.
  std::shared_ptr<Life> life_;
};

}  // namespace shell::gtk
