#include "shell/gtk/gtk_app.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <mutex>

#include "shell/paths.h"
#include "settings.h"
#include "shell/app.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/guard.h"
#include "shell/gtk/key_routing.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/page_view.h"
#include "shell/http.h"
#include "shell/output.h"
#include "shell/startup_trace.h"

namespace shell::gtk {

struct GtkBackend::NativeWindow {
  GtkWidget* window = nullptr;
  std::unique_ptr<MenuBar> menu_bar;
  std::unique_ptr<PageView> page;
  std::unique_ptr<KeyRouter> keys;

  ~NativeWindow() {
    keys.reset();
    if (window) gtk_widget_destroy(window);
    page.reset();
  }
};

namespace {

// Work posted to the loop, run in order; dropped (so its waiters learn it) once the loop ends.
struct PostQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;
  bool scheduled = false;
};

PostQueue& post_queue() {
  static PostQueue queue;
  return queue;
}

void drain_posted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(post_queue().mutex);
    batch.swap(post_queue().work);
    post_queue().scheduled = false;
  }
  for (auto& work : batch) guarded("posted work", work);
}

bool link_opening(const App& app) {
  for (const auto& service : app.services())
    if (service.kind == ServiceKind::Opener && service.settings.value("linkOpening", false)) return true;
  return false;
}

