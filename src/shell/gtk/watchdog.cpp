#include "shell/gtk/watchdog.h"

#include <utility>

#include "shell/gtk/bridge_script.h"
#include "shell/gtk/guard.h"
#include "shell/output.h"

namespace shell::gtk {

struct Watchdog::Life {
  Watchdog* owner;
};

namespace {

// A script sent to the page and what to do when it has come back, if the watchdog is
// still there then.
struct Sent {
  std::shared_ptr<void> life;
  std::function<void()> answered;
};

}  // namespace

Watchdog::Watchdog(WebKitWebView* view, std::string name, Texts texts, std::function<void()> stop)
    : view_(view), name_(std::move(name)), stop_(std::move(stop)), life_(std::make_shared<Life>(Life{this})) {
  bar_ = GTK_WIDGET(g_object_ref_sink(gtk_info_bar_new()));
  auto* bar = GTK_INFO_BAR(bar_);
  gtk_info_bar_set_message_type(bar, GTK_MESSAGE_WARNING);
  GtkWidget* text = gtk_label_new(texts.notice.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), text);
  stop_button_ = gtk_info_bar_add_button(bar, texts.stop_label.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_info_bar_set_default_response(bar, GTK_RESPONSE_ACCEPT);
  g_signal_connect(bar_, "response", G_CALLBACK(+[](GtkInfoBar*, gint response, gpointer self) {
                     guarded("stopping a page", [&] {
                       auto* watchdog = static_cast<Watchdog*>(self);
                       if (response == GTK_RESPONSE_ACCEPT && watchdog->stop_) watchdog->stop_();
                     });
                   }),
                   this);
  // Its parts are shown now; the bar itself only while the page does not answer, even
  // when its window shows everything it holds.
  gtk_widget_show_all(bar_);
  gtk_widget_hide(bar_);
  gtk_widget_set_no_show_all(bar_, TRUE);

  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer self) {
                     guarded("a page's responsiveness", [&] {
                       auto* watchdog = static_cast<Watchdog*>(self);
                       watchdog->watch_.set_engine_responsive(webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(object)));
                       watchdog->show_notice();
                     });
                   }),
                   this);
  timer_ = g_timeout_add(static_cast<guint>(kTick.count()), on_tick, this);
}

Watchdog::~Watchdog() {
  life_->owner = nullptr;
  if (timer_) g_source_remove(timer_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(bar_, this);
  g_object_unref(bar_);
}

gboolean Watchdog::on_tick(gpointer self) {
  guarded("the page watchdog", [&] { static_cast<Watchdog*>(self)->tick(); });
  return G_SOURCE_CONTINUE;
}

void Watchdog::tick() {
  if (watch_.tick()) {
    send([this] {
      watch_.answered();
      show_notice();
    });
  }
  show_notice();
}

void Watchdog::restarted() {
  // Answers of the old process that are still on their way belong to it alone.
  life_->owner = nullptr;
  life_ = std::make_shared<Life>(Life{this});
  watch_.restart();
  show_notice();
}

void Watchdog::send(std::function<void()> answered) {
  auto* sent = new Sent{life_, std::move(answered)};
  webkit_web_view_call_async_javascript_function(
      view_, "return true;", -1, nullptr, kBridgeWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sent> held(static_cast<Sent*>(data));
        g_autoptr(GError) failure = nullptr;
        g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        // A failure (no page yet, a page going away) is an answer as well: only
        // silence means the page's thread is stuck.
        if (static_cast<Life*>(held->life.get())->owner) guarded("a page's answer", [&] { held->answered(); });
      },
      sent);
}

void Watchdog::show_notice() {
  const bool shown = gtk_widget_get_visible(bar_);
  if (!watch_.answering() && !shown) {
    err_line("shell: the page of " + name_ + " is not answering");
    gtk_widget_show(bar_);
    // The page takes no keys now: the bar does (its button also has a mnemonic).
    gtk_widget_grab_focus(stop_button_);
  } else if (watch_.answering() && shown) {
    err_line("shell: the page of " + name_ + " answers again");
    const bool focus_in_bar = gtk_widget_has_focus(stop_button_);
    gtk_widget_hide(bar_);
    if (focus_in_bar) gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
}

void Watchdog::check(std::chrono::milliseconds wait, std::function<void(bool answering)> verdict) {
  struct Pending {
    std::shared_ptr<Life> life;
    std::function<void(bool)> verdict;
    bool decided = false;
  };
  auto pending = std::make_shared<Pending>(Pending{life_, std::move(verdict)});
  if (!watch_.answering()) {
    // Known already; still later, as a close answer always comes.
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
      auto& held = *static_cast<std::shared_ptr<Pending>*>(data);
      if (held->life->owner) guarded("a page's answer", [&] { held->verdict(false); });
      return G_SOURCE_REMOVE;
    }, new std::shared_ptr<Pending>(pending), [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
    return;
  }
  send([pending] {
    if (std::exchange(pending->decided, true)) return;
    pending->verdict(true);
  });
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()), [](gpointer data) -> gboolean {
    auto& held = *static_cast<std::shared_ptr<Pending>*>(data);
    if (!held->life->owner || std::exchange(held->decided, true)) return G_SOURCE_REMOVE;
    // A page under its own dialog is waiting for the user, not stuck.
    const bool answering = held->life->owner->watch_.held_by_dialog();
    guarded("a page's answer", [&] { held->verdict(answering); });
    return G_SOURCE_REMOVE;
  }, new std::shared_ptr<Pending>(pending), [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
}

}  // namespace shell::gtk
