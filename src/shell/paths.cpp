/*
 * Works out where the program's own files and the user's folders are. The executable's folder is
 * found once, and the install root, resources and companion program are derived from it. The data
 * folder instead follows the environment at each call.
 */
#include "shell/paths.h"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "settings.h"

namespace paths {

const std::filesystem::path& executable_dir() {
  // A function-local static is initialised once, even with several threads. If the link cannot be
  // read, the current directory at that moment is used for the rest of the run.
  static const std::filesystem::path dir = [] {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : exe.parent_path();
  }();
  return dir;
}

const std::filesystem::path& install_root() {
  static const std::filesystem::path root = executable_dir().parent_path();
  return root;
}

std::filesystem::path resource_dir() { return install_root() / "resources"; }

std::optional<std::filesystem::path> resolve_resource(const std::filesystem::path& relative) {
  if (relative.is_absolute()) return std::nullopt;
  // Works on the text alone, so the file need not exist. "docs/../../x" becomes "../x" and is
  // refused, while "docs/../a" becomes "a" and is accepted.
  auto normal = relative.lexically_normal();
  if (!normal.empty() && *normal.begin() == "..") return std::nullopt;
  return resource_dir() / normal;
}

std::filesystem::path companion_program(std::string_view name) { return executable_dir() / name; }

namespace {
std::filesystem::path home_dir() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset.
  return home && *home ? std::filesystem::path(home) : std::filesystem::path(g_get_home_dir());
}
}  // namespace

std::filesystem::path app_data_dir() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base = data_home && *data_home && std::filesystem::path(data_home).is_absolute()
                                   ? std::filesystem::path(data_home)
                                   : home_dir() / ".local" / "share";
  return base / std::string(settings::applicationIdentifier);
}

std::filesystem::path download_dir() {
  // GLib reads user-dirs.dirs itself; it caches the answer, which is fine for a process.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) return dir;
  return home_dir() / "Downloads";
}

std::filesystem::path temp_dir() {
  std::error_code error;
  auto dir = std::filesystem::temp_directory_path(error);
  // An error is returned, for example, when TMPDIR names something that is not a directory.
  return error ? std::filesystem::path("/tmp") : dir;
}

}  // namespace paths
