/*
 * Runs the start-up steps in order on the calling thread, leaves the resource server running on a
 * thread of its own, and writes the configuration that tells a page where that server is. The
 * configuration takes its port from a PortCell, so asking for it can be what makes the pick; the
 * public overload uses the shared PORT.
 */
#include "lib/notebook_services/setup_hook.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/notebook_services/services.h"
#include "lib/notebook_services/resource_server.h"
#include "shell/paths.h"
#include "settings.h"
#include "shell/output.h"
#include "shell/process.h"

namespace notebook_services {

SetupSteps default_setup_steps(std::function<void()> start_update_task) {
  return {
      std::move(start_update_task),
      [] {
        auto dir = paths::resource_dir();
        if (dir.empty()) throw std::runtime_error("the executable's folder is unknown");
        return dir;
      },
      [](std::filesystem::path worker) { serve_resources(std::move(worker)); },
  };
}

void setup_hook(const SetupSteps& steps) {
  shell::ignore_sigpipe();
  steps.start_update_task();
  std::filesystem::path worker;
  try {
    worker = steps.resource_dir() / "worker";
  } catch (const std::exception& failure) {
    shell::fatal(std::string("Failed to resolve resource directory: ") + failure.what());
  }
  try {
    // The thread gets its own copy of serve and the moved path, so it may outlive `steps`. Being
    // detached, it is never joined.
    std::thread(steps.serve, std::move(worker)).detach();
  } catch (const std::system_error& failure) {
    shell::fatal(std::string("failed to spawn thread: ") + failure.code().message());
  }
}

void setup_hook(std::function<void()> start_update_task) { setup_hook(default_setup_steps(std::move(start_update_task))); }

std::string get_worker_config(std::string_view label, PortCell& port) {
  std::string origin = "http://localhost:" + std::to_string(port.get());
  // A JSON object keeps its keys sorted, which is the order the page expects.
  nlohmann::json config = {
      {"origin", origin},
      {"path", "index.html"},
      {"proxy", std::string(settings::fetchProxyOrigin)},
      {"root", origin + "/" + std::string(label) + "/"},
  };
  return config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string get_worker_config(std::string_view label) { return get_worker_config(label, PORT); }

}  // namespace notebook_services
