// The run events: the launch step on Ready, files handed over by the system, a later
// launch of the program while it runs, and exit requests (always refused, so the
// program keeps running with its menu when the last window closes).
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/app.h"

namespace app {

void handle_run_event(shell::App& app, shell::RunEvent& event);

// The launch step: makes sure "device-id" holds a text (a new random UUID otherwise),
// restores the signed-in or signed-out state from the stored account key, and sends
// "desktop:launch". A store that cannot be opened stops the process.
void launch(shell::App& app);

// The file a URL names: a hierarchical path whose host is empty or "localhost", each
// segment percent-decoded; the scheme plays no part. The path keeps the bytes as they
// decode. None for anything else, and for a path that decodes to a NUL byte (the system
// would open a shorter path than the one named).
std::optional<std::filesystem::path> file_url_to_path(std::string_view url);

}  // namespace app
