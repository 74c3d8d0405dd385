// Where a download started in an editor window is stored: always directly in the user's
// Downloads folder, under the proposed name or the first free variant of it.
#pragma once
#include <filesystem>
#include <string>

#include "shell/app.h"

namespace app {

// The download handler of every editor window. A requested download goes to the
// Downloads folder under a free name and is allowed; a finished one changes nothing.
// Without any usable Downloads folder the download is refused with one line on stderr.
bool handle_editor_download(shell::App& app, shell::Window& window, shell::DownloadEvent& event);

// The name a download is stored under: the last component of the proposed destination,
// or "untitled" when it has none (also for "." and "..", which would leave the folder).
std::string download_name(const std::filesystem::path& proposed);

// The first free path for `name` in `folder`: the name itself, then "stem (n).ext" (or
// "stem (n)" without an extension) for n = 1, 2, … Any existing entry counts as taken,
// a dangling symbolic link included.
std::filesystem::path get_non_conflicting_path(const std::filesystem::path& folder, const std::string& name);

}  // namespace app
