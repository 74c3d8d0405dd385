// Save and Save As: the page hands over the notebook already written as a file; it is
// stored byte for byte, and the window-to-file map keeps pointing at the file the
// window shows. Both run on tasks, one window's calls one after another.
#pragma once
#include <filesystem>
#include <string>

#include "lib/environment.h"
#include "shell/app.h"
#include "shell/files.h"
#include "shell/tasks.h"

namespace app {

// `save`: to the window's file, or through the save dialog when it has none. Answers the
// path written, "" when the dialog was cancelled, or "Failed to save: " and the reason.
shell::Result<std::string> save(shell::Window& window, const std::string& notebook);
// `save_as`: always asks for the path first.
shell::Result<std::string> save_as(shell::Window& window, const std::string& notebook);

// Where one window's saves queue, keyed by its label: each reaches the file in the order
// it was issued, a Save As and its dialog included.
shell::SerialQueue& window_write_queue();

// Replaces `path` with `text` or leaves it exactly as it was: a temporary file in the
// same folder, flushed to disk, then renamed over it (a symbolic link stays and its
// target is replaced; the file's mode stays); then the stale temporary files of earlier,
// interrupted saves of it go. A folder that refuses the temporary file is refused too,
// with why and what to do instead: the file is never rewritten in place. Other errors are
// the system's: "Is a directory (os error 21)".
// `write` stands in for write(2) (the environment's, for the commands; empty: write(2)).
shell::Result<void> write_notebook(const std::filesystem::path& path, const std::string& text,
                                   const WriteCall& write = {});

}  // namespace app
