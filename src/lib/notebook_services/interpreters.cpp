/*
 * Runs a cell's source through an interpreter and publishes what it prints as a file in the
 * notebook's cache folder. interpret first checks the folder, output path and program, then takes
 * a place among the window's runs, spawns the process and sends it the source. Its output streams
 * through an OutputFile into a temporary file, which is moved to the target only after the
 * interpreter succeeds, so a reader of the target sees a finished file and a failed run leaves the
 * earlier one as it was.
 */
#include "lib/notebook_services/interpreters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "lib/notebook_services/interpreter_runs.h"
#include "lib/notebook_services/node_sandbox.h"
#include "lib/notebook_services/services.h"
#include "lib/notebook_services/run_outcome.h"
#include "shell/files.h"
#include "shell/process.h"

namespace notebook_services {
namespace {

// Small pieces gather up to this size, so a program that prints in bits does not cost one system
// call for each.
constexpr std::size_t kWriteBuffer = 8192;

// Owns one descriptor, with -1 for none. It can be moved but not copied, so a descriptor has one
// owner, and the early returns in this code close what they had open.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Swaps instead of closing: the descriptor held before passes to `other` and is closed when that
  // object dies, which for a temporary is the end of the statement.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The temporary output files of the runs under way. A run's own end removes its file;
// these are removed when the program ends first (its exit, Quit, SIGTERM or SIGINT),
// while a run's task is still waiting for its interpreter.
class UnfinishedOutputs {
 public:
  static UnfinishedOutputs& get() {
    static auto* outputs = new UnfinishedOutputs;  // never destroyed: used at exit
    return *outputs;
  }
  void add(const std::string& path) {
    static std::once_flag at_exit;
    // Registered with the first output, and once only, however many runs on different threads
    // follow.
    std::call_once(at_exit, [] { std::atexit([] { get().remove_all(); }); });
    std::lock_guard lock(mutex_);
    paths_.insert(path);
  }
  void forget(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.erase(path);
  }

 private:
  // Other threads may still add or forget paths while the program exits, so the set is walked
  // under the lock.
  void remove_all() {
    std::lock_guard lock(mutex_);
    for (const auto& path : paths_) ::unlink(path.c_str());
    paths_.clear();
  }
  std::mutex mutex_;
  std::set<std::string> paths_;
};

// The interpreter's standard output on its way to disk: a 0600 temporary file
// behind an 8192-byte buffer, removed unless it was moved into place.
class OutputFile {
 public:
  static shell::Result<OutputFile> create() {
    std::error_code ignored;
    std::string pattern = (std::filesystem::temp_directory_path(ignored) / "quorvalent-XXXXXX").string();
    // mkostemp writes the chosen name over the six X's, so `pattern` is the real path from here
    // on.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return shell::error(shell::describe_errno(errno));
    UnfinishedOutputs::get().add(pattern);
    return OutputFile(Fd(fd), pattern);
  }
  // The source is left with an empty path, which turns its destructor off. Otherwise the file
  // would be deleted as soon as the object was moved out of create.
  OutputFile(OutputFile&& other) noexcept
      : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})), buffer_(std::move(other.buffer_)) {}
  ~OutputFile() {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    UnfinishedOutputs::get().forget(path_);
  }

  // With 8000 bytes buffered, a piece of 300 first sends the 8000 to disk and then waits in the
  // buffer alone. A piece of 8192 or more that does not fit skips the buffer, after the flush has
  // kept the order of the bytes.
  bool write(std::string_view piece) {
    if (buffer_.size() + piece.size() > kWriteBuffer) {
      if (!flush()) return false;
      if (piece.size() >= kWriteBuffer) return shell::write_all(fd_.get(), piece);
    }
    buffer_.append(piece);
    return true;
  }
  // The buffer is emptied even when the write fails, so a failure cannot be retried; interpret
  // ends the run on it.
  bool flush() {
    bool written = shell::write_all(fd_.get(), buffer_);
    buffer_.clear();
    return written;
  }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Called once the file has its final name. The old path is no longer this object's to delete,
  // and the empty path says so to the destructor.
  void moved() {
    UnfinishedOutputs::get().forget(path_);
    path_.clear();
  }

 private:
  OutputFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) { buffer_.reserve(kWriteBuffer); }
  Fd fd_;
  std::string path_;
  std::string buffer_;
};

