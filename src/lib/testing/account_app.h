// A headless application with the program's own run, menu and window handlers, its
// dispatcher and menu, the credential store of the test's choice, telemetry and the
// account check pointed at recording servers, and every output line captured. The
// launch step runs when the test calls start(), so the store file and the credential
// store can be prepared first.
#pragma once
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lib/account/account.h"
#include "lib/account/account_check.h"
#include "lib/documents.h"
#include "lib/telemetry.h"
#include "menu/create_menu.h"
#include "settings.h"
#include "lib/commands.h"
#include "lib/environment.h"
#include "lib/launch.h"
#include "lib/menu_events.h"
#include "lib/testing/documents_app.h"
#include "lib/testing/recording_server.h"
#include "lib/window_events.h"
#include "lib/windows.h"
#include "shell/testing/test_app.h"

namespace app::testing {

// The in-memory store, whose writes and deletes fail on demand as a locked keyring's do.
class FlakyCredentialStore : public shell::CredentialStore {
 public:
  std::atomic<bool> fail_set{false}, fail_remove{false};
  std::optional<std::string> get(const std::string& name) override { return memory_.get(name); }
  shell::Result<void> set(const std::string& name, const std::string& value) override {
    if (fail_set) return shell::error("the keyring is locked");
    return memory_.set(name, value);
  }
  shell::Result<void> remove(const std::string& name) override {
    if (fail_remove) return shell::error("the keyring is locked");
    return memory_.remove(name);
  }

 private:
  shell::MemoryCredentialStore memory_;
};

// Hands the application a store the test keeps a handle on.
class SharedCredentials : public shell::CredentialStore {
 public:
  explicit SharedCredentials(std::shared_ptr<shell::CredentialStore> shared) : shared_(std::move(shared)) {}
  std::optional<std::string> get(const std::string& name) override { return shared_->get(name); }
  shell::Result<void> set(const std::string& name, const std::string& value) override { return shared_->set(name, value); }
  shell::Result<void> remove(const std::string& name) override { return shared_->remove(name); }

 private:
  std::shared_ptr<shell::CredentialStore> shared_;
};

class CredentialBackend : public shell::headless::HeadlessBackend {
 public:
  CredentialBackend(shell::headless::Options options, std::shared_ptr<shell::CredentialStore> credentials)
      : HeadlessBackend(std::move(options)), credentials_(std::move(credentials)) {}
  std::unique_ptr<shell::CredentialStore> make_credential_store(const std::string&) override {
    return std::make_unique<SharedCredentials>(credentials_);
  }

 private:
  std::shared_ptr<shell::CredentialStore> credentials_;
};

inline constexpr const char* kUserBody = R"({"id":"u1"})";

struct AccountApp {
  CapturedOutput output;
  shell::testing::TempDir dir;
  std::shared_ptr<shell::CredentialStore> credentials;
  FlakyCredentialStore* flaky = nullptr;  // the credential store unless the test brought its own
  std::unique_ptr<shell::App> app;
  shell::headless::HeadlessBackend* controls = nullptr;
  std::atomic<long long> ticks{0};
  // What start() builds the application on; a test may change it before then.
  Environment environment;
  // Last, so they go first: a request still open ends before the tasks are awaited.
  RecordingServer beacons;
  RecordingServer accounts;

