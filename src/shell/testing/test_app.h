// A headless application for tests: real context, real store files in a temporary
// folder, the in-memory credential store.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "context/application_context.h"
#include "shell/app.h"
#include "shell/headless/headless.h"
#include "shell/testing/files.h"
#include "shell/tasks.h"

namespace shell::testing {

inline std::unique_ptr<const context::ApplicationContext> test_context() {
  return context::inner(context::embedded_asset_table());
}

struct TestApp {
  TempDir dir;
  std::unique_ptr<App> app;
  headless::HeadlessBackend* controls = nullptr;

  // Builds the application from `builder_setup` (handlers, menu) and runs its Ready
  // sequence with `run_handler`.
  explicit TestApp(const std::function<void(AppBuilder&)>& builder_setup = {}, RunHandler run_handler = {},
                   std::unique_ptr<const context::ApplicationContext> context = test_context()) {
    headless::Options options;
    options.data_dir = dir.path() / "data";
    options.download_dir = dir.path() / "Downloads";
    std::filesystem::create_directories(options.download_dir);
    auto backend = std::make_unique<headless::HeadlessBackend>(options);
    controls = backend.get();
    AppBuilder builder(std::move(backend));
    if (builder_setup) builder_setup(builder);
    auto built = builder.build(std::move(context));
    if (!built) throw std::runtime_error(built.error());
    app = std::move(built).value();
    app->run(std::move(run_handler));
  }

  ~TestApp() {
    controls->run_until_idle();
    // Ending the loop releases every task still waiting on it.
    controls->quit_loop(0);
    wait_for_tasks();
  }

  // Opens a window the way the program's own code does.
  void open(const std::string& label, const std::string& page = "/app.html", bool visible = true) {
    WindowSpec spec;
    spec.label = label;
    spec.page = page;
    spec.title = "Untitled";
    spec.visible = visible;
    auto created = app->create_window(std::move(spec));
    ASSERT_TRUE(created.ok()) << created.error();
    controls->run_until_idle();
  }
};

}  // namespace shell::testing
