// Writing files: one write loop and one way to replace a file, used by every writer of
// the program (notebook saves, exports, the key-value store, interpreter outputs).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace shell {

// A write(2); tests hand in one that stops part-way.
using WriteCall = std::function<ssize_t(int fd, const char* data, std::size_t size)>;

// Writes all of `bytes` to `fd`, going on after short and interrupted writes, through
// `write` when one is given. False, with errno set, on failure.
bool write_all(int fd, std::string_view bytes, const WriteCall& write = {});

struct ReplaceOptions {
  // The mode a file that does not exist yet gets, less the umask; a file that exists
  // keeps its own.
  mode_t new_file_mode = 0666;
  // The write(2) used for the bytes (tests); none: the system's.
  WriteCall write;
};

// The step at which `replace_file` stopped, with the errno it left.
struct ReplaceFailure {
  enum class Step { create, mode, write, rename } step;
  int code;
};

// Replaces `path` with `bytes` or leaves it exactly as it was: the bytes go to a
// temporary file in the same folder, which is flushed to disk and renamed over the file,
// and the folder is flushed after it. A symbolic link is followed, so the link stays and
// its target is replaced; the file's owner (where we may give it) and mode stay.
// A folder that refuses the temporary file fails at `create` (EACCES or EPERM); a
// directory at `path` fails at `rename` with EISDIR. No temporary file is left behind.
std::optional<ReplaceFailure> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                           const ReplaceOptions& options = {});

// The temporary files that interrupted replaces of `path` (a link followed, as
// `replace_file` does) left in its folder, removed: only files named as `replace_file`
// names them, and only when no writer owns them any more, that is when the process named
// in them has ended, or is this one and no longer writes them. A file of the earlier
// form, which names no process, goes once it is older than `kStaleTemporaryAge`.
// Anything else in the folder is left alone; failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& path);
inline constexpr std::chrono::hours kStaleTemporaryAge{1};

}  // namespace shell