const char* editing_command(StandardKind kind) {
  switch (kind) {
    case StandardKind::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case StandardKind::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case StandardKind::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case StandardKind::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case StandardKind::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case StandardKind::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

// The compiled-in icon's pixels as a picture (they stay ours), or none.
GdkPixbuf* icon_pixbuf(const context::WindowIcon& icon) {
  if (icon.rgba.size() < static_cast<size_t>(icon.width) * icon.height * 4 || icon.width == 0) return nullptr;
  return gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
}

void set_icon(GtkWindow* window, const context::WindowIcon& icon) {
  g_autoptr(GdkPixbuf) pixbuf = icon_pixbuf(icon);
  if (pixbuf) gtk_window_set_icon(window, pixbuf);
}

// The About panel's picture: the program's large icon from the resource folder, else
// the compiled-in one. Without one GTK looks for a themed icon the program has none of.
GdkPixbuf* about_logo(const context::WindowIcon& fallback) {
  constexpr int kSide = 128;
  if (auto file = paths::resolve_resource("icons/128x128.png"))
    if (GdkPixbuf* logo = gdk_pixbuf_new_from_file_at_size(file->c_str(), kSide, kSide, nullptr)) return logo;
  g_autoptr(GdkPixbuf) small = icon_pixbuf(fallback);
  return small ? gdk_pixbuf_scale_simple(small, kSide, kSide, GDK_INTERP_BILINEAR) : nullptr;
}

int logical(double size) { return std::max(1, static_cast<int>(size + 0.5)); }

}  // namespace

// Without a GPU (no render node: a virtual display, a remote session) the engine's GPU
// painting runs in software GL, which stalls the first frames of a page for a second and
// more; its CPU painting draws the same at once. Its frames then also go to the window
// without the buffers it shares for a GPU (DMA-BUF), which it cannot have here: through
// them, a frame came 20 to 100 ms after the page had laid it out, and a start took a fifth
// longer. Set before the engine starts, for its processes too, unless the user chose.
void prepare_environment() {
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", failed))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return;
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

GtkBackend::GtkBackend(BackendOptions options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()),
      dialogs_([this](const std::optional<std::string>& label) { return parent_for(label); }) {}

GtkBackend::~GtkBackend() {
  windows_.clear();
  if (warm_view_) g_object_unref(warm_view_);
  if (session_bus_) g_object_unref(session_bus_);
  if (web_context_) g_object_unref(web_context_);
  if (application_) g_object_unref(application_);
}

// ---- loop ---------------------------------------------------------------------------------

bool GtkBackend::post(std::function<void()> work) {
  auto& queue = post_queue();
  std::lock_guard lock(queue.mutex);
  if (!alive_) return false;
  queue.work.push_back(std::move(work));
  if (!queue.scheduled) {
    queue.scheduled = true;
    run_on_main_loop(drain_posted);
  }
  return true;
}

int GtkBackend::run_loop(std::function<void()> on_ready) {
  on_ready_ = std::move(on_ready);
  const std::string& identifier = app_->context().configuration.identifier;
  application_ = gtk_application_new(g_application_id_is_valid(identifier.c_str()) ? identifier.c_str() : nullptr,
                                     G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(application_, "startup", G_CALLBACK(+[](GApplication* application, gpointer self) {
                     guarded("application start", [&] {
                       // Held: the program runs on without windows until it is told to exit.
                       g_application_hold(application);
                       trace_startup("application registered");
                       auto* backend = static_cast<GtkBackend*>(self);
                       if (!backend->web_context_) backend->make_web_context();
                     });
                   }),
                   this);
  // The launch itself is the first "activate" (no files) or "open" (files named on the
  // command line), emitted right after "startup": the ready sequence runs there, so the
  // launch's files open before the launch step looks for a visible window.
  g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     guarded("application activation", [&] {
                       auto* backend = static_cast<GtkBackend*>(self);
                       if (!backend->activated_) {
                         backend->activated_ = true;
                         return backend->on_ready_();
                       }
                       RunEvent reopen(RunEvent::Kind::Reopen);
                       for (auto& [label, native] : backend->windows_)
                         reopen.has_visible_windows = reopen.has_visible_windows || gtk_widget_get_visible(native->window);
                       backend->app_->run_event(std::move(reopen));
                     });
                   }),
                   this);
  g_signal_connect(application_, "open",
                   G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer self) {
                     guarded("opening files", [&] {
                       auto* backend = static_cast<GtkBackend*>(self);
                       RunEvent opened(RunEvent::Kind::FilesOpened);
                       for (gint i = 0; i < count; ++i) {
                         g_autofree gchar* uri = g_file_get_uri(files[i]);
                         opened.urls.emplace_back(uri);
                       }
                       if (!backend->activated_) {
                         backend->activated_ = true;
                         backend->launch_files_ = std::move(opened.urls);
                         return backend->on_ready_();
                       }
                       backend->app_->run_event(std::move(opened));
                     });
                   }),
                   this);

  // A termination signal ends the program as Quit's last step does (the stores written,
  // the exit handlers run) instead of cutting it off where it stands.
  for (int signal_number : {SIGTERM, SIGINT})
    g_unix_signal_add(signal_number, G_SOURCE_FUNC(+[](gpointer self) -> gboolean {
                        guarded("a termination signal", [&] { static_cast<GtkBackend*>(self)->app_->exit(0); });
                        return G_SOURCE_CONTINUE;
                      }),
                      this);

  std::vector<std::string> arguments = options_.arguments;
  if (arguments.empty()) arguments.push_back(app_->context().configuration.mainBinaryName);
  automation_ = take_automation_option(arguments);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The engine's first web process takes longer to start than anything else on the way to
  // the first window: the display, the web context and a view that starts that process
  // come before the bus registration and the launch, which run while it starts. (Without
  // a display the application's own start reports it.)
  prepare_environment();
  // The application's start asks the desktop portal for its inhibit service and waits,
  // the windows' pages with it, while the bus starts the portal if it is not running yet:
  // asked for now, the portal starts while the engine does. (A bus is no condition here:
  // without one the application runs on its own.)
  session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (session_bus_)
    g_dbus_connection_call(session_bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "StartServiceByName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  // The display's opening changes the environment (it takes the start-up notification's
  // id out of it): not while the HTTP client library may still be loading beside it.
  http::wait_for_early_load();
  if (gtk_init_check(nullptr, nullptr)) {
    trace_startup("display open");
    make_web_context();
    trace_startup("web context made");
    start_web_process();
  }
  trace_startup("loop starting");
  const int status = g_application_run(G_APPLICATION(application_), static_cast<int>(arguments.size()), argv.data());

  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(post_queue().mutex);
    alive_ = false;
    dropped.swap(post_queue().work);
  }
  dropped.clear();
  windows_.clear();
  return quit_ ? status_ : status;
}

void GtkBackend::quit_loop(int status) {
  {
    std::lock_guard lock(post_queue().mutex);
    if (!alive_ || quit_) return;
    quit_ = true;
    status_ = status;
  }
  run_on_main_loop([this] {
    if (application_) g_application_quit(G_APPLICATION(application_));
  });
}

// ---- application ----------------------------------------------------------------------------

