/*
 * Hosts one WebKit web view that shows a page of the app and carries traffic between that page and
 * App. Calls from the page arrive as JSON text, are checked against a per-view random token and
 * the view's address, and go to App, whose result travels back through a held reply. Events and
 * the close question go the other way, as functions run in the bridge's script world. Navigation
 * is filtered twice, first by scheme when requested and then by exact address when the response
 * arrives. A watchdog tracks whether the page answers and can have it stopped and reloaded, so the
 * view must exist before the watchdog does.
 */
#include "shell/gtk/page_view.h"

#include <sys/random.h>

#include <cstdio>
#include <utility>

#include "shell/app.h"
#include "shell/gtk/app_scheme.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/guard.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/watchdog.h"
#include "shell/output.h"
#include "shell/startup_trace.h"

namespace shell::gtk {
namespace {

using json = nlohmann::json;

// Gives 64 hex characters, two for each of 32 random bytes.
std::string random_token() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked, so the loop continues from the offset already
    // filled until the array is full. Failure ends in fatal, because a token made from a partly
    // filled array would be predictable.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) fatal("shell: no random bytes for the page bridge");
    got += static_cast<size_t>(n);
  }
  std::string hex;
  char pair[3];
  for (unsigned char byte : bytes) {
    // The zero padding keeps the width fixed: byte 10 becomes "0a", not "a". The buffer holds the
    // two digits and the terminating NUL.
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// Compares without stopping at the first difference, so the time taken does not tell how many
// leading characters matched. A difference in length does return early.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // XOR of equal characters is 0, and OR keeps any bit once set. For 'a' against 'c', 0x61 ^ 0x63
  // = 0x02, so diff stays nonzero whatever follows.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// One pending answer to a page call: the reply and the JavaScript context it belongs to.
class PendingReply {
 public:
  // Takes its own references, because the answer may come long after the signal handler that
  // received the reply has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  // A copy would release the same two references a second time in its destructor.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // A failed result reaches the page as an error message. A good one is sent as a JavaScript
  // string holding JSON text, not as an object.
  void answer(const Result<json>& result) {
    if (!result) return webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
    std::string text;
    try {
      // dump() throws on strings that are not valid UTF-8, so it runs before anything has been
      // sent and the reply can still carry an error.
      text = result.value().dump();
    } catch (const json::exception&) {
      // A file name in another encoding than UTF-8 (names are bytes here) has no JSON
      // form; the work itself is done, so the page learns why it gets no answer.
      return webkit_script_message_reply_return_error_message(
          reply_, "the answer holds a name that is not valid UTF-8 text (a file or folder named in another encoding)");
    }
    g_autoptr(JSCValue) value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Compares the whole scheme, ignoring case, so "HTTPS:" matches "https" but "httpsx:" does not.
// Text without a valid scheme matches nothing.
bool has_scheme(const char* uri, std::initializer_list<const char*> schemes) {
  const char* scheme = g_uri_peek_scheme(uri);
  if (!scheme) return false;
  for (const char* allowed : schemes)
    if (g_ascii_strcasecmp(scheme, allowed) == 0) return true;
  return false;
}

// Context-menu entries that would navigate the page or open another web view.
bool is_navigation_item(WebKitContextMenuAction action) {
  // Everything not listed falls to the default and stays in the menu, separators included, which
  // is why the caller needs a second pass for those.
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

gboolean drop_navigation_items(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return guarded("the context menu", FALSE, [&]() -> gboolean {
    // Walks a copy of the list, since removing an item changes the menu's own list during the
    // loop. The copy holds just the pointers, so g_list_free releases the list cells and not the
    // items.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* at = items; at; at = at->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
      if (is_navigation_item(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    // Separators left at the ends or doubled look broken; drop them too.
    GList* left = webkit_context_menu_get_items(menu);
    // Starting as true makes a separator at the very top count as doubled. With separator, Copy,
    // separator, separator, Inspect, the first and fourth entries go and Copy, separator, Inspect
    // remain.
    bool previous_separator = true;
    GList* remaining = g_list_copy(left);
    for (GList* at = remaining; at; at = at->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
      bool separator = webkit_context_menu_item_is_separator(item);
      if (separator && (previous_separator || !at->next)) webkit_context_menu_remove(menu, item);
      else previous_separator = separator;
    }
    g_list_free(remaining);
    return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: show no menu
  });
}

// Returning TRUE marks the request as handled, so WebKit's default handling does not run after the
// denial.
gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void trace_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Indexed directly by WebKitLoadEvent, whose values run from 0 (started) to 3 (finished), so the
  // order of these names must match that enum.
  const char* const names[] = {"started", "redirected", "committed", "finished"};  // by event
  trace_startup("page " + static_cast<PageView*>(self)->label() + " " + names[event]);
}

// A failed load never replaces our page with an error page.
gboolean keep_page_on_failure(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }

}  // namespace

PageView::PageView(App& app, DialogBackend& dialogs, WebKitWebContext* context, std::string label, Options options)
    : app_(app), dialogs_(dialogs), label_(std::move(label)), options_(options), token_(random_token()) {
  content_ = webkit_user_content_manager_new();
  const char* allowed[] = {"quorvalent://localhost/*", nullptr};
  // token_ is already filled by the initializer list, so the script carries the same value that
  // on_message later compares with.
  std::string source = bridge_script(token_, label_, options_.link_opening);
  // The script runs in the top frame alone, before the page's own scripts, and in a separate
  // script world whose globals the page's scripts cannot see. The allow list further limits it to
  // the app's own addresses.
  g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, allowed, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  // The signal is connected before the handler is registered, so no message can arrive while
  // nobody listens.
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kBridgeHandler, kBridgeWorld);

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.developer);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  const gboolean automated = options_.automation;
  // A new widget carries a floating reference. Sinking it gives this object a reference of its
  // own, which the destructor releases even if a container has dropped the view by then. A related
  // view takes its web context from the view it is related to, so context is used just in the
  // other branch.
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
      options_.related
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", options_.related, "user-content-manager", content_,
                         "settings", settings, "is-controlled-by-automation", automated, nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_, "settings",
                         settings, "is-controlled-by-automation", automated, nullptr)));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(drop_navigation_items), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(deny_permission), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(keep_page_on_failure), nullptr);
  if (startup_trace_on())
    g_signal_connect(view_, "load-changed", G_CALLBACK(trace_load), this);
  // A shared cell holding this pointer. Callbacks that may outlive the page copy the cell, and the
  // destructor sets its content to null so that they can tell the page is gone.
  self_ = std::make_shared<PageView*>(this);
  const auto& unresponsive = app_.unresponsive_page();
  watchdog_ = std::make_unique<Watchdog>(view_, label_, Watchdog::Texts{unresponsive.notice, unresponsive.stop_label}, [this] { stop(); });
}

