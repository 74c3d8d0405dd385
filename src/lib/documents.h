// The documents: each notebook lives in an editor window of its own, and the window's
// file is its entry in the window-to-file map, written before the window is built so
// that the page's first `load` finds it.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app {

// File › New: an untitled editor window; prints "file_new LABEL".
void file_new(shell::App& app);

// File › Open: shows the open dialog and returns at once; the picked files are opened
// by on_files_picked on the dialog's own thread.
void file_open(shell::App& app);

// The open dialog's answer: nothing when cancelled, else one window per path in the
// dialog's order, each announced with "file_open LABEL: PATH"; a file that is open
// already brings its window to the front instead.
void on_files_picked(shell::App& app, const std::optional<std::vector<std::filesystem::path>>& picked);

// One file, one window: when a window already shows the file at `path` (the same device
// and inode, whatever the spelling or link that names it), that window comes to the
// front and the answer is true; nothing else happens. False when none does or the file
// cannot be looked at.
bool focus_window_showing(shell::App& app, const std::filesystem::path& path);

// The editor window `label` for the file `path`: the map entry is written before the
// window is built and goes again when the window never comes (its error then printed).
// True once the window exists.
// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_notebook_file(const std::filesystem::path& path);

bool open_file_window(shell::App& app, const std::string& label, const std::filesystem::path& path);

// A help document ("docs/welcome.html", …) of the resource folder (as the environment
// resolves it) in a new editor window whose file is the document itself (or the window
// already showing it, brought to the front). Prints nothing, sends no record.
void show_doc(shell::App& app, const std::filesystem::path& relative);

// The `load` command: the text of the window's file, exactly as stored, or "" when the
// window has none. A file that cannot be read (missing, unreadable, not UTF-8) also
// answers "" and the window forgets it, so its first save asks where to write instead
// of replacing the file with the new notebook the page then shows.
std::string load(shell::Window& window);


}  // namespace app
