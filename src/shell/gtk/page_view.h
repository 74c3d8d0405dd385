// The one web view of a window: our page in the top frame, the command bridge confined
// to it, and the rules that keep the page where it is (no navigation away, no new web
// views, no permissions, no navigation items in its context menu).
#pragma once
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/backend.h"
#include "shell/dialogs.h"

namespace shell {
class App;
}

namespace shell::gtk {

class Watchdog;

class PageView {
 public:
  struct Options {
    bool link_opening = false;  // outside links open in the default browser
    bool developer = false;     // developer tools may open (never in a release build)
    bool automation = false;    // driven by WebDriver (the program was started for it)
    WebKitWebView* related = nullptr;  // a view whose web process this one shares (on its context)
  };

  // A new web view for the window `label`, on the shared `context`.
  PageView(App& app, DialogBackend& dialogs, WebKitWebContext* context, std::string label, Options options);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* web_view() const { return view_; }
  const std::string& label() const { return label_; }

  // Shows our page (an asset key or a relative page).
  void load(const std::string& page);
  // Hands the event to the page's listeners of `name`.
  void deliver_event(const std::string& name, const nlohmann::json& payload);
  // Asks the page's close listeners; `done` runs on the main thread. A page that does
  // not answer within `kCloseAnswerWait` while it answers nothing else is Unanswered.
  void ask_to_close(std::function<void(CloseAnswer)> done);
  static constexpr std::chrono::milliseconds kCloseAnswerWait{2000};

  // The bar that says the page does not answer, for the window to show above the page.
  GtkWidget* notice() const;
  // False while the page's process is stuck in a script.
  bool answering() const;
  // Ends the page's process and loads the page again, marked as stopped.
  void stop();
  void print(GtkWindow* parent);
  void toggle_devtools();
  void execute_editing_command(const char* command);

  // Whether a call holding this token comes from our page (tests forge calls with it).
  bool holds_token(const std::string& token) const;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  void open_outside(WebKitNavigationAction* action);
  bool decide_navigation(WebKitNavigationAction* action);
  bool decide_response(WebKitResponsePolicyDecision* decision);

  App& app_;
  DialogBackend& dialogs_;
  std::string label_;
  Options options_;
  std::string token_;
  std::string page_;          // what load() showed
  std::string expected_uri_;  // our own load, until its response arrives
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by its window once added to it
  std::unique_ptr<Watchdog> watchdog_;
  // Cleared when this goes: dialogs the page opened may be answered after that.
  std::shared_ptr<PageView*> self_;
};

}  // namespace shell::gtk
