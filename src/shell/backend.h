// What a toolkit backend does for the shared application code. Everything here runs on
// the main thread except `post` and `is_main_thread`. The application keeps the window
// records (spec, raw title, edited flag, focus, listeners); the backend only renders
// and reports back through the App's "what backends report" operations.
#pragma once
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/credentials.h"
#include "shell/dialogs.h"
#include "shell/menu.h"
#include "shell/result.h"

namespace shell {

class App;
struct WindowSpec;

// How a page answered a close request: it let its window go (and the shell destroyed it),
// it kept the window, or it did not answer in time because it no longer answers at all.
enum class CloseAnswer { Agreed, Refused, Unanswered };

// The title a title bar shows: the raw title, behind a mark while there are unsaved changes.
inline std::string decorated_title(const std::string& title, bool edited) { return edited ? "\u2022 " + title : title; }

class Backend {
 public:
  virtual ~Backend() = default;

  // Called once by the builder, before the menu is installed.
  virtual void attach(App& app) = 0;

  // ---- loop
  virtual bool is_main_thread() const = 0;
  // Queues work for the main thread; false once the loop no longer takes work.
  virtual bool post(std::function<void()> work) = 0;
  // True until the loop has ended (also before it starts).
  virtual bool loop_running() const = 0;
  // Runs the loop on the calling thread; `on_ready` runs first, inside the loop.
  // Answers the status given to quit_loop.
  virtual int run_loop(std::function<void()> on_ready) = 0;
  virtual void quit_loop(int status) = 0;
  // The files (URLs) the system handed over with the launch itself, taken once by the
  // ready sequence: they open before the launch step, which looks at the visible windows.
  virtual std::vector<std::string> take_launch_files() { return {}; }

  // ---- application
  virtual Result<void> install_menu(Menu& menu) = 0;
  virtual std::unique_ptr<CredentialStore> make_credential_store(const std::string& application_identifier) = 0;
  virtual std::filesystem::path data_dir() const = 0;
  virtual std::filesystem::path download_dir() const = 0;
  virtual DialogBackend& dialogs() = 0;
  virtual Result<void> open_url(const std::string& url) = 0;
  // Standard items the shell performs on the focused window (empty label: none).
  virtual void perform_standard(StandardKind kind, const std::string& focused_label) = 0;

  // ---- windows
  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual void destroy_window(const std::string& label) = 0;
  // The title bar shows `title` with the edited mark when `edited`.
  virtual void show_title(const std::string& label, const std::string& title, bool edited) = 0;
  virtual void set_focus(const std::string& label) = 0;
  virtual void deliver_event(const std::string& label, const std::string& name, const nlohmann::json& payload) = 0;
  // The page has a close listener: hand it the close request; `done` reports whether the
  // page kept the window (it destroys the window itself when it agrees), or that the page
  // does not answer, which the application then decides without it.
  virtual void ask_page_to_close(const std::string& label, std::function<void(CloseAnswer)> done) = 0;
  virtual void print(const std::string& label) = 0;
  virtual void toggle_devtools(const std::string& label) = 0;
};

}  // namespace shell
