// The shell layer's interface: the application builder, the application with its
// windows, menu, run loop and services, and the events they report. The program
// (src/lib, src/menu) includes only this and the headers it names; the backends
// (headless, gtk) implement `Backend` (shell/backend.h).
#pragma once
#include <nlohmann/json.hpp>

#include <any>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "context/application_context.h"
#include "context/scopes.h"
#include "shell/call.h"
#include "shell/credentials.h"
#include "shell/dialogs.h"
#include "shell/menu.h"
#include "shell/result.h"
#include "shell/store.h"
#include "shell/updater.h"

namespace shell {

class App;
class Backend;
class PageServices;

// ---- Windows -------------------------------------------------------------------------

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Resized, Moved, ScaleFactorChanged, ThemeChanged, DragDrop };

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;                          // Focused
  std::vector<std::filesystem::path> paths;      // DragDrop
};

struct DownloadEvent {
  enum class Kind { Requested, Finished };
  Kind kind;
  std::string url;
  std::filesystem::path destination;             // Requested: proposed, may be changed by the handler
  std::optional<std::filesystem::path> path;     // Finished: where it went
  bool success = false;                          // Finished
};

class Window;
using WindowMenuHandler = std::function<void(Window&, const std::string& id)>;
using DownloadHandler = std::function<bool(Window&, DownloadEvent&)>;

struct WindowSpec {
  std::string label;
  std::string page;  // an asset key ("/app.html") or a relative page ("index.html")
  std::string title;
  double width = 800, height = 600;                  // inner size, logical pixels
  std::optional<double> min_width, min_height;
  bool visible = true;
  bool focusable = true;
  bool focused = true;
  WindowMenuHandler menu_handler;
  DownloadHandler download_handler;
};

// A label-bound handle. Every operation on a window that no longer exists fails softly
// (false, none, an error) and never crashes. Callable from any thread.
class Window {
 public:
  Window(App* app, std::string label) : app_(app), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  App& app() const { return *app_; }
  bool exists() const;
  bool is_focused() const;              // false when unknown
  Result<bool> is_visible() const;
  Result<void> set_focus();
  // Queued. A page with a close listener is asked and may refuse; otherwise the window goes.
  Result<void> request_close();
  Result<void> destroy();
  Result<void> set_title(std::string title);
  // Exactly the text last set (the edited mark is kept apart).
  Result<std::string> title() const;
  Result<void> set_document_edited(bool edited);
  Result<bool> document_edited() const;
  // To the page's listeners of `name`; dropped when the page or the window is gone.
  Result<void> emit(const std::string& name, nlohmann::json payload);
  Result<void> print();

 private:
  App* app_;
  std::string label_;
};

// ---- Run events ----------------------------------------------------------------------

