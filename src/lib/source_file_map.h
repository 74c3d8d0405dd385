// Which notebook file each window shows: window label -> path on disk.
// Process-wide; every operation takes the one lock for exactly that operation
// and hands out copies, so no caller ever holds a reference into the map.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

// The file of the window with this label, if it has one (a copy).
std::optional<std::filesystem::path> get_source_file(std::string_view label);
// Binds the window to this file, replacing any earlier binding.
void set_source_file(std::string_view label, std::filesystem::path path);
// Forgets the window's file; nothing happens when it has none.
void unset_source_file(std::string_view label);
// Every window's file at this moment (copies), in no particular order.
std::vector<std::pair<std::string, std::filesystem::path>> source_files();

}  // namespace app
