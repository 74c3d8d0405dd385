// The process service: starts a program with an argument list (never through a
// shell), feeds its standard input and delivers what it writes as an ordered
// stream of events.
//
// A started child has two faces that share one state: the `Child` handle, which
// writes and closes standard input, and the `EventStream`, which delivers raw
// standard-output and standard-error pieces, error texts and, once both output
// streams have ended, one terminated event. Input given to `Child::write` is sent
// while the stream is read, so a child that writes much before it has read all of
// its input never leaves both sides waiting on each other. Releasing either face
// never stops the child: once both are gone, whatever the child still writes is
// read and dropped, and it is reaped when it ends, so no zombie is left.
//
// The faces of one child are meant for one thread at a time.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell {

struct ProcessState;

struct Command {
  // An absolute path; no search along PATH is made.
  std::filesystem::path program;
  std::vector<std::string> args;
  // Unset: the child starts in the application's own working folder.
  std::optional<std::filesystem::path> working_dir;
};

struct ProcessEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind;
  // The bytes of a Stdout/Stderr piece, or the text of an Error.
  std::string data;
  // Terminated only: the exit status, absent when a signal ended the child.
  std::optional<int> code;
};

class Child {
 public:
  explicit Child(std::shared_ptr<ProcessState> state);
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();  // closes standard input once what was written has been sent

  // Queues bytes for the child's standard input; they are sent while the event
  // stream is read. A failure to send them arrives there as an Error event
  // holding the system's description (such as "Broken pipe").
  void write(std::string_view bytes);
  // Closes standard input once what was written has been sent.
  void close_stdin();
  int pid() const;

 private:
  std::shared_ptr<ProcessState> state_;
};

class EventStream {
 public:
  explicit EventStream(std::shared_ptr<ProcessState> state);
  EventStream(EventStream&&) noexcept;
  EventStream& operator=(EventStream&&) noexcept;
  ~EventStream();

  // The next event, waiting for it; nullopt at the end of the stream, which
  // comes right after the terminated event.
  std::optional<ProcessEvent> next();

 private:
  std::shared_ptr<ProcessState> state_;
};

struct Spawned {
  EventStream events;
  Child child;
};

// Starts the program with pipes for all three standard streams, the
// application's environment, default signal dispositions and no other open
// descriptor. The error is the system's description of why it could not start.
Result<Spawned> spawn(const Command& command);

// The path of a companion program shipped beside the executable, or the
// description of why it cannot be formed.
Result<std::filesystem::path> sidecar_path(std::string_view name);

// Ignores SIGPIPE process-wide, so that writing to a closed pipe or socket fails
// with EPIPE instead of ending the application. Safe to call more than once.
void ignore_sigpipe();

// The system's description of an errno value, without any decoration.
std::string describe_errno(int error);

}  // namespace shell
