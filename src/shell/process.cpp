/*
 * Starts a child process and turns its output into events. The Child and EventStream that spawn
 * returns share one ProcessState: Child queues input, and EventStream::next runs the poll loop
 * that sends this input and reads the output. Input beyond what is queued therefore moves only
 * while someone calls next. Once both outputs are closed and no input is pending, the child is
 * reaped and its end is reported. The shared state has no lock, so the two handles must not be
 * used from different threads at the same time.
 */
#include "shell/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/paths.h"

extern char** environ;

namespace shell {
namespace {

constexpr std::size_t kPieceSize = 64 * 1024;

// Resetting to -1 makes a second call harmless; -1 means a closed end throughout this code.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A signal that interrupts the wait only restarts it. The timeout of -1 means no time limit.
int poll_retrying(pollfd* fds, nfds_t count) {
  int ready;
  do ready = ::poll(fds, count, -1);
  while (ready < 0 && errno == EINTR);
  return ready;
}

// Reads the child's remaining output into nothing and reaps it, for a child
// whose caller has stopped listening.
void drain_and_reap(pid_t pid, int out_fd, int err_fd) {
  std::array<char, kPieceSize> sink;
  std::array<int, 2> fds{out_fd, err_fd};
  while (fds[0] >= 0 || fds[1] >= 0) {
    std::array<pollfd, 2> polled{};
    nfds_t count = 0;
    for (int fd : fds)
      if (fd >= 0) polled[count++] = {fd, POLLIN, 0};
    if (poll_retrying(polled.data(), count) < 0) break;
    for (nfds_t i = 0; i < count; ++i) {
      // Tests for any flag, not just POLLIN: a hang-up may come alone, and the read then reports
      // the end so that the descriptor gets closed.
      if (polled[i].revents == 0) continue;
      ssize_t n = ::read(polled[i].fd, sink.data(), sink.size());
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        for (int& fd : fds)
          if (fd == polled[i].fd) close_fd(fd);
      }
    }
  }
  for (int& fd : fds) close_fd(fd);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// Owned jointly by Child and EventStream; the destructor runs when the last of them lets go.
struct ProcessState {
  pid_t pid = -1;
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::string pending;  // input not yet sent
  std::size_t pending_offset = 0;
  // The close waits until all pending input is written.
  bool close_requested = false;
  // Once set, the pid must not be waited for again, since the system may give it to another
  // process.
  bool reaped = false;
  bool ended = false;
  std::deque<ProcessEvent> queue;

  ~ProcessState() {
    close_fd(in_fd);  // input still pending is dropped: nobody waits for it any more
    if (reaped) return;
    pid_t child = pid;
    int out = std::exchange(out_fd, -1);
    int err = std::exchange(err_fd, -1);
    try {
      std::thread(drain_and_reap, child, out, err).detach();
    } catch (const std::system_error&) {
      // Without a thread the pipes are closed; the child may then end on a broken
      // pipe, which is better than a caller that never returns.
      close_fd(out);
      close_fd(err);
    }
  }

  bool input_pending() const { return in_fd >= 0 && pending_offset < pending.size(); }

  // Runs when nothing is left to write. Without a close request the pipe stays open for later
  // input.
  void input_sent() {
    pending.clear();
    pending_offset = 0;
    if (close_requested) close_fd(in_fd);
  }

  void push_error(int error) { queue.push_back({ProcessEvent::Kind::Error, describe_errno(error), std::nullopt}); }

  void send_input() {
    // Sends at most one piece per turn, so reading gets its turn in between: 100000 bytes go out
    // as 65536 and then 34464 at best.
    std::size_t length = std::min(kPieceSize, pending.size() - pending_offset);
    ssize_t n = ::write(in_fd, pending.data() + pending_offset, length);
    if (n < 0) {
      // Nothing was written and the offset is unchanged, so the same bytes are tried again after
      // the next poll.
      if (errno == EAGAIN || errno == EINTR) return;
      push_error(errno);
      // Typical when the child has closed its input. The rest of the input is dropped, but its
      // output is still read.
      close_fd(in_fd);
      pending.clear();
      pending_offset = 0;
      return;
    }
    pending_offset += static_cast<std::size_t>(n);
    if (pending_offset == pending.size()) input_sent();
  }

  // Takes the descriptor by reference so that closing it also marks the member as closed. A piece
  // is whatever one read returns, so it may end in the middle of a line or character.
  void receive(int& fd, ProcessEvent::Kind kind) {
    std::string piece(kPieceSize, '\0');
    ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n > 0) {
      piece.resize(static_cast<std::size_t>(n));
      queue.push_back({kind, std::move(piece), std::nullopt});
    } else if (n == 0) {
      close_fd(fd);
    } else if (errno != EAGAIN && errno != EINTR) {
      push_error(errno);
      close_fd(fd);
    }
  }

  void reap() {
    int status = 0;
    pid_t done;
    // Blocks until the child exits, which can be later than the moment it closes its outputs.
    do done = ::waitpid(pid, &status, 0);
    while (done < 0 && errno == EINTR);
    reaped = true;
    if (done < 0) {
      push_error(errno);
      return;
    }
    std::optional<int> code;
    // A child that ends with exit(3) gives 3; one killed by a signal leaves the code empty.
    if (WIFEXITED(status)) code = WEXITSTATUS(status);
    queue.push_back({ProcessEvent::Kind::Terminated, {}, code});
  }

