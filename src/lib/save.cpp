#include "lib/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "lib/source_file_map.h"
#include "lib/telemetry.h"
#include "shell/output.h"

namespace app {
namespace {

std::string os_error(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

shell::Error failed_to_save(const std::string& why) { return shell::error("Failed to save: " + why); }

shell::Result<void> errno_failure() { return shell::error(os_error(errno)); }

// The file a save really replaces: a symbolic link is followed, so the link itself stays.
std::filesystem::path write_target(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(target, error)) break;
    auto link = std::filesystem::read_symlink(target, error);
    if (error) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return target;
}

shell::Result<void> write_all(int fd, const std::string& text, const WriteCall& write) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = write ? write(fd, text.data() + done, text.size() - done) : ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

std::string temporary_name(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return "." + target.filename().string() + "." + std::to_string(random() % 1'000'000'000) + ".tmp";
}

// The old notebook stays whole whatever fails: only the rename makes the new text visible.
shell::Result<void> write_through_temporary(const std::filesystem::path& target, const std::string& text, int fd,
                                            const std::filesystem::path& temporary, const WriteCall& write) {
  auto written = write_all(fd, text, write);
  if (written && ::fsync(fd) != 0) written = errno_failure();
  if (::close(fd) != 0 && written) written = errno_failure();
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = errno_failure();
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  // The rename itself reaches the disk with the folder.
  if (int folder = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return {};
}

shell::Result<void> write_in_place(const std::filesystem::path& target, const std::string& text, const WriteCall& write) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno_failure();
  auto written = write_all(fd, text, write);
  if (written && ::fsync(fd) != 0) written = errno_failure();
  if (::close(fd) != 0 && written) written = errno_failure();
  return written;
}

shell::Result<std::string> write_and_answer(shell::Window& window, const std::filesystem::path& path,
                                            const std::string& notebook, const char* record) {
  if (auto written = write_notebook(path, notebook, environment(window.app()).write); !written) return failed_to_save(written.error());
  telemetry(window.app(), record, window.label());
  return path.string();
}

}  // namespace

shell::SerialQueue& window_write_queue() {
  static shell::SerialQueue queue;
  return queue;
}

shell::Result<void> write_notebook(const std::filesystem::path& path, const std::string& text, const WriteCall& write) {
  auto target = write_target(path);
  struct stat existing {};
  bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return shell::error(os_error(EISDIR));
  auto folder = target.parent_path();
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto temporary = folder / temporary_name(target);
    // New files get the usual 0666 less the umask, as an in-place write would.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      // A folder we may not add to, holding a file we may write: write that file itself.
      if (errno == EACCES || errno == EPERM) return write_in_place(target, text, write);
      return errno_failure();
    }
    if (exists) {
      // Keep what the old file was: its owner where we may (only root gives files away),
      // then its mode, so a private notebook never turns readable by others.
      [[maybe_unused]] bool owner_kept = ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
      if (::fchmod(fd, existing.st_mode & 07777) != 0) {
        auto failure = errno_failure();
        ::close(fd);
        ::unlink(temporary.c_str());
        return failure;
      }
    }
    return write_through_temporary(target, text, fd, temporary, write);
  }
  return shell::error(os_error(EEXIST));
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
