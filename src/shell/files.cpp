#include "shell/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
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

// ".NAME.PID-NUMBER.tmp": the writer's process id says, after a crash, whether anyone
// still owns the file.
std::string temporary_name(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return "." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
         std::to_string(random() % 1'000'000'000) + ".tmp";
}

// The temporary files this process is writing now: the only ones of its own that are not stale.
struct LiveTemporaries {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
};

LiveTemporaries& live_temporaries() {
  static LiveTemporaries live;
  return live;
}

class LiveTemporary {
 public:
  explicit LiveTemporary(std::filesystem::path path) : path_(std::move(path)) {
    std::lock_guard lock(live_temporaries().mutex);
    live_temporaries().paths.insert(path_);
  }
  ~LiveTemporary() {
    std::lock_guard lock(live_temporaries().mutex);
    live_temporaries().paths.erase(path_);
  }
  LiveTemporary(const LiveTemporary&) = delete;
  LiveTemporary& operator=(const LiveTemporary&) = delete;

 private:
  std::filesystem::path path_;
};

bool is_live(const std::filesystem::path& path) {
  std::lock_guard lock(live_temporaries().mutex);
  return live_temporaries().paths.count(path) != 0;
}

// The digits of `text`, or nothing when it holds anything else.
std::optional<unsigned long> number(std::string_view text) {
  unsigned long value = 0;
  auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failed != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whether the file `name` in the folder of `target` is a temporary file of ours for
// `target` that nobody is writing any more.
bool is_stale_temporary(const std::filesystem::path& folder, const std::string& target_name, const std::string& name) {
  const std::string prefix = "." + target_name + ".", suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string_view middle(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
  const auto dash = middle.find('-');
  if (dash == std::string_view::npos) {
    // The earlier form, ".NAME.NUMBER.tmp", names no writer: only its age tells.
    if (!number(middle)) return false;
    struct stat info {};
    if (::lstat((folder / name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(info.st_mtime);
    return age > kStaleTemporaryAge;
  }
  auto pid = number(middle.substr(0, dash));
  if (!pid || !number(middle.substr(dash + 1)) || *pid == 0 || *pid > static_cast<unsigned long>(INT32_MAX)) return false;
  if (static_cast<pid_t>(*pid) == ::getpid()) return !is_live(folder / name);
  // A process that is gone (a kill, a crash) owns nothing; one that runs may be writing.
  return ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH;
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
    LiveTemporary live(temporary);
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

void remove_stale_temporaries(const std::filesystem::path& path) {
  const auto target = write_target(path);
  // The folder as `replace_file` spells it, so that our own live files are known as such.
  const auto folder = target.parent_path();
  const std::string target_name = target.filename().string();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (is_stale_temporary(folder, target_name, name)) ::unlink((folder / name).c_str());
  }
}

}  // namespace shell