struct RunEvent {
  enum class Kind { Ready, ExitRequested, FilesOpened, Reopen, Exit, Other };
  explicit RunEvent(Kind what) : kind(what) {}
  Kind kind;
  std::optional<int> code;              // ExitRequested
  std::vector<std::string> urls;        // FilesOpened: URL texts
  bool has_visible_windows = false;     // Reopen
  // ExitRequested only: keep running.
  void prevent_exit() { prevented_ = true; }
  bool exit_prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

using RunHandler = std::function<void(App&, RunEvent&)>;

// ---- Services ------------------------------------------------------------------------

enum class ServiceKind { Dialog, Fs, Http, Opener, Process, Store, Updater };

struct ServiceRegistration {
  ServiceKind kind;
  nlohmann::json settings;  // opener: {"linkOpening": true}; updater: endpoints and pubkey
};

// ---- The builder ---------------------------------------------------------------------

using MenuBuilder = std::function<Result<std::unique_ptr<Menu>>(App&)>;
using MenuHandler = std::function<void(App&, const std::string& id)>;
using WindowEventHandler = std::function<void(Window&, const WindowEvent&)>;
using SetupHook = std::function<Result<void>(App&)>;
using CommandHandler = std::function<bool(Call&&)>;
// True for a window whose going a Quit waits for.
using QuitWaitsFor = std::function<bool(std::string_view label)>;
// A close request or Quit that the window's page did not answer: `decide(true)` closes it.
using UnansweredClose = std::function<void(Window&, std::function<void(bool close)> decide)>;

// What a window does while its page does not answer (a script that never returns): it
// says so with `notice` and offers a button `stop_label` that ends the page's process
// and loads the page again, with `kStoppedPageQuery` as its query so the page knows.
struct UnresponsivePage {
  std::string notice = "The page is not responding.";
  std::string stop_label = "_Stop";
  // Unset: a window whose document is not marked edited closes, any other stays.
  UnansweredClose unanswered_close;
  // Told after the user stopped the page of window `label`, before it loads again.
  std::function<void(App&, const std::string& label)> stopped;
};

// The query of a page loaded again after its process was stopped.
inline constexpr const char* kStoppedPageQuery = "stopped";

struct AppConfig {
  std::vector<ServiceRegistration> services;
  MenuBuilder menu_builder;
  std::vector<MenuHandler> menu_handlers;
  std::vector<WindowEventHandler> window_handlers;
  SetupHook setup_hook;
  CommandHandler command_handler;
  std::vector<std::string> reserved_events;
  QuitWaitsFor quit_waits_for;
  UnresponsivePage unresponsive_page;
  std::vector<std::string> session_window_order{""};
  std::any program;
};

class AppBuilder {
 public:
  // `backend` does the toolkit's work; the builder and the application own it.
  explicit AppBuilder(std::unique_ptr<Backend> backend);
  ~AppBuilder();
  AppBuilder& register_service(ServiceKind kind, nlohmann::json settings = nlohmann::json::object());
  AppBuilder& set_menu_builder(MenuBuilder builder);
  AppBuilder& add_menu_handler(MenuHandler handler);
  AppBuilder& add_window_event_handler(WindowEventHandler handler);
  AppBuilder& set_setup_hook(SetupHook hook);
  AppBuilder& set_command_handler(CommandHandler handler);
  // A value the program keeps with the application (App::program()); the shell never
  // looks inside it.
  AppBuilder& set_program(std::any program);
  // The window events only the program sends: a page may not emit these names itself
  // (nor any "window:" name, which are the shell's).
  AppBuilder& set_reserved_events(std::vector<std::string> names);
  // Which windows a Quit waits for: once none of them is left the program exits.
  // Default: every window.
  AppBuilder& set_quit_waits_for(QuitWaitsFor waits_for);
  // What windows say and do while their page does not answer.
  AppBuilder& set_unresponsive_page(UnresponsivePage unresponsive);
  // Label prefixes in the order an automation session looks for its first shown window
  // ("" matches any). Default: any shown window.
  AppBuilder& set_session_window_order(std::vector<std::string> prefixes);
  // Builds the application: calls the menu builder once and installs its menu, sets up
  // the services and takes the context's access judge, assets and package information.
  Result<std::unique_ptr<App>> build(std::unique_ptr<const context::ApplicationContext> context);

 private:
  std::unique_ptr<Backend> backend_;
  AppConfig config_;
};

// ---- The application -----------------------------------------------------------------

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop on the calling thread, which becomes the main thread for good:
  // the Ready sequence (configured windows, set-up hook, Ready) and then every event.
  // Answers the exit status once the loop has ended; the program exits with it.
  int run(RunHandler handler);

  // Flushes the stores, then ends the loop with `status`.
  void exit(int status);
  // The Quit item: every window is asked to close, as by its close button; once no
  // window the quit waits for is left the program exits. A page that refuses cancels
  // the quit.
  void quit();
  bool quitting() const;

  // ---- threads
  bool is_main_thread() const;
  void run_on_main(std::function<void()> work);
  // Waits; runs inline on the main thread. Fails once the loop no longer takes work.
  Result<void> run_on_main_sync(std::function<void()> work);

  // ---- windows
  Result<void> create_window(WindowSpec spec);
  std::vector<Window> windows() const;
  std::optional<Window> window(std::string_view label) const;

  // ---- menu
  Menu* menu() const { return menu_.get(); }

