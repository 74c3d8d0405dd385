/*
 * Opens the program's pages to WebDriver in builds that are not release builds. The option is
 * taken off the command line, and allow_automation ties the hooks to the web context. From there
 * WebKit's signals drive the work: a session that starts is given the application's name and
 * version, and its request for a window is answered through session_view. Both signal handlers use
 * the same AutomationHooks object.
 */
#include "shell/gtk/automation.h"

#include <algorithm>

#include "settings.h"
#include "shell/gtk/guard.h"
#include "shell/output.h"

namespace shell::gtk {

bool take_automation_option(std::vector<std::string>& arguments) {
  // The search begins behind the program's name, or at the start of an empty list, where one step
  // further would pass the end. std::remove only moves the kept arguments forward; the erase below
  // cuts off the rest.
  auto option = std::remove(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                            std::string(kAutomationOption));
  // Read before the erase, which invalidates the iterator.
  const bool asked = option != arguments.end();
  arguments.erase(option, arguments.end());
  if (asked && settings::releaseBuild) {
    err_line("shell: --automation is not available in a release build; ignored");
    return false;
  }
  return asked;
}

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return guarded("an automation window request", static_cast<WebKitWebView*>(nullptr), [&]() -> WebKitWebView* {
    auto* hooks = static_cast<AutomationHooks*>(data);
    WebKitWebView* view = hooks->session_view ? hooks->session_view() : nullptr;
    // The driver gets one of the program's own windows; it never makes windows of its own.
    if (!view) err_line("shell: an automation session asked for a window, but none is open");
    return view;
  });
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  guarded("an automation start", [&] {
    auto* hooks = static_cast<AutomationHooks*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, hooks->name.c_str());
    webkit_application_info_set_version(info, hooks->major, hooks->minor, hooks->micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), hooks);
    out_line(std::string("shell: automation session ") + webkit_automation_session_get_id(session) + " started");
  });
}

}  // namespace

void allow_automation(WebKitWebContext* context, AutomationHooks hooks) {
  if (settings::releaseBuild) return;  // never in a release build, whoever asks
  auto* held = new AutomationHooks(std::move(hooks));
  // The signal handlers hold only the raw pointer, so the hooks are attached to the context, which
  // deletes them when it goes.
  g_object_set_data_full(G_OBJECT(context), "shell-automation", held,
                         [](gpointer data) { delete static_cast<AutomationHooks*>(data); });
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), held);
}

}  // namespace shell::gtk
