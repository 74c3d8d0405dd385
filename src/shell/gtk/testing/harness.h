// Tests of the real window: the GTK backend in this process on the display the test
// runner gives it, a home of its own in a temporary folder, pages of the test's own
// served beside the embedded ones, and scripts run in those pages.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "context/application_context.h"
#include "shell/app.h"
#include "shell/call.h"
#include "shell/gtk/app_scheme.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/page_view.h"
#include "shell/testing/files.h"

namespace shell::gtk::testing {

using shell::testing::read_file;
using shell::testing::TempDir;
using shell::testing::write_file;

using json = nlohmann::json;

// A home folder of the test's own: data, cache, configuration and Downloads under it.
class TempHome {
 public:
  TempHome() : owned_(std::make_unique<TempDir>()), root_(owned_->path()) { use(root_); }
  // A home the caller keeps (it is not removed).
  explicit TempHome(std::filesystem::path root) : root_(std::move(root)) { use(root_); }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path downloads() const { return root_ / "Downloads"; }

 private:
  static void use(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "Downloads");
    std::filesystem::create_directories(root / ".cache");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
    setenv("XDG_DOWNLOAD_DIR", (root / "Downloads").c_str(), 1);
  }
  std::unique_ptr<TempDir> owned_;
  std::filesystem::path root_;
};

// Runs the main loop until `done` holds; false after `limit`.
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Lets the loop run for a while (for things that must NOT happen).
inline void spin_for(std::chrono::milliseconds span) {
  const auto deadline = std::chrono::steady_clock::now() + span;
  spin_until([&] { return std::chrono::steady_clock::now() > deadline; }, span + std::chrono::seconds(1));
}

template <class Dialog>
Dialog* dynamic_cast_gtk(gpointer object);
template <>
inline GtkMessageDialog* dynamic_cast_gtk<GtkMessageDialog>(gpointer object) {
  return GTK_IS_MESSAGE_DIALOG(object) ? GTK_MESSAGE_DIALOG(object) : nullptr;
}
template <>
inline GtkFileChooserDialog* dynamic_cast_gtk<GtkFileChooserDialog>(gpointer object) {
  return GTK_IS_FILE_CHOOSER_DIALOG(object) ? GTK_FILE_CHOOSER_DIALOG(object) : nullptr;
}

// Answers the first dialog of type T that shows up, once: `answer` gets it and gives the response.
template <class Dialog>
void answer_dialog_when_shown(std::function<gint(Dialog*)> answer) {
  auto* held = new std::function<gint(Dialog*)>(std::move(answer));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer data) -> gboolean {
        auto& respond = *static_cast<std::function<gint(Dialog*)>*>(data);
        g_autoptr(GList) windows = gtk_window_list_toplevels();
        for (GList* at = windows; at; at = at->next) {
          if (!gtk_widget_get_visible(GTK_WIDGET(at->data))) continue;
          if (auto* dialog = dynamic_cast_gtk<Dialog>(at->data)) {
            gtk_dialog_response(GTK_DIALOG(dialog), respond(dialog));
            return G_SOURCE_REMOVE;
          }
        }
        return G_SOURCE_CONTINUE;
      },
      held, [](gpointer data) { delete static_cast<std::function<gint(Dialog*)>*>(data); });
}

// Runs `body` as an async function in the page (the page's own world, or `world`); the
// answer is the JSON of what it returns, or {"thrown": message}.
inline json page_eval(WebKitWebView* view, const std::string& body, const char* world = nullptr) {
  struct Outcome {
    bool done = false;
    json value;
  } outcome;
  const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})() ?? null);";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        g_autoptr(GError) failure = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        if (!value) {
          out->value = json{{"thrown", failure ? failure->message : "no value"}};
        } else {
          g_autofree char* text = jsc_value_to_string(value);
          out->value = json::parse(text, nullptr, false);
        }
        out->done = true;
      },
      &outcome);
  if (!spin_until([&] { return outcome.done; })) return json{{"thrown", "no answer in time"}};
  return outcome.value;
}

