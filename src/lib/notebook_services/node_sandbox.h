// Node.js cells run inside a bubblewrap sandbox whose only file of the user's is the
// notebook's folder, bound read-only at its canonical path. Node's own permission model
// (reads only below the working folder) does not hold against a link in that folder
// that points elsewhere; inside the sandbox such a link leads nowhere.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "lib/notebook_services/interpreters.h"
#include "shell/process.h"
#include "shell/result.h"

namespace notebook_services {

inline const std::filesystem::path kBubblewrap = "/usr/bin/bwrap";

// The error text when bubblewrap is missing: the cell is refused, never run unconfined.
inline constexpr const char* kNoSandbox =
    "Node.js cells run only inside a sandbox that keeps them in the notebook's folder, and /usr/bin/bwrap is "
    "missing: install the package bubblewrap";

// The command that runs `node` confined to `folder`, with the working folder, the
// environment and the network of an unconfined run. Fails when `bubblewrap` is not
// there or the folder cannot be resolved.
shell::Result<shell::Command> sandboxed_node(const Interpreter& node, const std::filesystem::path& folder,
                                             const std::filesystem::path& bubblewrap = kBubblewrap);

}  // namespace notebook_services
