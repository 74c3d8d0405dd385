/*
 * Places a bare name such as `a.txt` under the downloads folder; absent, empty or folder-bearing
 * proposals, even `./a.txt`, return unchanged.
 */
#include "shell/dialogs.h"

namespace shell {

std::optional<std::filesystem::path> effective_save_path(const std::optional<std::filesystem::path>& proposed,
                                                         const std::filesystem::path& downloads) {
  if (!proposed || proposed->empty()) return proposed;
  if (!proposed->has_parent_path()) return downloads / *proposed;
  return proposed;
}

}  // namespace shell
