// The loopback HTTP server from which every editor window's runtime frame loads
// the runtime page ("worker" folder) and the files of its own notebook's folder
// (under "/<window label>/").
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/notebook_services/port.h"

namespace notebook_services {

// Connections served at the same time; further ones wait in the listening queue.
inline constexpr std::size_t kMaxConnections = 64;

// The body of the server thread: serves `worker` and the notebooks' folders on
// `PORT` for the rest of the process. Returns only when it could not start.
void serve_resources(std::filesystem::path worker);
// The same on another port cell (tests run servers of their own).
void serve_resources(std::filesystem::path worker, PortCell& port);

// Access rule for the hidden folder: the first ".quorvalent" segment of the
// path must be followed by "cache"; later segments do not matter.
bool is_quorvalent_path_forbidden(std::string_view path);

// The path part of a request target in any of the HTTP/1.1 forms (origin,
// absolute, authority, asterisk), before any "?" or "#"; nullopt when the target
// does not parse.
std::optional<std::string> target_path(std::string_view target);
// The Content-Type of a file by its name's extension, letter case ignored.
std::string_view content_type_for(std::string_view file_name);

}  // namespace notebook_services
