/*
 * Runs the program's real start-up on the headless backend, once through to the ready event and
 * once for each failing step. start wraps or replaces the environment's callbacks so that they
 * append to Started::steps, and the order test compares that list as a whole. The failure cases
 * instead change one callback and expect the process to end with status 101 and a given line.
 */
#include "lib/run.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>

#include "shell/testing/test_app.h"

namespace {

using shell::testing::TempDir;

// Neither pointer owns its object. `app` is set by the recording set-up hook only, so it stays
// null when the environment's own hook is kept.
struct Started {
  shell::App* app = nullptr;
  shell::headless::HeadlessBackend* controls = nullptr;
  std::vector<std::string> steps;
};

// Runs start-up on the headless backend; the run handler (and, unless the environment's
// own is kept, the set-up hook) records what it sees.
int start(Started& started, TempDir& dir, app::Environment environment, bool keep_setup_hook = false) {
  shell::headless::Options options;
  options.data_dir = dir.path() / "data";
  options.download_dir = dir.path();
  auto backend = std::make_unique<shell::headless::HeadlessBackend>(options);
  // Taken before the backend is moved into run, after which the local pointer is empty.
  started.controls = backend.get();
  // The capture copies the existing builder before the assignment replaces it, so the wrapper
  // calls the original and not itself.
  environment.menu_builder = [&started, menu_builder = environment.menu_builder](shell::App& a) {
    started.steps.push_back("menu");
    return menu_builder(a);
  };
  if (!keep_setup_hook) {
    environment.setup_hook = [&started](shell::App& a) -> shell::Result<void> {
      started.app = &a;
      auto main = a.window("main");
      // The starting values are the opposite of what the test expects, so a missing window shows
      // up as "main=no hidden=no focusable=yes size=-1x-1".
      bool hidden = false, focusable = true;
      double width = -1, height = -1;
      std::string page;
      if (main)
        a.with_record("main", [&](shell::App::WindowRecord& r) {
          hidden = !r.visible;
          focusable = r.spec.focusable;
          width = r.spec.width;
          height = r.spec.height;
          page = r.spec.page;
        });
      started.steps.push_back(std::string("hook main=") + (main ? "yes" : "no") + " hidden=" + (hidden ? "yes" : "no") +
                              " focusable=" + (focusable ? "yes" : "no") + " size=" + std::to_string(int(width)) + "x" +
                              std::to_string(int(height)) + " page=" + page);
      return {};
    };
  }
  environment.run_handler = [&started](shell::App& a, shell::RunEvent& event) {
    // Other events pass unrecorded, which keeps the list of steps free of whatever else the loop
    // reports.
    if (event.kind != shell::RunEvent::Kind::Ready) return;
    int visible = 0;
    // Each visible window adds 1, so "visible=0" means that nothing is on screen yet at ready.
    for (auto& window : a.windows()) visible += window.is_visible().value();
    started.steps.push_back("ready visible=" + std::to_string(visible));
  };
  return app::run(std::move(backend), std::move(environment));
}

TEST(Startup, Order) {
  TempDir dir;
  Started started;
  std::size_t stack = 0;
  app::Environment environment;
  environment.build_context = [&stack] {
    // The callback runs on the thread made for building the context, so the attributes it reads
    // there are those of that thread and not of the test's.
    return context::build_context_on_thread([&stack] {
      pthread_attr_t attributes;
      pthread_getattr_np(pthread_self(), &attributes);
      pthread_attr_getstacksize(&attributes, &stack);
      // pthread_getattr_np may allocate inside the attributes, so they have to be destroyed after
      // use.
      pthread_attr_destroy(&attributes);
      return context::inner(context::embedded_asset_table());
    });
  };
  EXPECT_EQ(start(started, dir, std::move(environment)), -1);  // still running: the loop is the test's
  EXPECT_EQ(started.steps, (std::vector<std::string>{
                               "menu",
                               "hook main=yes hidden=yes focusable=no size=0x0 page=index.html",
                               "ready visible=0",
                           }));
  // 8 MiB is 8388608 bytes. The check is a lower bound, because the system may give a thread more
  // than was asked for.
  EXPECT_GE(stack, 8u * 1024u * 1024u);
  ASSERT_NE(started.app, nullptr);
  // The seven services, in their order; link opening is on.
  using K = shell::ServiceKind;
  std::vector<K> kinds;
  for (auto& service : started.app->services()) kinds.push_back(service.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::Dialog, K::Fs, K::Http, K::Opener, K::Process, K::Store, K::Updater}));
  // Index 3 is the opener, the fourth service registered.
  EXPECT_EQ(started.app->services()[3].settings, nlohmann::json({{"linkOpening", true}}));
  auto updater = started.app->updater_settings();
  EXPECT_EQ(updater.endpoints.size(), 1u);
  EXPECT_FALSE(updater.pubkey.empty());
  EXPECT_EQ(updater.current_version, "1.6.0");
  started.controls->quit_loop(0);
}

// Has the signature of pthread_create and, like it, returns the error number instead of setting
// errno. It starts no thread.
int failing_start(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// Each case changes one step; the steps before it are the program's own.
void start_with(const std::function<void(app::Environment&)>& change) {
  TempDir dir;
  Started started;
  app::Environment environment;
  change(environment);
  // The last argument keeps the environment's set-up hook; without it start would overwrite the
  // hook that the last case installs.
  start(started, dir, std::move(environment), true);
}

TEST(StartupDeath, EveryFailurePrintsItsLineAndExits101) {
  // The child process starts the test program anew, so it does not inherit the threads of an
  // earlier start-up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::function<void(app::Environment&)> change;
    const char* line;
  };
  const Case cases[] = {
      {[](app::Environment& environment) {
         environment.build_context = [] {
           return context::build_context_on_thread([] { return context::inner(context::embedded_asset_table()); },
                                                   &failing_start);
         };
       },
       "unable to create thread with 8MiB stack"},
      {[](app::Environment& environment) {
         environment.build_context = [] {
           // The exception is thrown on the context's thread and has to reach the caller as a
           // failure. The expected line names the step and leaves out "bad constant".
           return context::build_context_on_thread(
               []() -> std::unique_ptr<const context::ApplicationContext> { throw std::runtime_error("bad constant"); });
         };
       },
       "shell: the generated application context failed while it was being created"},
      {[](app::Environment& environment) {
         environment.menu_builder = [](shell::App&) -> shell::Result<std::unique_ptr<shell::Menu>> {
           return shell::error("no submenu");
         };
       },
       "shell: running the application failed: failed to build the application menu: no submenu"},
      {[](app::Environment& environment) {
         environment.setup_hook = [](shell::App&) -> shell::Result<void> { return shell::error("no resources"); };
       },
       "shell: the set-up hook failed: no resources"},
  };
  // The line is matched as a regular expression found anywhere in standard error, so other output
  // may surround it. A start-up that returns instead of exiting fails the case.
  for (auto& c : cases) EXPECT_EXIT(start_with(c.change), ::testing::ExitedWithCode(101), c.line);
}

}  // namespace
