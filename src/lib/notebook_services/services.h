// The notebook services that the command dispatcher and start-up call: the
// set-up hook run once at ready, the runtime-page configuration, and the two
// commands that run SQL cells (`query`) and interpreter cells (`interpret`).
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace notebook_services {

// Runs once on the main thread when the application is ready, after the hidden
// window "main" exists and before the launch step: starts the update task (the
// given function, which must not wait for it), resolves the "worker" resource folder and starts the resource-server thread.
// Stops the process with a one-line message when the resource directory cannot
// be determined or the thread cannot be created.
void setup_hook(std::function<void()> start_update_task);

// The runtime-page configuration of the window with this label, as compact JSON
// text: {"origin":…,"path":"index.html","proxy":…,"root":…}. Synchronous.
// Throws std::runtime_error("Failed to find unused port") when no port could be
// picked (the pick is never retried); the dispatcher answers that as a failure.
std::string get_worker_config(std::string_view label);

// Runs the companion program "query" beside the executable with "--root" and the
// folder of the window's notebook; the strings of the JSON array `body` go to its
// standard input as one JSON array.
// Blocking (the dispatcher runs it as a task); always answers a RunOutcome text:
// {"success":true} or {"error":"…"}.
std::string query(std::string_view label, std::string_view body);
// The same, with the companion taken from `companion_dir` instead of the
// executable's folder.
std::string query(std::string_view label, std::string_view body, const std::filesystem::path& companion_dir);

// Runs the interpreter of `interpreter` ("node", "python" or "r") in the folder of
// the window's notebook with `input` on its standard input, and on exit status 0
// moves its standard output into place at `output` (a path under
// ".quorvalent/cache/" of that folder). Blocking; always answers a RunOutcome text.
std::string interpret(std::string_view label, std::string_view interpreter, std::string_view input,
                      std::string_view output);

}  // namespace notebook_services