void GtkBackend::make_web_context() {
  // One context for every window, its site data kept under the per-user data folder so
  // the pages' local storage survives a restart.
  const std::string identifier = app_->context().configuration.identifier;
  const std::string data = (data_dir() / "webkit").string();
  const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / identifier / "webkit").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(web_context_, *app_->context().assets);
  if (automation_) allow_automation(web_context_, automation_hooks());
  if (startup_trace_on())
    g_signal_connect(web_context_, "initialize-web-process-extensions",
                     G_CALLBACK(+[](WebKitWebContext*, gpointer) { trace_startup("web process starting"); }), nullptr);
  g_signal_connect(web_context_, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                     guarded("a download start", [&] {
                       static_cast<GtkBackend*>(self)->download_started(download);
                     });
                   }),
                   this);
}

void GtkBackend::start_web_process() {
  warm_view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                               "is-controlled-by-automation", static_cast<gboolean>(automation_),
                                                               nullptr)));
  // A page of our own origin (the scheme answers it with "Not Found"), so that the first
  // window's page, of the same origin, keeps to this process.
  webkit_web_view_load_uri(warm_view_, app_uri("/").c_str());
  trace_startup("web process asked for");
}

Result<void> GtkBackend::install_menu(Menu& menu) {
  menu_ = &menu;  // its accelerators are read with the first window, once the display is open
  menu.set_observer([this](const std::string& id) {
    for (auto& [label, native] : windows_)
      if (native->menu_bar) native->menu_bar->sync(id);
  });
  return {};
}

std::unique_ptr<CredentialStore> GtkBackend::make_credential_store(const std::string& identifier) {
  return make_secret_credential_store(identifier);
}

std::filesystem::path GtkBackend::data_dir() const { return paths::app_data_dir(); }
std::filesystem::path GtkBackend::download_dir() const { return paths::download_dir(); }

Result<void> GtkBackend::open_url(const std::string& url) {
  if (options_.url_opener) return options_.url_opener(url);
  g_autoptr(GError) failure = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &failure)) return error(failure->message);
  return {};
}

void GtkBackend::perform_standard(StandardKind kind, const std::string& focused_label) {
  if (kind == StandardKind::About) return show_about();
  NativeWindow* native = find(focused_label);
  if (!native) return;
  GtkWindow* window = GTK_WINDOW(native->window);
  if (const char* command = editing_command(kind)) return native->page->execute_editing_command(command);
  GdkWindow* surface = gtk_widget_get_window(native->window);
  const GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState{};
  switch (kind) {
    case StandardKind::Fullscreen:
      if (state & GDK_WINDOW_STATE_FULLSCREEN) gtk_window_unfullscreen(window);
      else gtk_window_fullscreen(window);
      break;
    case StandardKind::Minimize:
    case StandardKind::Hide:
      gtk_window_iconify(window);
      break;
    case StandardKind::Maximize:
      if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
      break;
    default:
      break;  // Services and Hide Others have no meaning here
  }
}

