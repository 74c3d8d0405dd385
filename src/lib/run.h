// Start-up: the shell services, the menu, the handlers, the application context built
// on its own thread, the application built from it, and the event loop.
#pragma once
#include <memory>

#include "lib/environment.h"
#include "shell/backend.h"

namespace app {

// Runs the program on `backend` in `environment`; answers the exit status once the
// event loop has ended. A failure to build the application stops the process with
// status 101.
int run(std::unique_ptr<shell::Backend> backend, Environment environment = {});

}  // namespace app