// The page-side shell module, made runnable from its TypeScript source (types stripped)
// and served at /test/shell/<name>.js, so the tests drive the very code the pages ship.
inline void serve_shell_module() {
  const std::string source_dir = std::string(QV_SOURCE_DIR) + "/frontend/shared/shell";
  const std::string script =
      "const { stripTypeScriptTypes } = require('node:module');"
      "const fs = require('node:fs');"
      "const out = {};"
      "for (const name of ['bridge', 'webkit-transport', 'events', 'window', 'base64', 'dialog', 'fs']) {"
      "  const text = fs.readFileSync(process.argv[1] + '/' + name + '.ts', 'utf8');"
      "  out[name] = stripTypeScriptTypes(text, { mode: 'strip' })"
      "    .replace(/from '\\.\\/([a-z0-9-]+)\\.ts'/g, \"from '/test/shell/$1.js'\");"
      "}"
      "process.stdout.write(JSON.stringify(out));";
  const char* node = g_file_test("/usr/local/bin/node", G_FILE_TEST_IS_EXECUTABLE) ? "/usr/local/bin/node" : "node";
  const char* argv[] = {node, "--no-warnings", "-e", script.c_str(), source_dir.c_str(), nullptr};
  gchar* out = nullptr;
  gint status = 0;
  g_autoptr(GError) failure = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
                    &status, &failure) ||
      status != 0)
    throw std::runtime_error("could not prepare the shell module");
  json modules = json::parse(out);
  g_free(out);
  for (auto& [name, code] : modules.items())
    if (!add_fixture_page("/test/shell/" + name + ".js", code.get<std::string>()))
      throw std::runtime_error("fixture pages are not served");
}

// A page of ours whose module script exposes the shell module as `window.shell`.
inline std::string shell_page(const std::string& body = "", const std::string& script = "") {
  return "<!doctype html><meta charset=\"utf-8\"><title>shell fixture</title>"
         "<script type=\"module\">"
         "import * as bridge from '/test/shell/bridge.js';"
         "import * as events from '/test/shell/events.js';"
         "import * as win from '/test/shell/window.js';"
         "import * as dialog from '/test/shell/dialog.js';"
         "import * as fs from '/test/shell/fs.js';"
         "window.shell = { ...bridge, ...events, ...win, dialog, fs };" +
         script + "window.testReady = true;</script><body style=\"margin:0\">" + body + "</body>";
}

// A loopback web server for frames inside our pages, like the runtime page's.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_.set_logger([this](const httplib::Request& request, const httplib::Response&) {
      std::lock_guard lock(mutex_);
      paths_.push_back(request.path);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  void page(const std::string& path, const std::string& html) {
    server_.Get(path, [html](const httplib::Request&, httplib::Response& response) {
      response.set_content(html, "text/html");
    });
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // How often the path was asked for.
  int hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(paths_.begin(), paths_.end(), path));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// One application on the real backend. Own commands: "echo" answers its arguments,
// "fail" rejects with its `message`; every own command is recorded first.
struct Harness {
  Harness() = default;
  // In a home the test gives (one that outlives this run).
  explicit Harness(std::filesystem::path root) : home(std::move(root)) {}

  TempHome home;
  std::vector<std::string> opened_urls;
  std::vector<std::pair<std::string, std::string>> commands;  // (window label, command)
  std::unique_ptr<App> app;
  GtkBackend* backend = nullptr;
  std::function<void(AppBuilder&)> configure;

