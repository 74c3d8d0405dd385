// The GTK 3 + WebKitGTK backend of the shell: a GtkApplication (one instance per user;
// files from the command line or a second launch arrive as "files opened"), one window
// per label holding the menu bar and one web view, whose pages come from the embedded
// assets over the application's own URI scheme.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/backend.h"
#include "shell/gtk/app_scheme.h"
#include "shell/gtk/menu_bar.h"
#include "shell/gtk/native_dialogs.h"

namespace shell::gtk {

class PageView;
class KeyRouter;
struct AutomationHooks;

struct BackendOptions {
  // The command line as the process got it: files named there reach the program as
  // "files opened" (the program itself reads no options).
  std::vector<std::string> arguments;
  // Opens an address in the default browser; tests record instead.
  std::function<Result<void>(const std::string&)> url_opener;
};

class GtkBackend : public Backend {
 public:
  explicit GtkBackend(BackendOptions options);
  ~GtkBackend() override;

  // ---- Backend
  void attach(App& app) override { app_ = &app; }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  bool post(std::function<void()> work) override;
  bool loop_running() const override { return alive_; }
  int run_loop(std::function<void()> on_ready) override;
  void quit_loop(int status) override;
  std::vector<std::string> take_launch_files() override { return std::exchange(launch_files_, {}); }
  Result<void> install_menu(Menu& menu) override;
  std::unique_ptr<CredentialStore> make_credential_store(const std::string& identifier) override;
  std::filesystem::path data_dir() const override;
  std::filesystem::path download_dir() const override;
  DialogBackend& dialogs() override { return dialogs_; }
  Result<void> open_url(const std::string& url) override;
  void perform_standard(StandardKind kind, const std::string& focused_label) override;
  Result<void> create_window(const WindowSpec& spec) override;
  void destroy_window(const std::string& label) override;
  void show_title(const std::string& label, const std::string& title, bool edited) override;
  void set_focus(const std::string& label) override;
  void deliver_event(const std::string& label, const std::string& name, const nlohmann::json& payload) override;
  void ask_page_to_close(const std::string& label, std::function<void(CloseAnswer)> done) override;
  void print(const std::string& label) override;
  void toggle_devtools(const std::string& label) override;

  // ---- for tests of the real window
  GtkWindow* native_window(const std::string& label) const;
  WebKitWebView* web_view(const std::string& label) const;
  PageView* page(const std::string& label) const;
  GtkWidget* menu_bar(const std::string& label) const;

 private:
  struct NativeWindow;
  NativeWindow* find(const std::string& label) const;
  std::string label_of(WebKitWebView* view) const;
  GtkWindow* parent_for(const std::optional<std::string>& label) const;
  void make_web_context();
  void start_web_process();
  void download_started(WebKitDownload* download);
  bool run_accelerator(const GdkEventKey& event);
  void show_about();
  AutomationHooks automation_hooks();

  BackendOptions options_;
  App* app_ = nullptr;
  const std::thread::id main_thread_;
  std::atomic<bool> alive_{true};
  int status_ = 0;
  bool activated_ = false;  // the launch itself has been handled
  std::vector<std::string> launch_files_;
  bool quit_ = false;
  bool automation_ = false;  // started for WebDriver (never in a release build)
  GtkApplication* application_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  // A view made before anything else, so that the engine starts its first web process while
  // the program starts; the windows made until the first shown one share that process.
  WebKitWebView* warm_view_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;  // held from the start, the application's own
  std::function<void()> on_ready_;
  Menu* menu_ = nullptr;
  std::unique_ptr<MenuAccelerators> accelerators_;
  std::map<std::string, std::unique_ptr<NativeWindow>> windows_;
  NativeDialogs dialogs_;
};

// The backend the program runs on.
std::unique_ptr<Backend> make_backend(BackendOptions options = {});

// Sets what the engine reads from the environment (on a machine without a GPU: painting on
// the CPU, frames without DMA-BUF buffers). For the program's start, before any other thread
// runs: the environment may change only while nothing else can be reading it. (A backend's
// `run` does the same, for the programs that do not call this.)
void prepare_environment();

}  // namespace shell::gtk