  explicit AccountApp(std::shared_ptr<shell::CredentialStore> own_credentials = nullptr) {
    if (own_credentials) {
      credentials = std::move(own_credentials);
    } else {
      auto made = std::make_shared<FlakyCredentialStore>();
      flaky = made.get();
      credentials = made;
    }
    IS_SIGNED_IN = true;
    environment.services.telemetry_origin = beacons.origin();
    environment.services.account_origin = accounts.origin();
    // Every record made gets a later time than the one before: their times tell the order.
    environment.services.now = [this] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000) + std::chrono::milliseconds(++ticks));
    };
    accounts.answer(RecordingServer::Answer::status, 200, kUserBody);
    environment.resolve_resource = [this](const std::filesystem::path& relative) -> std::optional<std::filesystem::path> {
      return dir.path() / "resources" / relative;
    };
    std::filesystem::create_directories(data_dir());
  }

  ~AccountApp() {
    if (app) {
      controls->run_until_idle();
      controls->quit_loop(0);
    }
    shell::wait_for_tasks();
    IS_SIGNED_IN = true;
  }

  std::filesystem::path data_dir() const { return dir.path() / "data"; }
  std::filesystem::path store_path() const { return data_dir() / "store.json"; }

  void write_store(const std::string& text) { std::ofstream(store_path(), std::ios::binary) << text; }

  // What "store.json" holds on disk; {} when there is no file.
  nlohmann::json store_file() const {
    std::ifstream in(store_path(), std::ios::binary);
    if (!in) return nlohmann::json::object();
    return nlohmann::json::parse(in, nullptr, false);
  }

  // Builds the application on the program's handlers and runs its Ready sequence (the
  // configured window "main", then the launch step). The launch reads the key on a task;
  // unless `settled` is false, this returns once that task and what it started are done.
  void start(std::function<void(shell::App&, shell::RunEvent&)> run_handler = handle_run_event, bool settled = true) {
    shell::headless::Options options;
    options.data_dir = data_dir();
    options.download_dir = dir.path();
    auto backend = std::make_unique<CredentialBackend>(options, credentials);
    controls = backend.get();
    shell::AppBuilder builder(std::move(backend));
    builder.set_menu_builder(environment.menu_builder)
        .add_menu_handler(handle_menu_event)
        .add_window_event_handler(handle_window_event)
        .set_command_handler(dispatch_command);
    describe_windows(builder);
    use_environment(builder, environment);
    auto built = builder.build(shell::testing::test_context());
    if (!built) throw std::runtime_error(built.error());
    app = std::move(built).value();
    app->run(std::move(run_handler));
    if (settled) settle();
  }

  // Without the launch step, on the store given: signed in, only "main" open; exit
  // requests refused as the program does.
  void start_quietly(const std::string& store_text = R"({"device-id":"d-1"})") {
    write_store(store_text);
    start([](shell::App&, shell::RunEvent& event) {
      if (event.kind == shell::RunEvent::Kind::ExitRequested) event.prevent_exit();
    });
  }

  std::string open_editor() {
    auto label = new_editor_label();
    if (auto built = editor_new(*app, label); !built) throw std::runtime_error(built.error());
    controls->run_until_idle();
    return label;
  }

  std::shared_ptr<shell::Store> store() { return *app->stores().open("store.json"); }

  // Runs the loop until every task has ended: a task's window and menu changes wait for
  // this (main) thread, so it must not simply block on them.
  void settle() {
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      shell::wait_for_tasks();
      done = true;
    });
    bool settled = controls->pump_until([&] { return done.load(); });
    waiter.join();
    if (!settled) throw std::runtime_error("tasks still running");
    controls->run_until_idle();
  }

  std::vector<std::string> editors() const {
    std::vector<std::string> labels;
    for (auto& window : app->windows())
      if (is_editor_label(window.label())) labels.push_back(window.label());
    return labels;
  }
  bool has_window(const std::string& label) const { return app->window(label).has_value(); }

  // File › New enabled, File › Open enabled, and the text of Help's sign-in-out item.
  std::tuple<bool, bool, std::string> menu_state() const {
    auto file = app->menu()->get(shell::RESERVED_FILE);
    auto help = app->menu()->get(shell::RESERVED_HELP);
    return {file->get("new")->is_enabled(), file->get("open")->is_enabled(), help->get("sign-in-out")->text()};
  }

  // The telemetry records received, once `count` have come, in the order they were made.
  std::vector<nlohmann::json> beacon_events(std::size_t count) {
    beacons.wait_for(count);
    std::vector<nlohmann::json> events;
    for (auto& request : beacons.requests())
      events.push_back(nlohmann::json::parse(request.substr(request.find("\r\n\r\n") + 4))["events"][0]);
    std::sort(events.begin(), events.end(), [](auto& a, auto& b) { return a["time"] < b["time"]; });
    return events;
  }
  std::vector<std::string> beacon_types(std::size_t count) {
    std::vector<std::string> types;
    for (auto& event : beacon_events(count)) types.push_back(event["type"]);
    return types;
  }

  // Every line written so far, both streams.
  std::string all_output() const {
    std::string text;
    for (auto& line : output.out()) text += line + "\n";
    for (auto& line : output.err()) text += line + "\n";
    return text;
  }
  bool printed(const std::string& line) const {
    auto out = output.out();
    return std::find(out.begin(), out.end(), line) != out.end();
  }
};

}  // namespace app::testing
