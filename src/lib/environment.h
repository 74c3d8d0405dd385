// What the program takes from the world around it, in one value: the services it
// reports to and the clock of its records, where the help documents are, the write
// call of notebook saves, and the start-up steps. The program runs on the default one;
// a test builds its own and hands it to `run` or to the application it builds, so no
// test changes anything process-wide.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "context/application_context.h"
#include "shell/app.h"
#include "shell/files.h"

namespace app {

// The maker's services the program calls, and the time its records and checks carry.
struct Services {
  std::string telemetry_origin;                                 // default: the telemetry origin setting
  std::string account_origin;                                   // default: the account origin setting
  std::function<std::chrono::system_clock::time_point()> now;  // default: the system clock
};

// Where a help document ("docs/welcome.html", …) is; none when it is outside the folder.
using ResourceResolver = std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>;

// The write(2) of notebook saves; tests make it fail part-way.
using WriteCall = shell::WriteCall;

struct Environment {
  // The program's own: the settings' origins, the system clock, the install tree's
  // resource folder, write(2), and the start-up steps below.
  Environment();

  Services services;
  ResourceResolver resolve_resource;
  WriteCall write;
  // context::build_context() (an 8 MiB thread, joined; its failures stop the process).
  std::function<std::unique_ptr<const context::ApplicationContext>()> build_context;
  // The program's menu.
  shell::MenuBuilder menu_builder;
  // The notebook services' set-up, which starts the update task.
  shell::SetupHook setup_hook;
  // The program's run events (launch step, files handed over, reopen, refused exits).
  shell::RunHandler run_handler;
};

// Makes `environment` the one the application built by `builder` runs on.
void use_environment(shell::AppBuilder& builder, Environment environment);

// The environment `app` was built with; the program's default when it was given none.
const Environment& environment(const shell::App& app);

}  // namespace app
