// Notebooks whose code the user stopped because it did not answer. A file that hangs as it
// opens (a loop the autosave kept) would hang again at every open: as long as the file
// holds what it held when its code was stopped, it opens with no cell run, so it can be
// fixed and saved at once.
#pragma once
#include <filesystem>
#include <string_view>

#include "shell/app.h"

namespace app {

// The user stopped the code of window `label`: its file, as it is now, opens held.
void note_stopped(shell::App& app, std::string_view label);

// Whether the file at `path` still holds what it held when its code was stopped.
bool stopped_as_it_is(shell::App& app, const std::filesystem::path& path);

}  // namespace app
