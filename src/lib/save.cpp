#include "lib/save.h"

#include <cerrno>
#include <system_error>

#include "lib/source_file_map.h"
#include "lib/telemetry.h"
#include "lib/trust.h"
#include "shell/files.h"
#include "shell/output.h"
#include "shell/path_text.h"

namespace app {
namespace {

std::string os_error(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

std::string cannot_replace_safely(const std::filesystem::path& folder, int code) {
  return "the folder " + shell::path_to_text(folder) + " does not let new files be made in it (" + os_error(code) +
         "), and a notebook is only replaced through a new file beside it, so that an interrupted save never "
         "leaves it incomplete. Use File › Save As to save it in another folder.";
}

shell::Error failed_to_save(const std::string& why) { return shell::error("Failed to save: " + why); }

shell::Result<std::string> write_and_answer(shell::Window& window, const std::filesystem::path& path,
                                            const std::string& notebook, const char* record) {
  if (auto written = write_notebook(path, notebook, environment(window.app()).write); !written) return failed_to_save(written.error());
  note_saved(window.app(), window.label(), path, notebook);
  telemetry(window.app(), record, window.label());
  return shell::path_to_text(path);
}

}  // namespace

shell::SerialQueue& window_write_queue() {
  static shell::SerialQueue queue;
  return queue;
}

shell::Result<void> write_notebook(const std::filesystem::path& path, const std::string& text, const WriteCall& write) {
  shell::ReplaceOptions options;
  options.write = write;
  auto failed = shell::replace_file(path, text, options);
  if (!failed) {
    shell::remove_stale_temporaries(path);
    return {};
  }
  // A folder we may not add to, holding a file we may write: the file could only be
  // rewritten in place, and a write cut short there (a kill, a crash, a full disk) would
  // leave it shorter than both its old and its new text.
  if (failed->step == shell::ReplaceFailure::Step::create && (failed->code == EACCES || failed->code == EPERM)) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    return shell::error(cannot_replace_safely(folder, failed->code));
  }
  return shell::error(os_error(failed->code));
}

shell::Result<std::string> save(shell::Window& window, const std::string& notebook) {
  auto path = get_source_file(window.label());
  if (!path) return save_as(window, notebook);
  return write_and_answer(window, *path, notebook, "desktop:file:save");
}

shell::Result<std::string> save_as(shell::Window& window, const std::string& notebook) {
  shell::SaveDialogOptions options;
  options.filters = {{"type", {"html"}}};
  auto chosen = window.app().save_dialog_blocking(std::move(options));
  if (!chosen) return failed_to_save(chosen.error());
  if (!*chosen) return std::string();
  const auto& path = **chosen;
  shell::out_line("file_save " + window.label() + ": " + path.string());
  // Recorded before the write: a write that fails still leaves the window on the chosen
  // path, so the next Save tries there again without a dialog.
  set_source_file(window.label(), path);
  return write_and_answer(window, path, notebook, "desktop:file:save_as");
}

}  // namespace app
