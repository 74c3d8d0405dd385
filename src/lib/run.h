// Start-up: the shell services, the menu, the handlers, the application context built
// on its own thread, the application built from it, and the event loop.
#pragma once
#include <functional>
#include <memory>

#include "context/application_context.h"
#include "shell/app.h"
#include "shell/backend.h"

namespace app {

// What tests replace; the program uses the defaults.
struct StartupSeams {
  // Default: context::build_context() (an 8 MiB thread, joined; its failures stop the process).
  std::function<std::unique_ptr<const context::ApplicationContext>()> build_context;
  // Default: create_menu.
  shell::MenuBuilder menu_builder;
  // Default: the notebook services' set-up hook.
  shell::SetupHook setup_hook;
  // Default: the installed run-event hook.
  shell::RunHandler run_handler;
};

// Runs the program on `backend`; answers the exit status once the event loop has ended.
// A failure to build the application stops the process with status 101.
int run(std::unique_ptr<shell::Backend> backend, StartupSeams seams = {});

}  // namespace app
