// The headless backend: the whole shell in-process without a toolkit, for tests and
// for running the program's logic without a display. The thread that makes it is the
// main thread; work posted to it runs when the test pumps the loop.
#pragma once
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"

namespace shell::headless {

struct Options {
  std::filesystem::path data_dir;      // the per-user data folder ("store.json" goes here)
  std::filesystem::path download_dir;  // the Downloads folder
  // run() keeps pumping until exit instead of returning after the Ready sequence.
  bool blocking_run = false;
};

// How a page answers a close request; `unanswered` stands for a page stuck in a script.
enum class ClosePolicy { none, accept, refuse, unanswered };

struct DialogRequest {
  std::string kind;  // "open", "save", "message", "confirm", "ask"
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> default_path;
  std::optional<std::string> title;
  std::string text;
};

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
};

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(Options options);
  ~HeadlessBackend() override;

  // ---- test controls (call from the test thread, the main thread)
  // Runs queued work until none is left.
  void run_until_idle();
  // Runs queued work, waiting for more, until `done` holds; false after `limit`.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::optional<int> exit_status() const;
  void post_run_event(RunEvent event);
  void set_focused(const std::string& label);
  // A page call from the window's page; `from_app_page` false stands for a frame or a
  // document that is not our page. Answered when the loop is pumped.
  std::future<Result<nlohmann::json>> invoke(const std::string& label, const std::string& name, nlohmann::json args,
                                             bool from_app_page = true);
  // invoke + pump until answered.
  Result<nlohmann::json> call(const std::string& label, const std::string& name, nlohmann::json args = nlohmann::json::object(),
                              bool from_app_page = true);
  std::vector<RecordedEvent> events_for(const std::string& label) const;
  void set_close_policy(const std::string& label, ClosePolicy policy);
  void click(const std::string& id);
  bool press_accelerator(const std::string& text);
  std::vector<MenuSnapshot> menu_snapshot() const;

  // Dialog answers, used in order; with none scripted a dialog cancels and is counted
  // as unscripted, unless dialogs are held, when it waits for answer_held_*.
  void script_open(std::optional<std::vector<std::filesystem::path>> paths);
  void script_save(std::optional<std::filesystem::path> path);
  void script_confirm(bool yes);
  void hold_dialogs(bool hold);
  bool answer_held_save(std::optional<std::filesystem::path> path);
  std::vector<DialogRequest> dialog_requests() const;
  int unscripted_dialogs() const;

  std::vector<std::string> opened_urls() const;
  std::pair<bool, std::filesystem::path> request_download(const std::string& label, const std::string& url,
                                                          const std::filesystem::path& proposed);
  // What the window's title bar shows (with the edited mark) and the native-side state.
  std::optional<std::string> shown_title(const std::string& label) const;
  bool native_window_exists(const std::string& label) const;
  // The page the window was built to show (path and query).
  std::optional<std::string> page_of(const std::string& label) const;
  std::vector<std::string> printed() const;
  std::vector<StandardKind> performed() const;

  // ---- Backend
  void attach(App& app) override { app_ = &app; }
  bool is_main_thread() const override;
  bool post(std::function<void()> work) override;
  bool loop_running() const override;
  int run_loop(std::function<void()> on_ready) override;
  void quit_loop(int status) override;
  Result<void> install_menu(Menu& menu) override;
  std::unique_ptr<CredentialStore> make_credential_store(const std::string& application_identifier) override;
  std::filesystem::path data_dir() const override { return options_.data_dir; }
  std::filesystem::path download_dir() const override { return options_.download_dir; }
  DialogBackend& dialogs() override;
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

 private:
  class Dialogs;
  struct NativeWindow {
    std::string shown_title;
    ClosePolicy close_policy = ClosePolicy::none;
    std::vector<RecordedEvent> events;
    std::string page;
  };
  bool run_one(std::unique_lock<std::mutex>& lock);

  Options options_;
  App* app_ = nullptr;
  const std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool alive_ = true;
  std::optional<int> exit_status_;
  std::map<std::string, NativeWindow> windows_;
  std::vector<std::string> opened_urls_;
  std::vector<std::string> printed_;
  std::vector<StandardKind> performed_;
  std::unique_ptr<Dialogs> dialogs_;
};

// The headless backend inside an application built on it.
HeadlessBackend& controls(App& app);

}  // namespace shell::headless
