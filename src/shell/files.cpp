#include "shell/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace shell {
namespace {

// The file a replace really writes: a symbolic link is followed, so the link itself stays.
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

std::string temporary_name(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return "." + target.filename().string() + "." + std::to_string(random() % 1'000'000'000) + ".tmp";
}

// The rename itself reaches the disk with the folder.
void flush_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool write_all(int fd, std::string_view bytes, const WriteCall& write) {
  while (!bytes.empty()) {
    ssize_t written = write ? write(fd, bytes.data(), bytes.size()) : ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<ReplaceFailure> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                           const ReplaceOptions& options) {
  using Step = ReplaceFailure::Step;
  const auto target = write_target(path);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return ReplaceFailure{Step::rename, EISDIR};
  const auto folder = target.parent_path();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const auto temporary = folder / temporary_name(target);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.new_file_mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return ReplaceFailure{Step::create, errno};
    }
    // The old file stays whole whatever fails: only the rename makes the new bytes visible.
    auto fail = [&](Step step) {
      const int code = errno;
      if (fd >= 0) ::close(fd);
      ::unlink(temporary.c_str());
      return ReplaceFailure{step, code};
    };
    if (exists) {
      // Keep what the old file was: its owner where we may (only root gives files away),
      // then its mode, so a private file never turns readable by others.
      [[maybe_unused]] bool owner_kept = ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
      if (::fchmod(fd, existing.st_mode & 07777) != 0) return fail(Step::mode);
    }
    if (!write_all(fd, bytes, options.write) || ::fsync(fd) != 0) return fail(Step::write);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(Step::write);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(Step::rename);
    flush_folder(folder);
    return std::nullopt;
  }
  return ReplaceFailure{Step::create, EEXIST};
}

}  // namespace shell