  void build() {
    BackendOptions options;
    options.url_opener = [this](const std::string& url) -> Result<void> {
      opened_urls.push_back(url);
      return {};
    };
    auto made = std::make_unique<GtkBackend>(std::move(options));
    backend = made.get();
    AppBuilder builder(std::move(made));
    builder.register_service(ServiceKind::Dialog)
        .register_service(ServiceKind::Fs)
        .register_service(ServiceKind::Opener, {{"linkOpening", true}})
        .register_service(ServiceKind::Store);
    builder.set_command_handler([this](Call&& call) {
      commands.emplace_back(call.window_label(), call.name());
      if (call.name() == "echo") {
        call.resolve(call.args());
        return true;
      }
      if (call.name() == "fail") {
        call.reject(call.args().value("message", "failed"));
        return true;
      }
      return false;
    });
    if (configure) configure(builder);
    auto built = builder.build(context::inner(context::embedded_asset_table()));
    if (!built) throw std::runtime_error(built.error());
    app = std::move(built).value();
  }

  // Runs the loop; `body` runs once the application is ready, then the loop ends.
  void run(const std::function<void()>& body) {
    if (!app) build();
    app->run([&](App& running, RunEvent& event) {
      if (event.kind == RunEvent::Kind::Ready) {
        body();
        running.exit(0);
      }
      if (event.kind == RunEvent::Kind::ExitRequested) event.prevent_exit();
    });
  }

  bool harness_focus(const std::string& label) {
    GtkWindow* window = backend->native_window(label);
    if (!window) return false;
    gtk_window_present_with_time(window, GDK_CURRENT_TIME);
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_focus(surface, GDK_CURRENT_TIME);
    return spin_until([&] { return app->window(label)->is_focused(); }, std::chrono::seconds(10));
  }

  // Opens a window on `page` and waits for its module script to be ready.
  void open(const std::string& label, const std::string& page, double width = 640, double height = 420,
            const std::function<void(WindowSpec&)>& adjust = {}) {
    WindowSpec spec;
    spec.label = label;
    spec.page = page;
    spec.title = label;
    spec.width = width;
    spec.height = height;
    if (adjust) adjust(spec);
    ASSERT_TRUE(app->create_window(std::move(spec)).ok());
    ASSERT_TRUE(spin_until([&] {
      return page_eval(backend->web_view(label), "return window.testReady === true;") == json(true);
    })) << "the page of " << label << " did not get ready";
  }

  // Clicks with the real pointer at a point of the window's page (CSS pixels from its
  // top left), with keys held ("ctrl", "shift").
  void click(const std::string& label, int x, int y, const std::vector<std::string>& keys = {}) {
    GtkWidget* view = GTK_WIDGET(backend->web_view(label));
    GtkWidget* top = gtk_widget_get_toplevel(view);
    int in_x = 0, in_y = 0, origin_x = 0, origin_y = 0;
    gtk_widget_translate_coordinates(view, top, x, y, &in_x, &in_y);
    gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
    std::vector<std::string> command = {"xdotool", "mousemove", std::to_string(origin_x + in_x),
                                        std::to_string(origin_y + in_y), "sleep", "0.1"};
    for (const auto& key : keys) command.insert(command.end(), {"keydown", key});
    command.insert(command.end(), {"click", "1"});
    for (const auto& key : keys) command.insert(command.end(), {"keyup", key});
    xdotool(command);
  }

  // Presses keys on the focused window, one after the other ("ctrl+s", "a b c").
  void press(const std::string& keys) {
    std::vector<std::string> command = {"xdotool", "key", "--clearmodifiers"};
    std::istringstream words(keys);
    for (std::string key; words >> key;) command.push_back(key);
    xdotool(command);
  }

  // Brings the window to the front and waits until it has the focus.
  void focus(const std::string& label) {
    ASSERT_TRUE(harness_focus(label)) << label << " did not get the focus";
  }

  static void xdotool(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    g_autoptr(GError) failure = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                      &failure))
      throw std::runtime_error("xdotool did not run");
    spin_for(std::chrono::milliseconds(150));
  }

  json eval(const std::string& label, const std::string& body, const char* world = nullptr) {
    WebKitWebView* view = backend->web_view(label);
    if (!view) return json{{"thrown", "no such window"}};
    return page_eval(view, body, world);
  }
};

}  // namespace shell::gtk::testing
