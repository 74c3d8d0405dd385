/*
 * Confines the calling thread with Landlock, through raw system calls. confine asks the kernel for
 * its Landlock version, declares the rights that version can handle, has allow add one exception
 * for each path, and then applies the ruleset to the thread. A declared right is denied wherever
 * no rule grants it, so all rules must be in place before the last call.
 */
#include "confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace query {
namespace {

// Rights of later kernel versions than the system's header may know.
constexpr std::uint64_t kTruncate = 1ULL << 14;   // version 3
constexpr std::uint64_t kIoctlDev = 1ULL << 15;   // version 5
// Network and scope bits count from zero again, so kBindTcp and kScopeAbstractUnixSocket have the
// same value; each belongs only in its own field of RulesetAttr.
constexpr std::uint64_t kBindTcp = 1ULL << 0;     // version 4
constexpr std::uint64_t kConnectTcp = 1ULL << 1;  // version 4
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // version 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;              // version 6

// The ruleset attribute as the newest kernels read it; older ones read a prefix.
struct RulesetAttr {
  // The order and width of these fields are the kernel's interface and must not change.
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
  std::uint64_t scoped;
};

constexpr std::uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// Reads errno, so call it directly after the failed call, before anything else can overwrite it.
std::runtime_error failure(const char* what) {
  return std::runtime_error(std::string(what) + ": " + std::generic_category().message(errno));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

void allow(int ruleset, const std::filesystem::path& path, std::uint64_t rights, bool optional) {
  // O_PATH only names the place and needs no read permission on it. Links are followed, so the
  // rule attaches to what a link leads to.
  Fd folder(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (folder.get() < 0 && optional && errno == ENOENT) return;
  if (folder.get() < 0) throw failure("unable to open a folder of the query's confinement");
  struct stat info;
  if (::fstat(folder.get(), &info) != 0) throw failure("unable to open a folder of the query's confinement");
  landlock_path_beneath_attr beneath{};
  // A file grants only the rights that make sense for a file.
  beneath.allowed_access = S_ISDIR(info.st_mode) ? rights : rights & ~(LANDLOCK_ACCESS_FS_READ_DIR);
  beneath.parent_fd = folder.get();
  if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
    throw failure("unable to confine the query");
}

}  // namespace

bool confine(const std::vector<std::filesystem::path>& readable, const std::filesystem::path& writable) {
  // With this flag the call returns a version number, not a descriptor. A kernel without Landlock,
  // or with it switched off, returns -1.
  long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (version < 1) return false;

  std::uint64_t fs = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
                     LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                     LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                     LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                     LANDLOCK_ACCESS_FS_MAKE_SYM;
  // A kernel rejects a ruleset with rights it does not know, so each is added only from its
  // version on.
  if (version >= 2) fs |= LANDLOCK_ACCESS_FS_REFER;
  if (version >= 3) fs |= kTruncate;
  if (version >= 5) fs |= kIoctlDev;
  RulesetAttr attr{fs, 0, 0};
  // The size passed covers only the fields the version knows: 8 bytes at first, 16 from version 4,
  // 24 from version 6.
  std::size_t size = sizeof attr.handled_access_fs;
  if (version >= 4) {
    // No rule ever grants these two, so declaring them denies every TCP bind and connect.
    attr.handled_access_net = kBindTcp | kConnectTcp;
    size += sizeof attr.handled_access_net;
  }
  if (version >= 6) {
    attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    size += sizeof attr.scoped;
  }

  Fd ruleset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0)));
  if (ruleset.get() < 0) throw failure("unable to confine the query");
  for (const auto& folder : readable) allow(ruleset.get(), folder, kRead, true);
  // The writable folder may also be read. Execution and device ioctls stay declared but ungranted,
  // hence denied everywhere.
  std::uint64_t write = fs & ~(LANDLOCK_ACCESS_FS_EXECUTE | (version >= 5 ? kIoctlDev : 0));
  allow(ruleset.get(), writable, write, false);
  // Without this, the kernel refuses the next call to an unprivileged thread.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) throw failure("unable to confine the query");
  if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) throw failure("unable to confine the query");
  return true;
}

}  // namespace query
