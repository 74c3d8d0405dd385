/*
 * Carries out one update run: builds an updater, asks it for an offer, then downloads and installs
 * what was offered, printing a line at each stage. The first failure ends the run with a single
 * error line. The application's overloads wrap the same steps with an updater built from its
 * settings, either on the calling thread or in a task.
 */
#include "lib/update/autoupdate.h"

#include "shell/paths.h"
#include "lib/update/http_updater.h"
#include "shell/output.h"
#include "shell/tasks.h"

namespace app {
namespace {

constexpr std::string_view kFailurePrefix = "unable to check for update: ";

void fail(const std::string& description) { shell::err_line(std::string(kFailurePrefix) + description); }

}  // namespace

std::string progress_line(std::uint64_t counter, std::optional<std::uint64_t> total) {
  return "downloaded " + std::to_string(counter) + " from " +
         (total ? "Some(" + std::to_string(*total) + ")" : std::string("None"));
}

void autoupdate(const UpdaterFactory& make) {
  shell::out_line("checking for update\u2026");
  auto updater = make();
  if (!updater) return fail(updater.error());
  auto offered = (*updater)->check();
  if (!offered) return fail(offered.error());
  if (!*offered) return shell::out_line("no update is available");
  // Refers into `offered`, which therefore has to outlive the download.
  const shell::Update& update = **offered;
  shell::out_line("downloading " + update.version);
  std::uint64_t counter = 0;
  auto installed = (*updater)->download_and_install(
      update,
      [&counter](std::size_t length, std::optional<std::uint64_t> total) {
        // `length` is the size of one piece, not a running total: pieces of 400 and 600 print 400
        // and then 1000.
        counter += length;
        shell::out_line(progress_line(counter, total));
      },
      [] { shell::out_line("download finished"); });
  if (!installed) return fail(installed.error());
  shell::out_line("new version installed; relaunch to update");
}

namespace {

// What the task takes of the application: the updater's settings, copied, so the task
// refers to nothing that the application owns.
UpdaterFactory configured_updater(const shell::App& application) {
  const bool registered = application.has_service(shell::ServiceKind::Updater);
  return [registered, settings = application.updater_settings()]() -> shell::Result<std::unique_ptr<shell::Updater>> {
    // Checked when the factory is called, not when it is made, so this failure is reported after
    // the "checking" line like the others.
    if (!registered) return shell::error("the updater service is not registered");
    update::UpdaterOptions options;
    options.executable_dir = paths::executable_dir();
    return update::make_updater(settings, std::move(options));
  };
}

}  // namespace

void autoupdate(shell::App& application) { autoupdate(configured_updater(application)); }

void start_autoupdate(shell::App& application) {
  // The capture is evaluated by the caller, before the task exists, so the task never touches
  // `application`.
  shell::spawn_task([make = configured_updater(application)] { autoupdate(make); });
}

}  // namespace app