PageView::~PageView() {
  *self_ = nullptr;
  // A process stuck in a script would go on running without its page.
  if (!watchdog_->answering()) webkit_web_view_terminate_web_process(view_);
  // The watchdog was built on view_ and calls back into this object, so it goes before the view is
  // released, and after its answering state has been read above.
  watchdog_.reset();
  // Matches handlers by their data pointer, so those connected with this are cut off. Handlers
  // connected with nullptr use no page state and may stay until the view itself goes.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kBridgeHandler, kBridgeWorld);
  g_object_unref(view_);
  g_object_unref(content_);
}

GtkWidget* PageView::notice() const { return watchdog_->notice(); }

bool PageView::answering() const { return watchdog_->answering(); }

// Kills the web process and loads the same page afresh, with a query that marks it as stopped. App
// is told before the load, so its record of the old page is reset before the new one can call.
void PageView::stop() {
  err_line("shell: stopping the page of " + label_);
  webkit_web_view_terminate_web_process(view_);
  watchdog_->restarted();
  // The new page starts from nothing: it listens again and holds nothing yet.
  app_.page_restarted(label_);
  // A copy is needed because load overwrites page_ with the address including the query. Putting
  // the plain page back afterwards keeps a second stop from appending the query twice.
  const std::string page = page_;
  load(page + "?" + kStoppedPageQuery);
  page_ = page;
}

// Records the full address before starting the load, because decide_response lets the top frame
// show that address and no other. A load of the view that bypasses this method would be refused
// there.
void PageView::load(const std::string& page) {
  page_ = page;
  expected_uri_ = app_uri(page);
  webkit_web_view_load_uri(view_, expected_uri_.c_str());
}