  // Waits until at least one event is queued or the stream has ended.
  void pump() {
    // Loops because a wake-up may bring no event, for example when input was sent or one output
    // closed.
    while (queue.empty() && !ended) {
      if (out_fd < 0 && err_fd < 0 && !input_pending()) {
        if (!reaped) reap();
        ended = true;
        return;
      }
      std::array<pollfd, 3> polled{};
      nfds_t count = 0;
      // Input is polled only when there is some to send. An idle pipe is usually writable, so poll
      // would return at once and the loop would spin.
      if (input_pending()) polled[count++] = {in_fd, POLLOUT, 0};
      if (out_fd >= 0) polled[count++] = {out_fd, POLLIN, 0};
      if (err_fd >= 0) polled[count++] = {err_fd, POLLIN, 0};
      if (poll_retrying(polled.data(), count) < 0) {
        push_error(errno);
        ended = true;
        return;
      }
      for (nfds_t i = 0; i < count; ++i) {
        if (polled[i].revents == 0) continue;
        if (polled[i].fd == in_fd) send_input();
        else if (polled[i].fd == out_fd) receive(out_fd, ProcessEvent::Kind::Stdout);
        else if (polled[i].fd == err_fd) receive(err_fd, ProcessEvent::Kind::Stderr);
      }
    }
  }
};

Child::Child(std::shared_ptr<ProcessState> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The old child's input must be closed here: its EventStream may keep the state alive, and a
    // child reading to the end of its input would wait forever.
    if (state_) close_stdin();
    state_ = std::move(other.state_);
  }
  return *this;
}
Child::~Child() {
  if (state_) close_stdin();
}

// Only queues the bytes. They are written by the poll loop, and bytes given after a close request
// are ignored.
void Child::write(std::string_view bytes) {
  if (state_->in_fd < 0 || state_->close_requested) return;
  state_->pending.append(bytes);
}

void Child::close_stdin() {
  state_->close_requested = true;
  // With nothing pending the pipe closes right away; otherwise send_input closes it after the last
  // byte.
  if (!state_->input_pending()) state_->input_sent();
}

int Child::pid() const { return state_->pid; }

EventStream::EventStream(std::shared_ptr<ProcessState> state) : state_(std::move(state)) {}
EventStream::EventStream(EventStream&&) noexcept = default;
EventStream& EventStream::operator=(EventStream&&) noexcept = default;
EventStream::~EventStream() = default;

// Blocks until there is an event. An empty result means that the stream has ended and all queued
// events were handed out.
std::optional<ProcessEvent> EventStream::next() {
  state_->pump();
  if (state_->queue.empty()) return std::nullopt;
  ProcessEvent event = std::move(state_->queue.front());
  state_->queue.pop_front();
  return event;
}

Result<Spawned> spawn(const Command& command) {
  ignore_sigpipe();
  // [0] read end, [1] write end; all made close-on-exec so that no other child
  // started at the same time inherits them.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* pipe : {in, out, err}) {
      close_fd(pipe[0]);
      close_fd(pipe[1]);
    }
  };
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    // Reads errno before close_all, whose close calls could change it. Pipes that were not created
    // are still -1 and are skipped.
    std::string reason = describe_errno(errno);
    close_all();
    return shell::error(reason);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not inherit close-on-exec, so they survive into the program while
  // the original descriptors do not.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // Descriptors of the rest of the application (the resource server's sockets,
  // the toolkit's) that were opened without close-on-exec stay out of the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (command.working_dir) posix_spawn_file_actions_addchdir_np(&actions, command.working_dir->c_str());

  // The application ignores SIGPIPE; an ignored signal would stay ignored in the
  // child across exec, so every disposition and the mask are reset.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  std::string program = command.program.string();
  argv.push_back(program.data());
  // argv needs writable strings, so the program name and arguments are copied. Both copies must
  // outlive the posix_spawn call.
  std::vector<std::string> args = command.args;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // Returns the error number itself, which is why failed and not errno is described below. The
  // path is used as given, with no search in PATH.
  int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its copies of the child's ends: with out[1] still open here, reading
  // out[0] would never report the end.
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (failed != 0) {
    close_all();
    return shell::error(describe_errno(failed));
  }

  auto state = std::make_shared<ProcessState>();
  state->pid = pid;
  state->in_fd = in[1];
  state->out_fd = out[0];
  state->err_fd = err[0];
  // Keeps a large write from blocking when the pipe has room for only part of it, which would stop
  // the reading of output.
  for (int fd : {state->in_fd, state->out_fd, state->err_fd}) set_nonblocking(fd);
  return Spawned{EventStream(state), Child(state)};
}

// Does not check that the file exists.
Result<std::filesystem::path> sidecar_path(std::string_view name) {
  const auto& dir = paths::executable_dir();
  if (dir.empty()) return shell::error("Failed to determine the folder of the running executable");
  return dir / std::filesystem::path(name);
}

// Applies to the whole process. Without it, writing to a child that has closed its input would end
// the application instead of returning an error.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::string describe_errno(int error) { return std::generic_category().message(error); }

}  // namespace shell
