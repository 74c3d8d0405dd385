#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The step at which `replace_file` stopped, with the errno it left.
struct ReplaceFailure {
  enum class Step { create, mode, write, rename } step;
  int code;
};

// Writes all of `bytes` to `fd`, going on after interrupted writes. False, with errno set, on failure.
inline bool write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

// Writes `bytes` to a temporary file beside `path` with `mode`, flushes it to disk and renames it
// over `path`, so a failed write leaves the old file as it was and no temporary file behind.
inline std::optional<ReplaceFailure> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return ReplaceFailure{ReplaceFailure::Step::create, errno};
  auto fail = [&](ReplaceFailure::Step step) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return ReplaceFailure{step, code};
  };
  if (::fchmod(fd, mode) != 0) return fail(ReplaceFailure::Step::mode);
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) return fail(ReplaceFailure::Step::write);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(ReplaceFailure::Step::write);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(ReplaceFailure::Step::rename);
  return std::nullopt;
}

}  // namespace shell
