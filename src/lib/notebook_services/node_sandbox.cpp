#include "lib/notebook_services/node_sandbox.h"

#include <unistd.h>

#include <initializer_list>

namespace notebook_services {
namespace {

namespace fs = std::filesystem;

// What a Node.js process needs of the system: its programs and libraries, name
// resolution and certificates for `fetch`; no home folder, no other file of the user's.
constexpr std::initializer_list<const char*> kSystemFolders = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};
constexpr std::initializer_list<const char*> kSystemFiles = {
    "/etc/resolv.conf", "/etc/hosts",          "/etc/nsswitch.conf", "/etc/host.conf", "/etc/gai.conf",
    "/etc/ssl",         "/etc/ca-certificates", "/etc/localtime",     "/etc/passwd",    "/etc/group"};

void add(std::vector<std::string>& args, std::initializer_list<std::string> more) { args.insert(args.end(), more); }

}  // namespace

shell::Result<shell::Command> sandboxed_node(const Interpreter& node, const fs::path& folder, const fs::path& bubblewrap) {
  if (::access(bubblewrap.c_str(), X_OK) != 0) return shell::error(kNoSandbox);
  std::error_code error;
  auto root = fs::canonical(folder, error);
  if (error) return shell::error("Failed to resolve the notebook folder: " + error.message());
  auto program = fs::canonical(node.program, error);
  if (error) return shell::error("Failed to resolve the interpreter: " + error.message());

  std::vector<std::string> args;
  // Its own namespaces (the network's excepted, for `fetch`), a session of its own so it
  // cannot type into the terminal, and gone with the program: stopping the sandbox
  // stops everything the cell started.
  add(args, {"--unshare-all", "--share-net", "--new-session", "--die-with-parent"});
  add(args, {"--ro-bind", "/usr", "/usr"});
  for (const char* path : kSystemFolders) {
    fs::path entry(path);
    if (fs::is_symlink(entry, error)) add(args, {"--symlink", fs::read_symlink(entry, error).string(), entry.string()});
    else if (fs::is_directory(entry, error)) add(args, {"--ro-bind", entry.string(), entry.string()});
  }
  for (const char* path : kSystemFiles) add(args, {"--ro-bind-try", path, path});
  // An interpreter installed outside /usr (/opt/…) brings its installation folder.
  if (program.string().rfind("/usr/", 0) != 0) {
    auto install = program.parent_path().parent_path();
    add(args, {"--ro-bind", install.string(), install.string()});
  }
  add(args, {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
  add(args, {"--ro-bind", root.string(), root.string(), "--chdir", root.string(), "--"});
  args.push_back(program.string());
  args.insert(args.end(), node.args.begin(), node.args.end());
  return shell::Command{bubblewrap, std::move(args), root};
}

}  // namespace notebook_services
