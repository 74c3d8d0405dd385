// Where the program's own files are: the install tree is <root>/bin/<program>,
// <root>/bin/query and <root>/resources/…, and the build tree has the same shape.
#pragma once
#include <filesystem>

namespace paths {

// The folder of the running executable (from /proc/self/exe, read once).
const std::filesystem::path& executable_dir();
// The root of the install tree: the parent of the executable's folder.
const std::filesystem::path& install_root();
// <root>/resources: the runtime page ("worker"), the help documents ("docs"), the icons.
std::filesystem::path resource_dir();

}  // namespace paths
