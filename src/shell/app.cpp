/*
 * Runs an application's windows, menu, dialogs and shutdown on top of a Backend that drives the
 * event loop. AppBuilder gathers the configuration and build turns it into an App; run starts the
 * loop, and ready_sequence opens the configured windows and reports the launch. A Window is only a
 * label and a pointer to the App, which looks up the record under windows_mutex_ on each use.
 * Native work is posted to the main thread, and the backend reports back through methods such as
 * window_focus_changed. Closing goes through begin_close and finish_destroy, which also completes
 * a quit.
 */
#include "shell/app.h"

#include <future>

#include "shell/backend.h"
#include "shell/output.h"
#include "shell/page_services.h"
#include "shell/startup_trace.h"
#include "shell/tasks.h"

namespace shell {
namespace {

constexpr const char* kLoopEnded = "the event loop no longer takes requests";

// Runs once when invoked; when destroyed without having run (the loop ended with it
// still queued) the waiting side learns of it through the broken promise.
struct Completion {
  std::promise<void> done;
};

}  // namespace

// ---- Window ----------------------------------------------------------------------------

bool Window::exists() const { return app_->with_record(label_, [](App::WindowRecord&) {}); }

// A window that is gone counts as not focused, whereas is_visible reports it as an error.
bool Window::is_focused() const {
  bool focused = false;
  app_->with_record(label_, [&](App::WindowRecord& r) { focused = r.focused; });
  return focused;
}

Result<bool> Window::is_visible() const {
  bool visible = false;
  if (!app_->with_record(label_, [&](App::WindowRecord& r) { visible = r.visible; })) return error(kNoCallingWindow);
  return visible;
}

Result<void> Window::set_focus() {
  if (!exists()) return error(kNoCallingWindow);
  App* app = app_;
  std::string label = label_;
  return app->run_on_main_sync([app, label] {
    // Looked up again on the main thread, because the window may have been destroyed since the
    // check above.
    if (app->window(label)) app->backend().set_focus(label);
  });
}

Result<void> Window::request_close() {
  if (!exists()) return error(kNoCallingWindow);
  App* app = app_;
  // The work holds copies of the pointer and label, not this, since the Window handle may be gone
  // when it runs.
  std::string label = label_;
  // Queued, never run inside the caller's own event handling.
  app->run_on_main([app, label] { app->begin_close(label); });
  // Success means that the close was queued. The page may still refuse it.
  return {};
}

Result<void> Window::destroy() {
  if (!exists()) return error(kNoCallingWindow);
  App* app = app_;
  std::string label = label_;
  // Goes straight to the end of the close path: neither window handlers nor the page are asked,
  // though handlers still hear that the window was destroyed.
  return app->run_on_main_sync([app, label] { app->finish_destroy(label); });
}

Result<void> Window::set_title(std::string title) {
  App* app = app_;
  std::string label = label_;
  return app->run_on_main_sync([app, label, title = std::move(title)] {
    bool edited = false;
    // The new title is stored and the edited mark read under one lock, because the backend shows
    // both together. The backend is called after the lock is released. A window that is gone is
    // skipped without an error.
    if (!app->with_record(label, [&](App::WindowRecord& r) {
          r.title = title;
          edited = r.edited;
        }))
      return;
    app->backend().show_title(label, title, edited);
  });
}

Result<std::string> Window::title() const {
  std::string title;
  if (!app_->with_record(label_, [&](App::WindowRecord& r) { title = r.title; })) return error(kNoCallingWindow);
  return title;
}

Result<void> Window::set_document_edited(bool edited) {
  App* app = app_;
  std::string label = label_;
  return app->run_on_main_sync([app, label, edited] {
    std::string title;
    if (!app->with_record(label, [&](App::WindowRecord& r) {
          r.edited = edited;
          title = r.title;
        }))
      return;  // a window going away: nothing to mark
    app->backend().show_title(label, title, edited);
  });
}

Result<bool> Window::document_edited() const {
  bool edited = false;
  if (!app_->with_record(label_, [&](App::WindowRecord& r) { edited = r.edited; })) return error(kNoCallingWindow);
  return edited;
}

Result<void> Window::emit(const std::string& name, nlohmann::json payload) {
  if (!exists()) return error(kNoCallingWindow);
  App* app = app_;
  std::string label = label_;
  app->run_on_main([app, label, name, payload = std::move(payload)] {
    // Runs later than emit returns, so an event for a window closed in the meantime is dropped
    // silently.
    if (app->window(label)) app->backend().deliver_event(label, name, payload);
  });
  return {};
}

Result<void> Window::print() {
  if (!exists()) return error(kNoCallingWindow);
  App* app = app_;
  std::string label = label_;
  return app->run_on_main_sync([app, label] {
    if (app->window(label)) app->backend().print(label);
  });
}

// ---- AppBuilder ------------------------------------------------------------------------

AppBuilder::AppBuilder(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
AppBuilder::~AppBuilder() = default;

// The builder's calls chain. Services and the add_ handlers accumulate in the order given, while a
// second call to a set_ method replaces the first value.
AppBuilder& AppBuilder::register_service(ServiceKind kind, nlohmann::json settings) {
  config_.services.push_back({kind, std::move(settings)});
  return *this;
}
AppBuilder& AppBuilder::set_menu_builder(MenuBuilder builder) {
  config_.menu_builder = std::move(builder);
  return *this;
}
AppBuilder& AppBuilder::add_menu_handler(MenuHandler handler) {
  config_.menu_handlers.push_back(std::move(handler));
  return *this;
}
AppBuilder& AppBuilder::add_window_event_handler(WindowEventHandler handler) {
  config_.window_handlers.push_back(std::move(handler));
  return *this;
}
AppBuilder& AppBuilder::set_setup_hook(SetupHook hook) {
  config_.setup_hook = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::set_command_handler(CommandHandler handler) {
  config_.command_handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::set_program(std::any program) {
  config_.program = std::move(program);
  return *this;
}
AppBuilder& AppBuilder::set_reserved_events(std::vector<std::string> names) {
  config_.reserved_events = std::move(names);
  return *this;
}
AppBuilder& AppBuilder::set_quit_waits_for(QuitWaitsFor waits_for) {
  config_.quit_waits_for = std::move(waits_for);
  return *this;
}
AppBuilder& AppBuilder::set_unresponsive_page(UnresponsivePage unresponsive) {
  config_.unresponsive_page = std::move(unresponsive);
  return *this;
}
AppBuilder& AppBuilder::set_session_window_order(std::vector<std::string> prefixes) {
  config_.session_window_order = std::move(prefixes);
  return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(std::unique_ptr<const context::ApplicationContext> context) {
  // Building moves the backend out, so a second call ends here.
  if (!backend_) return error("the application was already built");
  if (!context) return error("no application context");
  std::unique_ptr<App> app(new App(std::move(backend_), std::move(config_), std::move(context)));
  // The backend knows the App before the menu builder runs, since the builder is handed the App
  // and may use it.
  app->backend_->attach(*app);
  if (app->config_.menu_builder) {
    auto menu = app->config_.menu_builder(*app);
    if (!menu) return error("failed to build the application menu: " + menu.error());
    app->menu_ = std::move(menu).value();
    App* raw = app.get();
    // Lets menu changes made on other threads run on the main thread. The App owns the menu, and
    // moving the unique_ptr to the caller does not move the App, so the plain pointer stays good.
    app->menu_->set_marshaller([raw](const std::function<void()>& work) { return raw->run_on_main_sync(work); });
    if (auto installed = app->backend_->install_menu(*app->menu_); !installed)
      return error("failed to install the application menu: " + installed.error());
  }
  return app;
}

// ---- App -------------------------------------------------------------------------------

App::App(std::unique_ptr<Backend> backend, AppConfig config, std::unique_ptr<const context::ApplicationContext> context)
    : backend_(std::move(backend)), config_(std::move(config)), context_(std::move(context)) {
  stores_ = std::make_unique<StoreRegistry>(backend_->data_dir());
  credentials_ = backend_->make_credential_store(context_->configuration.identifier);
  // Made last, because it receives this App and the stores and credentials must exist by then.
  page_services_ = std::make_unique<PageServices>(*this);
}

App::~App() {
  // Dropped before the flush, so that anything stored while the services shut down is still
  // written.
  page_services_.reset();
  stores_->flush_all();
}

int App::run(RunHandler handler) {
  // Kept as a member because run_event needs it for as long as the loop runs.
  run_handler_ = std::move(handler);
  int status = backend_->run_loop([this] { ready_sequence(run_handler_); });
  // Covers a loop that ended without going through exit, and changes made after exit flushed.
  stores_->flush_all();
  return status;
}

// The launch order is fixed: configured windows, set-up hook, files the program was opened with,
// then Ready. The hook can thus look up the windows, and the run handler knows the files before it
// hears Ready.
void App::ready_sequence(RunHandler& handler) {
  trace_startup("ready");
  for (const auto& configured : context_->configuration.windows) {
    if (!configured.create) continue;
    WindowSpec spec;
    spec.label = configured.label;
    spec.page = configured.url;
    spec.title = configured.title.value_or(context_->configuration.productName);
    spec.width = configured.width;
    spec.height = configured.height;
    spec.min_width = configured.minWidth;
    spec.min_height = configured.minHeight;
    spec.visible = configured.visible;
    spec.focusable = configured.focusable;
    spec.focused = configured.focus && configured.focusable;
    if (auto created = create_window(std::move(spec)); !created)
      fatal("failed to create the window " + configured.label + ": " + created.error());
  }
  if (config_.setup_hook) {
    if (auto hooked = config_.setup_hook(*this); !hooked) fatal("shell: the set-up hook failed: " + hooked.error());
  }
  trace_startup("set-up hook done");
  if (auto files = backend_->take_launch_files(); !files.empty()) {
    RunEvent opened{RunEvent::Kind::FilesOpened};
    opened.urls = std::move(files);
    if (handler) handler(*this, opened);
  }
  RunEvent ready{RunEvent::Kind::Ready};
  if (handler) handler(*this, ready);
  trace_startup("launch step done");
}

void App::exit(int status) {
  stores_->flush_all();
  backend_->quit_loop(status);
}

void App::quit() {
  run_on_main([this] {
    // Set before any window closes, because finish_destroy reads it to choose between finishing
    // the quit and asking to exit.
    quitting_ = true;
    // The labels are copied first: begin_close can erase records from the map and takes the same
    // lock itself.
    std::vector<std::string> labels;
    {
      std::lock_guard lock(windows_mutex_);
      for (auto& [label, record] : windows_) labels.push_back(label);
    }
    for (auto& label : labels) begin_close(label);
    // Needed when there are no windows, as then no finish_destroy would make this check. If the
    // last window has already completed the quit, the flag is clear and this does nothing.
    check_quit_done();
  });
}

bool App::quitting() const { return quitting_; }

void App::check_quit_done() {
  if (!quitting_) return;
  std::lock_guard lock(windows_mutex_);
  for (auto& [label, record] : windows_) {
    // Without a rule, any open window holds up the quit. With one, only windows it picks do, and
    // the others are left to end with the loop.
    if (!config_.quit_waits_for || config_.quit_waits_for(label)) return;
  }
  // Cleared so that a window destroyed before the posted exit runs does not post a second one.
  quitting_ = false;
  // Not an exit request: the user asked for this, so it is not refused.
  run_on_main([this] { exit(0); });
}

bool App::is_main_thread() const { return backend_->is_main_thread(); }

void App::run_on_main(std::function<void()> work) { (void)backend_->post(std::move(work)); }

Result<void> App::run_on_main_sync(std::function<void()> work) {
  if (!backend_->loop_running()) return error(kLoopEnded);
  // On the main thread the work runs at once. Posting it and waiting would block the one thread
  // that could run it.
  if (is_main_thread()) {
    work();
    return {};
  }
  auto completion = std::make_shared<Completion>();
  auto future = completion->done.get_future();
  struct Job {
    std::function<void()> work;
    std::shared_ptr<Completion> completion;
  };
  auto job = std::make_shared<Job>(Job{std::move(work), completion});
  // This thread gives up its references, here and with job.reset() below, so that only the queued
  // work owns the promise. If the loop drops that work, the promise breaks and get() throws; a
  // reference kept here would make the wait endless.
  completion.reset();
  if (!backend_->post([job]() mutable {
        job->work();
        job->completion->done.set_value();
        job->completion.reset();
      })) {
    return error(kLoopEnded);
  }
  job.reset();
  try {
    future.get();
  } catch (const std::future_error&) {
    return error(kLoopEnded);
  }
  return {};
}

Result<void> App::create_window(WindowSpec spec) {
  if (spec.label.empty()) return error("a window needs a label");
  // Two results are kept apart: ran says whether the work was carried out, outcome how the
  // creation went. Capturing locals by reference is possible because the call waits for the work
  // to finish or be dropped.
  Result<void> outcome = error(kLoopEnded);
  auto ran = run_on_main_sync([&] {
    {
      std::lock_guard lock(windows_mutex_);
      if (windows_.count(spec.label)) {
        outcome = error("a window labelled " + spec.label + " already exists");
        return;
      }
    }
    // Called without the lock, and before a record exists, so a failed creation leaves nothing to
    // undo.
    outcome = backend_->create_window(spec);
    if (!outcome) return;
    WindowRecord record;
    record.title = spec.title;
    record.visible = spec.visible;
    record.spec = std::move(spec);
    // The spec has been moved into the record, so the label and the focus flags are read from
    // there.
    std::string label = record.spec.label;
    bool focused = record.spec.focused && record.spec.focusable && record.spec.visible;
    {
      std::lock_guard lock(windows_mutex_);
      windows_.emplace(label, std::move(record));
    }
    // Comes after the record is stored, because window_focus_changed ignores labels it cannot
    // find.
    if (focused) backend_->set_focus(label);
  });
  if (!ran) return ran;
  return outcome;
}

std::vector<Window> App::windows() const {
  std::vector<Window> out;
  // The list is a snapshot: a window in it may be closed before the caller uses it.
  std::lock_guard lock(windows_mutex_);
  for (auto& [label, record] : windows_) out.emplace_back(const_cast<App*>(this), label);
  return out;
}

std::optional<Window> App::window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  if (windows_.find(label) == windows_.end()) return std::nullopt;
  return Window(const_cast<App*>(this), std::string(label));
}

bool App::with_record(std::string_view label, const std::function<void(WindowRecord&)>& read) const {
  // The callback runs with the lock held, so it should only copy or set fields and not call App
  // methods that take the lock again. It is not called for an unknown label.
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return false;
  read(const_cast<WindowRecord&>(found->second));
  return true;
}

bool App::has_service(ServiceKind kind) const {
  for (auto& service : config_.services) {
    if (service.kind == kind) return true;
  }
  return false;
}

std::filesystem::path App::download_dir() const { return backend_->download_dir(); }

UpdaterSettings App::updater_settings() const {
  UpdaterSettings out;
  const auto& plugins = context_->configuration.plugins;
  // Missing or wrongly typed settings are passed over, leaving the endpoints or the key empty.
  // Entries in the endpoint list that are not strings are skipped one by one.
  if (plugins.contains("updater")) {
    const auto& updater = plugins["updater"];
    if (updater.contains("endpoints") && updater["endpoints"].is_array()) {
      for (auto& endpoint : updater["endpoints"])
        if (endpoint.is_string()) out.endpoints.push_back(endpoint.get<std::string>());
    }
    if (updater.contains("pubkey") && updater["pubkey"].is_string()) out.pubkey = updater["pubkey"].get<std::string>();
  }
  out.current_version = context_->packageInformation.version.to_string();
  return out;
}

void App::open_dialog(OpenDialogOptions options,
                      std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  run_on_main([this, options = std::move(options), done = std::move(done)]() mutable {
    const bool directory = options.directory;
    backend_->dialogs().open(options, [this, directory, done](std::optional<std::vector<std::filesystem::path>> picked) {
      // The picked paths enter the file scope before done hears of them, so it can use them at
      // once. Cancelling adds nothing, but done is still called, with no value.
      if (picked) {
        for (auto& path : *picked) directory ? file_scope_.add_directory(path) : file_scope_.add_file(path);
      }
      // Runs as a task of its own, so a slow done does not hold up the main thread.
      spawn_task([done, picked] { done(picked); });
    });
  });
}

void App::save_dialog(SaveDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done) {
  options.default_path = effective_save_path(options.default_path, download_dir());
  run_on_main([this, options = std::move(options), done = std::move(done)] {
    backend_->dialogs().save(options, [this, done](std::optional<std::filesystem::path> chosen) {
      if (chosen) file_scope_.add_file(*chosen);
      spawn_task([done, chosen] { done(chosen); });
    });
  });
}

Result<std::optional<std::filesystem::path>> App::save_dialog_blocking(SaveDialogOptions options) {
  // The dialog needs the main thread to run, so waiting for it there would keep the answer from
  // ever coming.
  if (is_main_thread()) return error("a blocking dialog cannot wait on the main thread");
  auto answer = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto future = answer->get_future();
  options.default_path = effective_save_path(options.default_path, download_dir());
  if (!backend_->post([this, options = std::move(options), answer] {
        backend_->dialogs().save(options, [this, answer](std::optional<std::filesystem::path> chosen) {
          if (chosen) file_scope_.add_file(*chosen);
          answer->set_value(std::move(chosen));
        });
      })) {
    return error(kLoopEnded);
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return error(kLoopEnded);
  }
}

void App::message_dialog(MessageOptions options) {
  run_on_main([this, options = std::move(options)] { backend_->dialogs().message(options, [] {}); });
}

void App::confirm_dialog(MessageOptions options, std::function<void(bool)> done) {
  backend_->dialogs().confirm(options, false, std::move(done));
}

Result<bool> App::confirm_dialog_blocking(MessageOptions options) {
  if (is_main_thread()) return error("a blocking dialog cannot wait on the main thread");
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  if (!backend_->post([this, options = std::move(options), answer] {
        backend_->dialogs().confirm(options, false, [answer](bool yes) { answer->set_value(yes); });
      })) {
    return error(kLoopEnded);
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return error(kLoopEnded);
  }
}

Result<void> App::open_url(const std::string& url) {
  static const char* const schemes[] = {"http:", "https:", "mailto:", "tel:"};
  bool allowed = false;
  for (const char* scheme : schemes) allowed = allowed || url.rfind(scheme, 0) == 0;
  if (!allowed) return error("only http, https, mailto and tel addresses are opened: " + url);
  Result<void> outcome;
  auto ran = run_on_main_sync([&] { outcome = backend_->open_url(url); });
  if (!ran) return ran;
  return outcome;
}

// ---- reports from the backend ------------------------------------------------------------

void App::page_call(const std::string& label, bool from_app_page, std::string name, nlohmann::json args,
                    Responder responder) {
  if (startup_trace_on()) {
    trace_startup("call " + label + " " + name);
    // Wrapping the responder traces the moment of the answer, which may come long after the call
    // has returned.
    responder = [inner = std::move(responder), step = "answer " + label + " " + name](Result<nlohmann::json> result) {
      trace_startup(step);
      inner(std::move(result));
    };
  }
  page_services_->handle(label, from_app_page, std::move(name), std::move(args), std::move(responder));
}

void App::menu_picked(const std::string& id) {
  if (!menu_) return;
  auto item = menu_->find_anywhere(id);
  if (!item) return;
  switch (item->kind()) {
    // Standard items are dealt with here and the menu handlers never hear of them. Quit and
    // CloseWindow take the App's own close path, so pages and handlers get their say; the rest go
    // to the backend.
    case NodeKind::Standard: {
      auto kind = menu_->standard_kind(id);
      if (!kind) return;
      std::string focused;
      {
        std::lock_guard lock(windows_mutex_);
        for (auto& [label, record] : windows_)
          if (record.focused) focused = label;
      }
      if (*kind == StandardKind::Quit) {
        quit();
      } else if (*kind == StandardKind::CloseWindow) {
        if (!focused.empty()) begin_close(focused);
      } else {
        backend_->perform_standard(*kind, focused);
      }
      return;
    }
    case NodeKind::Check: {
      // The pick flips the mark before anyone hears of it.
      auto check = menu_->find_check_anywhere(id);
      (void)check->set_checked(!check->is_checked());
      break;
    }
    case NodeKind::Item:
      break;
    default:
      return;
  }
  for (auto& handler : config_.menu_handlers) handler(*this, id);
  // Window handlers are copied out before any is called, because a handler may open or close
  // windows and so change the map. One whose window was closed by an earlier handler is still
  // called, with a handle that no longer exists.
  std::vector<std::pair<std::string, WindowMenuHandler>> per_window;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, record] : windows_)
      if (record.spec.menu_handler) per_window.emplace_back(label, record.spec.menu_handler);
  }
  for (auto& [label, handler] : per_window) {
    Window window(this, label);
    handler(window, id);
  }
}

void App::window_focus_changed(const std::string& label, bool focused) {
  // A late report for a window already removed stops here and reaches no handler.
  if (!with_record(label, [&](WindowRecord& r) { r.focused = focused; })) return;
  window_event(label, WindowEvent{WindowEventKind::Focused, focused, {}});
}

void App::window_close_pressed(const std::string& label) { begin_close(label); }

void App::window_event(const std::string& label, const WindowEvent& event) {
  Window window(this, label);
  for (auto& handler : config_.window_handlers) handler(window, event);
}

void App::run_event(RunEvent event) {
  if (run_handler_) run_handler_(*this, event);
  // The run handler goes first and can prevent the exit. Otherwise the event's code is the status,
  // or 0 when it has none.
  if (event.kind == RunEvent::Kind::ExitRequested && !event.exit_prevented()) exit(event.code.value_or(0));
}

bool App::download_event(const std::string& label, DownloadEvent& event) {
  // The handler is copied so that it runs after the lock is released. An unknown window gets
  // false; a window without a handler gets true for a request and false for other events.
  DownloadHandler handler;
  if (!with_record(label, [&](WindowRecord& r) { handler = r.spec.download_handler; })) return false;
  if (!handler) return event.kind == DownloadEvent::Kind::Requested;
  Window window(this, label);
  return handler(window, event);
}

bool App::close_listened(const std::string& label) const {
  bool listened = false;
  with_record(label, [&](WindowRecord& r) {
    auto found = r.listeners.find(kCloseRequestedEvent);
    // An entry whose listeners have all gone counts as nobody listening.
    listened = found != r.listeners.end() && !found->second.empty();
  });
  return listened;
}

void App::begin_close(const std::string& label) {
  if (!window(label)) return;
  // A handler may destroy the window right here. Then nobody is listening, and finish_destroy
  // finds no record and returns.
  window_event(label, WindowEvent{WindowEventKind::CloseRequested, false, {}});
  if (!close_listened(label)) {
    finish_destroy(label);
    return;
  }
  backend_->ask_page_to_close(label, [this, label](CloseAnswer answer) {
    // One refusal calls off the whole quit, though windows that have already closed stay closed.
    if (answer == CloseAnswer::Refused) quitting_ = false;
    if (answer == CloseAnswer::Unanswered) close_unanswered(label);
  });
}

void App::close_unanswered(const std::string& label) {
  // Captures the label by value, so the configured handler may keep this and decide later, for
  // instance once the user has answered.
  auto decide = [this, label](bool close) {
    if (!close) {
      quitting_ = false;
      return;
    }
    finish_destroy(label);
  };
  auto target = window(label);
  if (!target) return;
  if (config_.unresponsive_page.unanswered_close) return config_.unresponsive_page.unanswered_close(*target, decide);
  auto edited = target->document_edited();
  // Without a configured handler, the window closes only if its document is known to be unedited.
  // Edited, or no longer readable, keeps it open and calls off a quit.
  decide(edited.ok() && !edited.value());
}

void App::page_restarted(const std::string& label) {
  // The listeners belonged to the page that stopped. If they stayed, begin_close would ask a page
  // that may not be listening instead of closing the window.
  with_record(label, [](WindowRecord& r) { r.listeners.clear(); });
  page_services_->forget_window(label);
  if (config_.unresponsive_page.stopped) config_.unresponsive_page.stopped(*this, label);
}

void App::finish_destroy(const std::string& label) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    // Erasing the record decides who finishes: a second call for the same label returns here, so
    // Destroyed is sent once. It also comes before the native window goes, so focus reports during
    // its destruction are ignored.
    if (windows_.erase(label) == 0) return;
    last = windows_.empty();
  }
  backend_->destroy_window(label);
  page_services_->forget_window(label);
  window_event(label, WindowEvent{WindowEventKind::Destroyed, false, {}});
  if (quitting_) {
    check_quit_done();
    return;
  }
  // Outside a quit, closing the last window only asks to exit, and the run handler may prevent it
  // to keep the program running without windows.
  if (last) run_event(RunEvent{RunEvent::Kind::ExitRequested});
}

}  // namespace shell