// `output` must name a file under ".quorvalent/cache/" of the notebook folder:
// relative, with no "..", "." or empty segment. The page chooses it, and the
// runtime frame that asks for a run executes code from anywhere.
std::optional<std::vector<std::string>> output_segments(std::string_view output) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    auto end = output.find('/', start);
    // For the last segment `end` is npos, which substr takes as the rest of the text.
    segments.emplace_back(output.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // ".quorvalent/cache/a.txt" gives three segments and passes. ".quorvalent/cache/" also gives
  // three, but the last is empty and is refused below; an absolute path begins with an empty
  // segment and fails here.
  if (segments.size() < 3 || segments[0] != ".quorvalent" || segments[1] != "cache") return std::nullopt;
  for (const auto& segment : segments)
    if (segment.empty() || segment == "." || segment == ".." || segment.find('\0') != std::string::npos)
      return std::nullopt;
  return segments;
}

// Opens (creating where missing) each folder below `folder` without following
// a link anywhere, so the output can only land inside the notebook folder.
shell::Result<Fd> open_output_folder(const std::filesystem::path& folder, const std::vector<std::string>& segments) {
  // The notebook folder itself may be reached through a link; only the segments below it may not.
  Fd current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current) {
    // Only a missing folder is created; any other failure, such as a denied permission, is
    // reported as it is.
    if (errno != ENOENT) return shell::error(shell::describe_errno(errno));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return shell::error(error.message());
    current = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) return shell::error(shell::describe_errno(errno));
  }
  // The last segment is the file's name and is left to the caller. ".quorvalent/cache/a/b.txt"
  // therefore opens three folders.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (::mkdirat(current.get(), segments[i].c_str(), 0777) != 0 && errno != EEXIST)
      return shell::error(shell::describe_errno(errno));
    // EEXIST above may also mean a link or a plain file; O_NOFOLLOW and O_DIRECTORY make this open
    // fail for those. Each step starts from the descriptor of the folder before, so renaming a
    // parent meanwhile does not redirect it.
    Fd next(::openat(current.get(), segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return shell::error(shell::describe_errno(errno));
    current = std::move(next);
  }
  return current;
}

// For "a.txt" this gives ".a.txt.", a random number and ".tmp". Each thread has its own generator,
// so no lock is needed.
std::string temporary_name(const std::string& name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return "." + name + "." + std::to_string(random()) + ".tmp";
}