bool PageView::holds_token(const std::string& token) const { return same_secret(token, token_); }

// Turns a page's message into App::page_call. Malformed calls are answered here with an error,
// while well-formed ones go on even when the token or address check fails, with from_app_page set
// to false.
gboolean PageView::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer self) {
  return guarded("a page call", TRUE, [&]() -> gboolean {
    auto* page = static_cast<PageView*>(self);
    // Starts as discarded, which is also what the non-throwing parse gives for bad JSON. A value
    // that is not a string and text that does not parse therefore both fail the is_object test
    // below.
    json message = json::value_t::discarded;
    if (jsc_value_is_string(value)) {
      g_autofree char* text = jsc_value_to_string(value);
      message = json::parse(text, nullptr, false);
    }
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
      webkit_script_message_reply_return_error_message(reply, "invalid call");
      return TRUE;
    }
    // The label is the one this view was made for; the message never names the window.
    const char* uri = webkit_web_view_get_uri(page->view_);
    // contains is asked first because operator[] on a non-const JSON object would insert a missing
    // key, and get would throw on a value that is not a string.
    const bool token_held = message.contains("token") && message["token"].is_string() &&
                            page->holds_token(message["token"].get<std::string>());
    const bool from_app_page = token_held && uri && is_app_uri(uri);
    // Missing args, or args of another type, become an empty object, so App receives an object in
    // every case.
    json args = message.contains("args") && message["args"].is_object() ? message["args"] : json::object();
    page->app_.page_call(page->label_, from_app_page, message["cmd"].get<std::string>(), std::move(args),
                         main_loop_responder<PendingReply, Result<json>>(
                             new PendingReply(reply, jsc_value_get_context(value)),
                             [](PendingReply& pending, Result<json> result) { pending.answer(result); }));
    return TRUE;
  });
}

// TRUE means the decision was made here, and FALSE leaves it to WebKit's default, which goes on
// with the load.
gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
  try {
    auto* page = static_cast<PageView*>(self);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (!page->decide_navigation(action)) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return FALSE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // A request for a new window is ignored whatever its address. open_outside may hand the
        // address to the URL opener first.
        page->open_outside(webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (!page->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return FALSE;
    }
    return FALSE;
  } catch (...) {
    report_fault("a policy decision");
    webkit_policy_decision_ignore(decision);  // a fault never lets a load through
    return TRUE;
  }
}

// Returning null tells WebKit that no view was made. This covers window.open, while links with a
// new-window target come through on_decide_policy.
GtkWidget* PageView::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  return guarded("a new-view request", static_cast<GtkWidget*>(nullptr), [&]() -> GtkWidget* {
    static_cast<PageView*>(self)->open_outside(action);
    return nullptr;
  });
}

void PageView::open_outside(WebKitNavigationAction* action) {
  // Never a new web view: outside addresses go to the default browser, the rest is dropped.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && has_scheme(uri, {"http", "https", "mailto", "tel"})) (void)app_.open_url(uri);
}

bool PageView::decide_navigation(WebKitNavigationAction* action) {
  // History moves are refused before the address is looked at, since even an allowed address would
  // replace the current page.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) return false;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Frames inside the page (the runtime page on loopback) may navigate on the web;
  // nothing navigates to files (a dropped file), mail or other programs.
  return uri && has_scheme(uri, {kAppScheme, "http", "https", "about", "data", "blob"});
}

bool PageView::decide_response(WebKitResponsePolicyDecision* decision) {
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  if (!uri) return false;
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    // Our pages are never shown in a frame: it would share the top page's origin.
    return !is_app_uri(uri);
  }
  // The top frame shows only the page the shell loaded; anything else (a frame's top
  // navigation, a link followed in place) would lose the page and its unsaved work.
  if (expected_uri_.empty() || uri != expected_uri_) return false;
  // The permission is used up by one response, so a later navigation to the same address is
  // refused until load sets it again.
  expected_uri_.clear();
  return true;
}

