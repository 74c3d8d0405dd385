/*
 * Opens notebooks in editor windows and reads a window's file when its page asks for it. Each path
 * to a window makes a fresh label and ends in editor_new. Where there is a file, the label's map
 * entry is set first and removed if the build fails. `load` later finds the path by window label
 * alone, and drops the entry when the file cannot be read as UTF-8.
 */
#include "lib/documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/environment.h"
#include "lib/save.h"
#include "lib/source_file_map.h"
#include "lib/stopped_notebooks.h"
#include "lib/telemetry.h"
#include "lib/text.h"
#include "lib/trust.h"
#include "lib/windows.h"
#include "shell/files.h"
#include "shell/output.h"

namespace app {

std::optional<std::string> read_notebook_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    // On Linux a folder opens read-only without error and fails here instead, so it too counts as
    // unreadable. A read interrupted by a signal is tried again.
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}


void file_new(shell::App& app) {
  auto label = new_editor_label();
  shell::out_line("file_new " + label);
  if (auto built = editor_new(app, label); !built) return shell::err_line(built.error());
  telemetry(app, "desktop:file:new", label);
}

void file_open(shell::App& app) {
  shell::OpenDialogOptions options;
  options.multiple = true;
  options.directory = false;
  options.filters = {{"type", {"html"}}};
  // The callback runs after file_open has returned and holds only a reference, so `app` must
  // outlive the dialog.
  app.open_dialog(std::move(options), [&app](std::optional<std::vector<std::filesystem::path>> picked) {
    on_files_picked(app, picked);
  });
}

bool focus_window_showing(shell::App& app, const std::filesystem::path& path) {
  struct stat wanted {};
  if (::stat(path.c_str(), &wanted) != 0) return false;
  for (const auto& [label, file] : source_files()) {
    struct stat shown {};
    // Inode numbers are unique only within one device, so both must match. An entry whose file has
    // gone is passed over.
    if (::stat(file.c_str(), &shown) != 0 || shown.st_dev != wanted.st_dev || shown.st_ino != wanted.st_ino) continue;
    auto window = app.window(label);
    if (!window) continue;
    // A failed focus is only printed: the file still has its window, so the caller must not open a
    // second one.
    if (auto focused = window->set_focus(); !focused) shell::err_line(focused.error());
    return true;
  }
  return false;
}

bool open_file_window(shell::App& app, const std::string& label, const std::filesystem::path& path) {
  set_source_file(label, path);
  if (auto built = editor_new(app, label, stopped_as_it_is(app, path)); !built) {
    unset_source_file(label);
    shell::err_line(built.error());
    return false;
  }
  return true;
}

void on_files_picked(shell::App& app, const std::optional<std::vector<std::filesystem::path>>& picked) {
  if (!picked) return;
  for (auto& path : *picked) {
    if (focus_window_showing(app, path)) continue;
    auto label = new_editor_label();
    shell::out_line("file_open " + label + ": " + path.string());
    // A window that never came stops the files after it too.
    if (!open_file_window(app, label, path)) return;
    telemetry(app, "desktop:file:open", label);
  }
}

void show_doc(shell::App& app, const std::filesystem::path& relative) {
  auto label = new_editor_label();
  auto path = environment(app).resolve_resource(relative);
  if (!path) shell::fatal("Failed to resolve resource: " + relative.string() + " is not inside the resource folder");
  if (focus_window_showing(app, *path)) return;
  // Marked before the window is built, so the page is trusted from its first command.
  trust_shipped_document(label);
  (void)open_file_window(app, label, *path);
}

std::string load(shell::Window& window) {
  auto path = get_source_file(window.label());
  if (!path) return "";
  auto text = read_notebook_file(*path);
  if (text && is_valid_utf8(*text)) {
    note_loaded(window.app(), window.label(), *path, *text);
    shell::remove_stale_temporaries(*path);
    return std::move(*text);
  }
  unset_source_file(window.label());
  return "";
}

}  // namespace app