void GtkBackend::show_about() {
  auto about = menu_ ? menu_->about() : std::nullopt;
  const auto& context = app_->context();
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* panel = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(panel, (about && about->name ? *about->name : context.configuration.productName).c_str());
  gtk_about_dialog_set_version(panel, (about && about->version ? *about->version : context.packageInformation.version.to_string()).c_str());
  if (about && about->copyright) gtk_about_dialog_set_copyright(panel, about->copyright->c_str());
  if (about && about->comments) gtk_about_dialog_set_comments(panel, about->comments->c_str());
  if (about && about->website) gtk_about_dialog_set_website(panel, about->website->c_str());
  if (about && about->website_label) gtk_about_dialog_set_website_label(panel, about->website_label->c_str());
  if (about && about->license) gtk_about_dialog_set_license(panel, about->license->c_str());
  g_autoptr(GdkPixbuf) logo = about_logo(context.defaultWindowIcon);
  if (logo) gtk_about_dialog_set_logo(panel, logo);
  if (about && about->authors) {
    std::vector<const char*> authors;
    for (auto& author : *about->authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(panel, authors.data());
  }
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent_for(std::nullopt));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// ---- windows ----------------------------------------------------------------------------------

Result<void> GtkBackend::create_window(const WindowSpec& spec) {
  if (!application_ || !web_context_) return error("the application is not running");
  auto native = std::make_unique<NativeWindow>();
  native->window = gtk_application_window_new(application_);
  auto* window = GTK_WINDOW(native->window);
  gtk_window_set_title(window, spec.title.c_str());
  set_icon(window, app_->context().defaultWindowIcon);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(native->window), box);

  int bar_height = 0;
  if (menu_ && !accelerators_) accelerators_ = std::make_unique<MenuAccelerators>(*menu_);
  if (menu_) {
    native->menu_bar = std::make_unique<MenuBar>(*menu_, [this](const std::string& id) { app_->menu_picked(id); });
    gtk_box_pack_start(GTK_BOX(box), native->menu_bar->widget(), FALSE, FALSE, 0);
    gtk_widget_show_all(native->menu_bar->widget());
    gtk_widget_get_preferred_height(native->menu_bar->widget(), nullptr, &bar_height);
  }
  PageView::Options page_options;
  page_options.link_opening = link_opening(*app_);
  page_options.developer = !settings::releaseBuild;
  page_options.automation = automation_;
  page_options.related = warm_view_;
  native->page = std::make_unique<PageView>(*app_, dialogs_, web_context_, spec.label, page_options);
  // Later windows start processes of their own: a page stuck in a script, and its stop,
  // then touch no other window than those made with the first shown one.
  if (warm_view_ && spec.visible) g_clear_object(&warm_view_);
  gtk_box_pack_start(GTK_BOX(box), native->page->notice(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), native->page->widget(), TRUE, TRUE, 0);

  // The sizes are the page's; the menu bar comes on top of them.
  gtk_window_set_default_size(window, logical(spec.width), logical(spec.height) + bar_height);
  if (spec.min_width || spec.min_height) {
    GdkGeometry hints{};
    hints.min_width = logical(spec.min_width.value_or(1));
    hints.min_height = logical(spec.min_height.value_or(1)) + bar_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_accept_focus(window, spec.focusable);
  gtk_window_set_focus_on_map(window, spec.focusable && spec.focused);

  auto* label = new std::string(spec.label);
  g_object_set_data_full(G_OBJECT(window), "shell-label", label, [](gpointer data) { delete static_cast<std::string*>(data); });
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     return guarded("a window close", TRUE, [&]() -> gboolean {
                       auto* name = static_cast<std::string*>(g_object_get_data(G_OBJECT(widget), "shell-label"));
                       static_cast<GtkBackend*>(self)->app_->window_close_pressed(*name);
                       return TRUE;  // the close flow decides; the window is destroyed by the shell
                     });
                   }),
                   this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer self) {
                     guarded("a window focus change", [&] {
                       auto* name = static_cast<std::string*>(g_object_get_data(object, "shell-label"));
                       static_cast<GtkBackend*>(self)->app_->window_focus_changed(*name, gtk_window_is_active(GTK_WINDOW(object)));
                     });
                   }),
                   this);
  native->keys = std::make_unique<KeyRouter>(window, native->page->widget(),
                                             [this](const GdkEventKey& event) { return run_accelerator(event); });
  // A page stuck in a script never hands keys back: the menu's keys (Close, Quit) must
  // still work.
  native->keys->bypass_page_when([page = native->page.get()] { return !page->answering(); });
  trace_startup("window " + spec.label + " made");
  native->page->load(spec.page);
  gtk_widget_show_all(box);
  if (spec.visible) gtk_widget_show(native->window);
  trace_startup("window " + spec.label + " shown");
  windows_[spec.label] = std::move(native);
  return {};
}

void GtkBackend::destroy_window(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  std::shared_ptr<NativeWindow> native(std::move(found->second));
  windows_.erase(found);
  gtk_widget_hide(native->window);
  // Freed later: this may run inside one of the page's own signals (a page destroying
  // its window from a bridge call).
  run_on_main_loop([native] {});
}

void GtkBackend::show_title(const std::string& label, const std::string& title, bool edited) {
  if (auto* native = find(label)) gtk_window_set_title(GTK_WINDOW(native->window), decorated_title(title, edited).c_str());
}

void GtkBackend::set_focus(const std::string& label) {
  auto* native = find(label);
  if (!native) return;
  // Asked for now (a menu pick, a file handed over): a window manager that weighs the
  // request's time against the user's last key in the focused window would refuse one
  // made with the time of that very key.
  guint32 now = GDK_CURRENT_TIME;
  GdkWindow* shown = gtk_widget_get_window(native->window);
  if (shown && GDK_IS_X11_WINDOW(shown)) now = gdk_x11_get_server_time(shown);
  gtk_window_present_with_time(GTK_WINDOW(native->window), now);
}

