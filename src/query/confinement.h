// Keeping a query inside the notebook's folder at the level of the operating system.
#pragma once
#include <filesystem>
#include <vector>

namespace query {

// Restricts this thread and every thread and process it starts from then on: files
// may be read (and folders listed) only beneath the `readable` folders, or be one of
// the `readable` files (those that do not exist are passed over), and written, made or removed
// only beneath `writable`; where the kernel allows, no TCP connection may be made or
// accepted and no signal or abstract socket may reach outside. Links are followed
// to where they lead, so one that points out of `readable` is refused like any other
// path outside. Returns false, restricting nothing, when the kernel has no such
// restriction; throws std::runtime_error when it has one and applying it fails.
bool confine(const std::vector<std::filesystem::path>& readable, const std::filesystem::path& writable);

}  // namespace query
