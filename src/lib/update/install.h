// Installing a verified package: the gzip-compressed tar archive is unpacked beside the
// install tree and put in its place as a whole, without ever losing the old tree.
#pragma once
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "context/semver.h"
#include "shell/result.h"

namespace app::update {

// The file that only an installed tree carries, at its top: {"version":"1.6.0"}.
inline constexpr std::string_view kInstallMarker = "install-tree.json";

// The install tree holding the running executable: the folder above the executable's
// folder, when it carries the install marker.
shell::Result<std::filesystem::path> find_install_tree(const std::filesystem::path& executable_dir);

// Unpacks `archive` (tar.gz) into the existing folder `into`, dropping the first
// component of every entry's path. Refused: entries that would land outside `into`
// (absolute paths, "..", symbolic links pointing out, by themselves or through other
// links of the package, writing through a link), hard links and device, pipe or socket
// entries. A refused package may leave part of itself in `into`.
shell::Result<void> unpack(std::string_view archive, const std::filesystem::path& into);

// The renames of an installation; tests replace them to make one fail.
using MoveFn = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces the install tree at `root` with the package's tree, which must itself be an
// install tree of `version`. The temporary folders are made beside `root`, on the same
// file system; the old tree is moved aside, the new one moved in, the old one moved
// back when that fails, and deleted only once the new one is in place.
shell::Result<void> install_package(std::string_view archive, const std::filesystem::path& root,
                                    const context::SemVer& version, const MoveFn& move = rename_path);

}  // namespace app::update
