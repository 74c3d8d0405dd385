/*
 * Derives the program's folders from the running executable: /opt/app/bin/x gives /opt/app/bin,
 * /opt/app and /opt/app/resources.
 */
#include "lib/paths.h"

#include <system_error>

namespace paths {

const std::filesystem::path& executable_dir() {
  static const std::filesystem::path dir = [] {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // The current folder stands in when the link cannot be read.
    return error ? std::filesystem::current_path() : exe.parent_path();
  }();
  return dir;
}

const std::filesystem::path& install_root() {
  static const std::filesystem::path root = executable_dir().parent_path();
  return root;
}

std::filesystem::path resource_dir() { return install_root() / "resources"; }

}  // namespace paths
