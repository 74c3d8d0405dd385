// Where the program's own files are: the install tree is <root>/bin/<program>,
// <root>/bin/query and <root>/resources/…, and the build tree has the same shape.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace paths {

// The folder of the running executable (from /proc/self/exe, read once).
const std::filesystem::path& executable_dir();
// The root of the install tree: the parent of the executable's folder.
const std::filesystem::path& install_root();
// <root>/resources: the runtime page ("worker"), the help documents ("docs"), the icons.
std::filesystem::path resource_dir();
// A file or folder below the resource folder; none when the relative path is absolute
// or climbs out of it (callers report "Failed to resolve resource").
std::optional<std::filesystem::path> resolve_resource(const std::filesystem::path& relative);
// <root>/bin/query: the companion program beside the executable.
std::filesystem::path companion_program(std::string_view name);
// The per-user data folder: $XDG_DATA_HOME (or ~/.local/share) + "/" + the application
// identifier. Read from the environment at each call.
std::filesystem::path app_data_dir();
// The user's Downloads folder (the XDG user folder, else $HOME/Downloads).
std::filesystem::path download_dir();
// The system's folder for temporary files.
std::filesystem::path temp_dir();

}  // namespace paths
