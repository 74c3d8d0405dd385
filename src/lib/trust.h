// Trust in a notebook file: cells that reach native code (interpreters, SQL on a named
// database) run only in a window whose file this program wrote, the user trusted, or
// that ships with the program. A file someone sent is shown, but nothing native runs
// until the user says so.
//
// What is trusted is a file's exact contents: its canonical path with the SHA-256 of its
// bytes, kept in a store of the program's own that no page can open. A file changed
// elsewhere no longer matches and asks again.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/result.h"

namespace app {

// The error text of an `interpret` or `query` refused for a window that is not trusted.
inline constexpr const char* kNotTrusted =
    "Notebook is not trusted: choose \"Trust and run\" at the top of the notebook to run its Node.js, Python, R "
    "and SQL cells";

// Links resolved, so that the same file reached through another path is the same file.
std::filesystem::path canonical_file(const std::filesystem::path& path);

// The lower-case hexadecimal SHA-256 of the file's bytes.
std::string notebook_digest(std::string_view text);

// The window `label` shows a help document shipped with the program: trusted whatever it holds.
void trust_shipped_document(std::string_view label);

// The window's page loaded `text` from `path`: the window is trusted when the store
// holds that digest for the file (or the file ships with the program).
void note_loaded(shell::App& app, std::string_view label, const std::filesystem::path& path, std::string_view text);

// This program wrote `text` to the window's file `path`. A window that was trusted (or
// that never showed a file: a notebook made here) records the new contents as trusted;
// one that is not stays untrusted, since what it wrote still holds the cells it was sent.
void note_saved(shell::App& app, std::string_view label, const std::filesystem::path& path, std::string_view text);

// Whether native cells of the window may run. A window without a file is this program's
// own notebook; one with a file that its page has not loaded yet is not trusted.
bool window_trusted(std::string_view label);

// The user trusts the window's file as the window last loaded or wrote it.
shell::Result<void> trust_window(shell::App& app, std::string_view label);

}  // namespace app
