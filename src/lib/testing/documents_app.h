// A headless application with the program's dispatcher and documents, a device id in
// its store, telemetry pointed at a recording server, and every output line captured.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/commands.h"
#include "lib/environment.h"
#include "lib/testing/recording_server.h"
#include "lib/windows.h"
#include "shell/testing/test_app.h"
#include "shell/output.h"

namespace app::testing {

class CapturedOutput {
 public:
  CapturedOutput() {
    shell::set_output_sink([this](shell::Stream stream, std::string_view text) {
      std::lock_guard lock(mutex_);
      (stream == shell::Stream::out ? out_ : err_).emplace_back(text);
    });
  }
  ~CapturedOutput() { shell::set_output_sink({}); }
  std::vector<std::string> out() const {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::vector<std::string> err() const {
    std::lock_guard lock(mutex_);
    return err_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> out_, err_;
};

inline constexpr const char* kDeviceId = "6f1c2a4e-3b5d-4c7e-9f00-1a2b3c4d5e6f";

struct DocumentsApp {
  CapturedOutput output;
  std::unique_ptr<shell::testing::TestApp> test;
  RecordingServer beacons;  // goes first, so a request it never answered ends before the tasks are awaited

  // `environment` changes the program's environment (after telemetry was pointed at the
  // recording server); `more` adds handlers of the test's own to the application.
  explicit DocumentsApp(const std::function<void(Environment&)>& environment = {},
                        const std::function<void(shell::AppBuilder&)>& more = {}) {
    Environment own;
    own.services.telemetry_origin = beacons.origin();
    if (environment) environment(own);
    test = std::make_unique<shell::testing::TestApp>([&](shell::AppBuilder& builder) {
      builder.set_command_handler(dispatch_command);
      use_environment(builder, std::move(own));
      if (more) more(builder);
    });
    auto store = app().stores().open("store.json");
    if (!store) throw std::runtime_error(store.error());
    (*store)->set("device-id", kDeviceId);
  }

  shell::App& app() { return *test->app; }
  shell::headless::HeadlessBackend& controls() { return *test->controls; }
  std::shared_ptr<shell::Store> store() { return *app().stores().open("store.json"); }

  // The editor windows, without "main".
  std::vector<std::string> editors() {
    std::vector<std::string> labels;
    for (auto& window : app().windows())
      if (is_editor_label(window.label())) labels.push_back(window.label());
    return labels;
  }

  // The body of every telemetry request received, once `count` have come.
  std::vector<std::string> beacon_bodies(std::size_t count) {
    beacons.wait_for(count);
    std::vector<std::string> bodies;
    for (auto& request : beacons.requests()) bodies.push_back(request.substr(request.find("\r\n\r\n") + 4));
    return bodies;
  }
};

}  // namespace app::testing

namespace app::testing {

using shell::testing::read_file;
using shell::testing::write_file;

// Waits for something another thread does; false after `limit`.
inline bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace app::testing