void GtkBackend::deliver_event(const std::string& label, const std::string& name, const nlohmann::json& payload) {
  if (auto* native = find(label)) native->page->deliver_event(name, payload);
}

void GtkBackend::ask_page_to_close(const std::string& label, std::function<void(CloseAnswer)> done) {
  auto* native = find(label);
  if (!native) return;
  native->page->ask_to_close([this, label, done = std::move(done)](CloseAnswer answer) {
    // The page agreed: its window goes, as a page's close listener would have it.
    if (answer == CloseAnswer::Agreed) app_->finish_destroy(label);
    done(answer);
  });
}

void GtkBackend::print(const std::string& label) {
  if (auto* native = find(label)) native->page->print(GTK_WINDOW(native->window));
}

void GtkBackend::toggle_devtools(const std::string& label) {
  if (settings::releaseBuild) return;  // never in a release build, whatever the caller was allowed
  if (auto* native = find(label)) native->page->toggle_devtools();
}

bool GtkBackend::run_accelerator(const GdkEventKey& event) {
  if (!menu_ || !accelerators_) return false;
  auto id = accelerators_->match(*menu_, event.keyval, static_cast<GdkModifierType>(event.state));
  if (!id) return false;
  app_->menu_picked(*id);
  return true;
}

// ---- automation (tests driving the real program; never in a release build) -----------------------

AutomationHooks GtkBackend::automation_hooks() {
  AutomationHooks hooks;
  const auto& context = app_->context();
  hooks.name = context.configuration.productName;
  hooks.major = static_cast<unsigned>(context.packageInformation.version.major);
  hooks.minor = static_cast<unsigned>(context.packageInformation.version.minor);
  hooks.micro = static_cast<unsigned>(context.packageInformation.version.patch);
  // A session starts on the first shown window in the program's order of labels. A driver
  // may ask before the program has shown any (its first window can wait on a task, such
  // as the keyring's answer): it then starts on the first window there is, and finds the
  // others among its windows as they come.
  hooks.session_view = [this]() -> WebKitWebView* {
    for (bool shown_only : {true, false})
      for (const auto& prefix : app_->session_window_order())
        for (auto& [label, native] : windows_)
          if (label.rfind(prefix, 0) == 0 && (!shown_only || gtk_widget_get_visible(native->window)))
            return native->page->web_view();
    return nullptr;
  };
  return hooks;
}

// ---- downloads ----------------------------------------------------------------------------------

void GtkBackend::download_started(WebKitDownload* download) {
  DownloadRoute route;
  route.app = app_;
  route.downloads = download_dir();
  route.label = label_of(webkit_download_get_web_view(download));
  route_download(download, std::move(route));
}

// ---- look-ups -----------------------------------------------------------------------------------

GtkBackend::NativeWindow* GtkBackend::find(const std::string& label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

std::string GtkBackend::label_of(WebKitWebView* view) const {
  for (auto& [label, native] : windows_)
    if (native->page->web_view() == view) return label;
  return {};
}

GtkWindow* GtkBackend::parent_for(const std::optional<std::string>& label) const {
  if (label) {
    if (auto* native = find(*label)) return GTK_WINDOW(native->window);
  }
  GtkWindow* active = application_ ? gtk_application_get_active_window(application_) : nullptr;
  return active && gtk_widget_get_visible(GTK_WIDGET(active)) ? active : nullptr;
}

GtkWindow* GtkBackend::native_window(const std::string& label) const {
  auto* native = find(label);
  return native ? GTK_WINDOW(native->window) : nullptr;
}

WebKitWebView* GtkBackend::web_view(const std::string& label) const {
  auto* native = find(label);
  return native ? native->page->web_view() : nullptr;
}

PageView* GtkBackend::page(const std::string& label) const {
  auto* native = find(label);
  return native ? native->page.get() : nullptr;
}

GtkWidget* GtkBackend::menu_bar(const std::string& label) const {
  auto* native = find(label);
  return native && native->menu_bar ? native->menu_bar->widget() : nullptr;
}

std::unique_ptr<Backend> make_backend(BackendOptions options) { return std::make_unique<GtkBackend>(std::move(options)); }

}  // namespace shell::gtk
