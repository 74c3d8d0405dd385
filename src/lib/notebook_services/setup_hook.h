// The set-up hook's steps, replaceable so that tests can watch their order.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "lib/notebook_services/port.h"

namespace notebook_services {

struct SetupSteps {
  // Starts the update task on the task runtime; nothing waits for it.
  std::function<void()> start_update_task;
  // The application's resource directory; throws std::exception with the
  // reason when it cannot be determined.
  std::function<std::filesystem::path()> resource_dir;
  // The body of the resource-server thread.
  std::function<void(std::filesystem::path worker)> serve;
};

// The program's steps, with the given starter of the update task.
SetupSteps default_setup_steps(std::function<void()> start_update_task);
void setup_hook(const SetupSteps& steps);

// The runtime-page configuration for a window, on another port cell.
std::string get_worker_config(std::string_view label, PortCell& port);

}  // namespace notebook_services