// Shows alert and confirm through the DialogBackend. Other kinds return FALSE and are left to
// WebKit.
gboolean PageView::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  return guarded("a script dialog", FALSE, [&]() -> gboolean {
    auto* page = static_cast<PageView*>(self);
    const auto kind = webkit_script_dialog_get_dialog_type(dialog);
    if (kind != WEBKIT_SCRIPT_DIALOG_ALERT && kind != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    MessageOptions options;
    options.text = webkit_script_dialog_get_message(dialog);
    // The extra reference keeps the dialog open after this handler returns, so the page's script
    // stays blocked until closed runs.
    webkit_script_dialog_ref(dialog);
    // The page's process waits for the answer: that is no hang.
    page->watchdog_->dialog_opened();
    // Must run exactly once per dialog, as it gives back that one reference. It holds the shared
    // cell and not the page, because the page may be destroyed while the dialog is still showing.
    auto closed = [dialog, self = page->self_] {
      webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
      if (*self) (*self)->watchdog_->dialog_closed();
    };
    if (kind == WEBKIT_SCRIPT_DIALOG_ALERT) {
      page->dialogs_.message(options, closed);
    } else {
      page->dialogs_.confirm(options, false, [dialog, closed](bool yes) {
        // The answer has to be set before closing, because closing sends it to the page and then
        // drops the reference.
        webkit_script_dialog_confirm_set_confirmed(dialog, yes);
        closed();
      });
    }
    return TRUE;
  });
}

// Name and payload travel as arguments instead of being pasted into the script, so quotes in them
// cannot change what runs. The payload arrives as JSON text, and no callback is given because
// nobody waits for a result.
void PageView::deliver_event(const std::string& name, const json& payload) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
  std::string text;
  try {
    text = payload.dump();
  } catch (const json::exception& failure) {
    // A text that is not valid UTF-8 (a file name in another encoding) has no JSON form:
    // the event is dropped (never delivered altered), its caller goes on.
    std::fprintf(stderr, "shell: event %s not delivered: %s\n", name.c_str(), failure.what());
    return;
  }
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(text.c_str()));
  webkit_web_view_call_async_javascript_function(view_, "__quorvalentShell.event(name, payload);", -1,
                                                 g_variant_builder_end(&args), kBridgeWorld, nullptr, nullptr,
                                                 nullptr, nullptr);
}

// Two callbacks race for done: the script's result and the watchdog's verdict. Whichever comes
// first empties the shared function, and the later one finds it empty and does nothing.
void PageView::ask_to_close(std::function<void(CloseAnswer)> done) {
  // One answer only: the page's, or the verdict that it does not answer at all.
  auto once = std::make_shared<std::function<void(CloseAnswer)>>(std::move(done));
  // The C callback takes a single raw pointer, so a shared_ptr is put on the heap for it. The
  // callback wraps that pointer in a unique_ptr and so frees it on every path, without touching
  // the PageView.
  auto* held = new std::shared_ptr<std::function<void(CloseAnswer)>>(once);
  webkit_web_view_call_async_javascript_function(
      view_, "return await __quorvalentShell.closeRequested();", -1, nullptr, kBridgeWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<std::function<void(CloseAnswer)>>> answer(
            static_cast<std::shared_ptr<std::function<void(CloseAnswer)>>*>(data));
        g_autoptr(GError) failure = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        // A page that cannot answer (gone, never loaded) keeps nothing open.
        const bool refused = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        // Emptied before the call, so that anything done sets off cannot cause a second answer. A
        // script error or a result that is not a boolean true counts as Agreed.
        auto done = std::exchange(**answer, nullptr);
        if (done) guarded("a close answer", [&] { done(refused ? CloseAnswer::Refused : CloseAnswer::Agreed); });
      },
      held);
  watchdog_->check(kCloseAnswerWait, [once](bool answering) {
    // A page that answers may be asking its user or finishing a write: it is waited for.
    if (answering || !*once) return;
    auto done = std::exchange(*once, nullptr);
    done(CloseAnswer::Unanswered);
  });
}

void PageView::print(GtkWindow* parent) {
  g_autoptr(WebKitPrintOperation) operation = webkit_print_operation_new(view_);
  webkit_print_operation_run_dialog(operation, parent);
}

void PageView::toggle_devtools() {
  // The same option enables developer extras in the constructor, so without it there is no
  // inspector to show.
  if (!options_.developer) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector has a web view of its own while it is open, so a null here means it has to be
  // shown.
  if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
  else webkit_web_inspector_show(inspector);
}

void PageView::execute_editing_command(const char* command) { webkit_web_view_execute_editing_command(view_, command); }

}  // namespace shell::gtk
