// The answer of `query` and `interpret` (one compact JSON object, either
// {"success":true} or {"error":"…"}) and the steps the two commands share.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/process.h"
#include "shell/result.h"

namespace notebook_services {

std::string success_outcome();
// The message may hold any bytes (a child's standard error): each invalid UTF-8
// sequence becomes U+FFFD. Non-ASCII text and "/" are written as they are.
std::string error_outcome(std::string_view message);
// "<step>: <description>", the form of a failure of one of the command's steps.
std::string error_outcome(std::string_view step, std::string_view description);

// The folder of the window's notebook file, or the message saying why there is
// none ("Notebook has not yet been saved", "Failed to get source dir").
shell::Result<std::filesystem::path> notebook_folder(std::string_view label);

// Receives the child's events until its outcome is known: nullopt once it has
// exited with status 0, otherwise the error outcome to answer (its standard
// error, or an error event's text). Each standard-output piece goes to
// `on_stdout`, which may answer an error outcome to stop there.
using StdoutSink = std::function<std::optional<std::string>(std::string_view piece)>;
std::optional<std::string> await_success(shell::EventStream& events, const StdoutSink& on_stdout);

}  // namespace notebook_services
