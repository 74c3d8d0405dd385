#include "lib/save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib/source_file_map.h"
#include "lib/telemetry.h"
#include "lib/trust.h"
#include "shell/files.h"
#include "shell/output.h"

namespace app {
namespace {

std::string os_error(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

shell::Error failed_to_save(const std::string& why) { return shell::error("Failed to save: " + why); }

shell::Result<void> errno_failure() { return shell::error(os_error(errno)); }

shell::Result<void> write_in_place(const std::filesystem::path& path, const std::string& text, const WriteCall& write) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno_failure();
  shell::Result<void> written;
  if (!shell::write_all(fd, text, write) || ::fsync(fd) != 0) written = errno_failure();
  if (::close(fd) != 0 && written) written = errno_failure();
  return written;
}

shell::Result<std::string> write_and_answer(shell::Window& window, const std::filesystem::path& path,
                                            const std::string& notebook, const char* record) {
  if (auto written = write_notebook(path, notebook, environment(window.app()).write); !written) return failed_to_save(written.error());
  note_saved(window.app(), window.label(), path, notebook);
  telemetry(window.app(), record, window.label());
  return path.string();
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
  if (!failed) return {};
  // A folder we may not add to, holding a file we may write: write that file itself.
  if (failed->step == shell::ReplaceFailure::Step::create && (failed->code == EACCES || failed->code == EPERM))
    return write_in_place(path, text, write);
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