// /tmp is often another file system than the notebook's: the bytes are copied
// into a 0600 file beside the target, which is then renamed into place.
shell::Result<void> copy_into_place(OutputFile& output, int folder, const std::string& name) {
  std::string copy_name;
  Fd copy;
  // O_EXCL refuses a name already taken, and only that refusal is worth another random name; other
  // errors end the loop.
  for (int attempt = 0; attempt < 16 && !copy; ++attempt) {
    copy_name = temporary_name(name);
    copy = Fd(::openat(folder, copy_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy && errno != EEXIST) break;
  }
  if (!copy) return shell::error(shell::describe_errno(errno));
  // The error number comes in as an argument, so it is read before unlinkat can overwrite errno.
  auto fail = [&](int error) {
    ::unlinkat(folder, copy_name.c_str(), 0);
    return shell::error(shell::describe_errno(error));
  };
  // The descriptor stands at the end after the run's writes. Without going back, the first read
  // would return 0 and an empty file would be published.
  if (::lseek(output.fd(), 0, SEEK_SET) < 0) return fail(errno);
  std::array<char, 64 * 1024> chunk;
  while (true) {
    ssize_t n = ::read(output.fd(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    if (!shell::write_all(copy.get(), std::string_view(chunk.data(), static_cast<std::size_t>(n)))) return fail(errno);
  }
  // The rename replaces an older output in one step. `output` keeps its path, so its destructor
  // removes the original.
  if (::renameat(folder, copy_name.c_str(), folder, name.c_str()) != 0) return fail(errno);
  return {};
}

// Renames directly where both folders share a file system, which needs no copy. Only EXDEV leads
// to copying; any other error would meet the copy's rename too or has nothing to do with file
// systems.
shell::Result<void> move_into_place(OutputFile& output, int folder, const std::string& name) {
  if (::renameat(AT_FDCWD, output.path().c_str(), folder, name.c_str()) == 0) {
    output.moved();
    return {};
  }
  if (errno != EXDEV) return shell::error(shell::describe_errno(errno));
  return copy_into_place(output, folder, name);
}

std::optional<std::filesystem::path> first_existing(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates) {
    struct stat info;
    // stat follows links, so a link whose target is gone is passed over. The order of the list is
    // the order of preference.
    if (::stat(candidate.c_str(), &info) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

const InterpreterCandidates& default_interpreter_candidates() {
  static const InterpreterCandidates candidates{
      {"/opt/homebrew/bin/node", "/opt/local/bin/node", "/usr/local/bin/node", "/usr/bin/node"},
      {"/opt/homebrew/bin/python3", "/opt/local/bin/python3", "/usr/local/bin/python3", "/usr/bin/python3",
       "/usr/bin/python"},
      {"/opt/homebrew/bin/Rscript", "/opt/local/bin/Rscript", "/Library/Frameworks/R.framework/Resources/bin/Rscript",
       "/usr/local/bin/Rscript", "/usr/bin/Rscript"},
  };
  return candidates;
}

std::optional<Interpreter> find_interpreter(const std::filesystem::path& folder, std::string_view language) {
  return find_interpreter(folder, language, default_interpreter_candidates());
}

// A language other than "node", "python" or "r" gives nullopt, just like a language with no
// program installed.
std::optional<Interpreter> find_interpreter(const std::filesystem::path& folder, std::string_view language,
                                            const InterpreterCandidates& candidates) {
  if (language == "node") {
    if (auto program = first_existing(candidates.node))
      return Interpreter{*program, {"--input-type=module-typescript", "--permission", "--allow-fs-read=."}};
  } else if (language == "python") {
    // The notebook's own virtual environment goes before the system's Python, so a cell sees the
    // packages installed for that notebook.
    std::vector<std::filesystem::path> python{folder / ".venv" / "bin" / "python3"};
    python.insert(python.end(), candidates.python.begin(), candidates.python.end());
    if (auto program = first_existing(python)) return Interpreter{*program, {}};
  } else if (language == "r") {
    if (auto program = first_existing(candidates.r)) return Interpreter{*program, {"-"}};
  }
  return std::nullopt;
}

std::string interpret(std::string_view label, std::string_view interpreter, std::string_view input,
                      std::string_view output) {
  return interpret(label, interpreter, input, output, default_interpreter_candidates());
}

std::string interpret(std::string_view label, std::string_view interpreter, std::string_view input,
                      std::string_view output, const InterpreterCandidates& candidates) {
  // All checks come before the InterpreterRun below, so a request that cannot run neither stops an
  // earlier run nor waits for a place.
  auto folder = notebook_folder(label);
  if (!folder) return error_outcome(folder.error());
  auto segments = output_segments(output);
  if (!segments) return error_outcome("Invalid output path", "not a file under .quorvalent/cache/");
  auto found = find_interpreter(*folder, interpreter, candidates);
  if (!found) return error_outcome("Interpreter not found");

  shell::Command command{found->program, found->args, *folder};
  if (interpreter == "node") {
    auto confined = sandboxed_node(*found, *folder);
    if (!confined) return error_outcome(confined.error());
    command = std::move(*confined);
  }

  // Lives until interpret returns, so the place is freed only after the output has been moved or
  // the run has failed. The constructor may block here for as long as other runs take.
  InterpreterRun run(label, output);
  if (run.replaced()) return error_outcome(kReplacedRun);
  auto spawned = shell::spawn(command);
  if (!spawned) return error_outcome("Failed to spawn interpreter", spawned.error());
  // From here a newer run of the same output can kill this process; if one came in during the
  // spawn, this call does it.
  run.started(spawned->child.pid());
  auto& events = spawned->events;
  auto file = OutputFile::create();
  if (!file) return error_outcome("Failed to create temporary file", file.error());
  {
    // Releasing the handle closes standard input once all of the source is
    // sent, which happens while the events below are received.
    shell::Child child = std::move(spawned->child);
    child.write(input);
  }

  // Gives nullopt for a stored piece and the error text otherwise. errno is read right after the
  // failed write, before another call can change it.
  auto failed = await_success(events, [&](std::string_view piece) -> std::optional<std::string> {
    if (file->write(piece)) return std::nullopt;
    return error_outcome("Failed to write", shell::describe_errno(errno));
  });
  // An interpreter killed by a newer run looks like any failed one, so replaced() is asked to tell
  // the two apart.
  if (failed) return run.replaced() ? error_outcome(kReplacedRun) : *failed;

  // Up to 8192 bytes are still in memory; without this a short output would be published as an
  // empty file.
  if (!file->flush()) return error_outcome("Failed to flush", shell::describe_errno(errno));
  // The folders are created only now, so a failed run leaves no new ones behind.
  auto target = open_output_folder(*folder, *segments);
  if (!target) return error_outcome("Failed to create output directory", target.error());
  auto moved = move_into_place(*file, target->get(), segments->back());
  if (!moved) return error_outcome("Failed to rename temporary file to output path", moved.error());
  return success_outcome();
}

}  // namespace notebook_services
