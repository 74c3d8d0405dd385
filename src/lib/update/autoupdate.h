// The update task: at every start, look for a newer version on the update feed, and
// download, verify and install it for the next start. It reports only through lines
// on standard output and standard error.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/result.h"
#include "shell/updater.h"

namespace app {

using UpdaterFactory = std::function<shell::Result<std::unique_ptr<shell::Updater>>()>;

// Runs the task with the updater of the application's configuration, in the install
// tree of the running executable. Blocks until it has ended.
void autoupdate(shell::App& application);
// The same steps with the updater that `make` builds.
void autoupdate(const UpdaterFactory& make);

// Starts `autoupdate` as a task of its own; nothing waits for it or hears how it ends.
void start_autoupdate(shell::App& application);

// "downloaded <counter> from Some(<total>)" or "downloaded <counter> from None".
std::string progress_line(std::uint64_t counter, std::optional<std::uint64_t> total);

}  // namespace app