  // ---- context and services
  const context::ApplicationContext& context() const { return *context_; }
  const std::vector<ServiceRegistration>& services() const { return config_.services; }
  bool has_service(ServiceKind kind) const;
  StoreRegistry& stores() { return *stores_; }
  CredentialStore& credentials() { return *credentials_; }
  context::FsScope& file_scope() { return file_scope_; }
  std::filesystem::path download_dir() const;
  UpdaterSettings updater_settings() const;

  // Dialogs. Picked paths join the file scope. Callbacks run on a new thread of their own.
  void open_dialog(OpenDialogOptions options, std::function<void(std::optional<std::vector<std::filesystem::path>>)> done);
  void save_dialog(SaveDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done);
  // From a task thread: waits for the user. Fails on the main thread or after the loop.
  Result<std::optional<std::filesystem::path>> save_dialog_blocking(SaveDialogOptions options);
  void message_dialog(MessageOptions options);
  // On the main thread: asks OK/Cancel; `done(true)` for OK, on the main thread.
  void confirm_dialog(MessageOptions options, std::function<void(bool)> done);
  Result<bool> confirm_dialog_blocking(MessageOptions options);

  // The default browser, for http, https, mailto and tel only.
  Result<void> open_url(const std::string& url);

  // ---- what backends report (main thread)
  // A call from a page. `from_app_page` is the backend's sender check: the top frame of
  // one of our own pages, holding the view's token.
  void page_call(const std::string& label, bool from_app_page, std::string name, nlohmann::json args, Responder responder);
  void menu_picked(const std::string& id);
  void window_focus_changed(const std::string& label, bool focused);
  // The user's close button (or Close Window): the same flow as request_close.
  void window_close_pressed(const std::string& label);
  void window_event(const std::string& label, const WindowEvent& event);
  void run_event(RunEvent event);
  // Whether the backend may let a download go on, with the destination the handler chose.
  bool download_event(const std::string& label, DownloadEvent& event);
  // The window's page was stopped and loads again: what the old page listened to and
  // held is gone with it.
  void page_restarted(const std::string& label);

  // ---- for Window
  struct WindowRecord {
    WindowSpec spec;
    std::string title;
    bool edited = false;
    bool visible = true;
    bool focused = false;
    std::map<std::string, std::set<std::uint64_t>> listeners;  // event name -> listener ids
  };
  // Runs `read` on the record under the lock; false when the window does not exist.
  bool with_record(std::string_view label, const std::function<void(WindowRecord&)>& read) const;
  Backend& backend() { return *backend_; }
  const CommandHandler& command_handler() const { return config_.command_handler; }
  // What the program handed the builder; empty when it handed nothing.
  const std::any& program() const { return config_.program; }
  const std::vector<std::string>& reserved_events() const { return config_.reserved_events; }
  const std::vector<std::string>& session_window_order() const { return config_.session_window_order; }
  const UnresponsivePage& unresponsive_page() const { return config_.unresponsive_page; }
  PageServices& page_services() { return *page_services_; }
  // The event name a page's close listener uses; pages may not emit it themselves.
  static constexpr const char* kCloseRequestedEvent = "window:close-requested";
  void begin_close(const std::string& label);
  void finish_destroy(const std::string& label);

 private:
  friend class AppBuilder;
  App(std::unique_ptr<Backend> backend, AppConfig config, std::unique_ptr<const context::ApplicationContext> context);
  void ready_sequence(RunHandler& handler);
  void destroyed(const std::string& label);
  void check_quit_done();
  void close_unanswered(const std::string& label);
  bool close_listened(const std::string& label) const;

  std::unique_ptr<Backend> backend_;
  AppConfig config_;
  std::unique_ptr<const context::ApplicationContext> context_;
  std::unique_ptr<Menu> menu_;
  std::unique_ptr<StoreRegistry> stores_;
  std::unique_ptr<CredentialStore> credentials_;
  std::unique_ptr<PageServices> page_services_;
  context::FsScope file_scope_;
  RunHandler run_handler_;
  mutable std::mutex windows_mutex_;
  std::map<std::string, WindowRecord, std::less<>> windows_;
  bool quitting_ = false;
};

}  // namespace shell
