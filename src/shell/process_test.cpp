/*
 * Runs real system programs through `spawn` and checks what comes back on the event stream, so it
 * needs a Linux system with /proc, /bin/sh and /usr/bin/python3. Most tests go through `run`,
 * which releases the child handle before it reads and gathers the events into one `Run`. Tests
 * about start failures, the lifetime of the handle or an abandoned child call `spawn` themselves,
 * because `run` would hide the moment that matters.
 */
#include "shell/process.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace shell {
namespace {

// Pieces are joined per stream, since a stream may arrive cut at any point. An empty `code` can
// mean a death by signal or a stream that ended early, so `terminated` tells the two apart.
struct Run {
  std::string out, err;
  std::vector<std::string> errors;
  bool terminated = false;
  std::optional<int> code;
};

// Spawns, writes `input`, releases the handle and reads the stream to its end.
Run run(const Command& command, std::string_view input = {}) {
  auto spawned = spawn(command);
  if (!spawned) {
    // ADD_FAILURE records the failure and goes on; an ASSERT macro cannot be used in a function
    // that returns a value.
    ADD_FAILURE() << spawned.error();
    return {};
  }
  {
    // The handle dies at the end of this block, which closes standard input once the queued bytes
    // are sent. If it lived on, a program such as cat would wait for more input and the loop below
    // would not end.
    Child child = std::move(spawned->child);
    child.write(input);
  }
  Run result;
  while (auto event = spawned->events.next()) {
    EXPECT_FALSE(result.terminated) << "nothing may follow the terminated event";
    switch (event->kind) {
      case ProcessEvent::Kind::Stdout: result.out += event->data; break;
      case ProcessEvent::Kind::Stderr: result.err += event->data; break;
      case ProcessEvent::Kind::Error: result.errors.push_back(event->data); break;
      case ProcessEvent::Kind::Terminated:
        result.terminated = true;
        result.code = event->code;
        break;
    }
  }
  return result;
}

Command sh(std::string script) { return {"/bin/sh", {"-c", std::move(script)}, std::nullopt}; }

TEST(Process, PassesArgumentsUnchangedWithNoShell) {
  std::vector<std::string> args{"a b", "$(echo injected)", "; rm -rf /", "\"quoted\" 'single'", "line\nbreak", ""};
  // The arguments come back joined by NUL, the one byte an argument cannot hold, so blanks and
  // line breaks inside them stay unambiguous. `sys.argv[0]` is "-c" and is skipped.
  std::vector<std::string> argv{"-c", "import sys; sys.stdout.write('\\0'.join(sys.argv[1:]))"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = run({"/usr/bin/python3", argv, std::nullopt});
  std::string expected;
  // The separator is built by count because the literal "\0" would convert to an empty string.
  for (std::size_t i = 0; i < args.size(); ++i) expected += (i ? std::string(1, '\0') : "") + args[i];
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.code, 0);
}

TEST(Process, ReportsExitStatusSignalsAndBothStreams) {
  auto ok = run(sh("printf out; printf err >&2; exit 3"));
  EXPECT_EQ(ok.out, "out");
  EXPECT_EQ(ok.err, "err");
  EXPECT_TRUE(ok.terminated);
  EXPECT_EQ(ok.code, 3);

  // `$$` is the shell's own pid, so the child itself dies by the signal and has no exit status.
  auto killed = run(sh("printf before >&2; kill -9 $$"));
  EXPECT_TRUE(killed.terminated);
  EXPECT_EQ(killed.code, std::nullopt);
  EXPECT_EQ(killed.err, "before");
}

TEST(Process, ChildStartsCleanInTheGivenFolder) {
  // A descriptor opened without close-on-exec must still stay out of the child.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  auto fds = run(sh("cd /proc/self/fd && echo *"));
  ::close(leaked);
  // 0-2 and the one the shell's glob opened to list the folder.
  EXPECT_EQ(fds.out, "0 1 2 3\n");

  // The application ignores SIGPIPE; its children must not inherit that.
  auto ignored = run(sh("grep SigIgn /proc/self/status"));
  ASSERT_EQ(ignored.out.rfind("SigIgn:\t", 0), 0u);
  // The prefix is 8 characters long and the rest is a hexadecimal mask in which bit n-1 stands for
  // signal n: SIGPIPE is 13, so bit 12 is tested.
  unsigned long long mask = std::stoull(ignored.out.substr(8), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << ignored.out;

  // `pwd -P` prints a path free of links, so the expected one is resolved too.
  auto tmp = std::filesystem::canonical(std::filesystem::temp_directory_path());
  auto where = run({"/bin/pwd", {"-P"}, tmp});
  EXPECT_EQ(where.out, tmp.string() + "\n");
  auto inherited = run({"/bin/pwd", {"-P"}, std::nullopt});
  EXPECT_EQ(inherited.out, std::filesystem::current_path().string() + "\n");
}

TEST(Process, BigInputAndOutputAtOnceDoNotDeadlock) {
  std::string input(16 << 20, '\0');
  // The pattern repeats every 251 bytes, which divides no power of two. A 4096-byte block that is
  // lost or misplaced shifts it by 80 and shows up in the comparison.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7919 % 251);
  auto start = std::chrono::steady_clock::now();
  auto result = run({"/bin/cat", {}, std::nullopt}, input);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(result.out.size(), input.size());
  EXPECT_TRUE(result.out == input);
  EXPECT_EQ(result.code, 0);
}

TEST(Process, InputToAChildThatIsGoneIsABrokenPipe) {
  // 1 MiB is more than a pipe holds by default, so input is still unsent when the program exits
  // without reading. The failure must be reported once, and the exit status must still follow.
  auto result = run({"/bin/true", {}, std::nullopt}, std::string(1 << 20, 'x'));
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0], "Broken pipe");
  EXPECT_EQ(result.code, 0);
}

TEST(Process, StartFailuresCarryTheSystemsDescription) {
  auto missing = spawn({"/nonexistent/program", {}, std::nullopt});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto plain = std::filesystem::temp_directory_path() / ("qv-plain-" + std::to_string(::getpid()));
  std::ofstream(plain) << "#!/bin/sh\n";
  // The script is valid but lacks the execute bit, so only the permission can stop it.
  std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto not_executable = spawn({plain, {}, std::nullopt});
  std::filesystem::remove(plain);
  ASSERT_FALSE(not_executable);
  EXPECT_EQ(not_executable.error(), "Permission denied");
}

TEST(Process, StandardInputStaysOpenWhileTheHandleIsHeld) {
  // Prints what waiting one second for standard input found.
  auto probe = [](int seconds) {
    // `select` also reports a closed pipe as readable; the empty read then tells the end of input
    // from data.
    return Command{"/usr/bin/python3",
                   {"-c", "import select, sys\n"
                          "ready = select.select([sys.stdin], [], [], " + std::to_string(seconds) + ")[0]\n"
                          "print('eof' if ready and sys.stdin.read() == '' else 'data' if ready else 'timeout')"},
                   std::nullopt};
  };
  auto spawned = spawn(probe(1));
  ASSERT_TRUE(spawned);
  std::string out;
  while (auto event = spawned->events.next())
    if (event->kind == ProcessEvent::Kind::Stdout) out += event->data;
  EXPECT_EQ(out, "timeout\n");

  // Five seconds is only an upper limit here: the closed input wakes `select` at once.
  auto released = spawn(probe(5));
  ASSERT_TRUE(released);
  { Child drop = std::move(released->child); }
  out.clear();
  while (auto event = released->events.next())
    if (event->kind == ProcessEvent::Kind::Stdout) out += event->data;
  EXPECT_EQ(out, "eof\n");
}

// A zombie keeps its /proc entry, so this turns true only after the child has been reaped.
bool is_gone(int pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(Process, AnAbandonedChildRunsOnAndIsReaped) {
  auto marker = std::filesystem::temp_directory_path() / ("qv-abandoned-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  int pid;
  {
    // The pause lets both faces go before output starts. The million bytes exceed a pipe's
    // capacity, so `head` finishes, and `touch` runs, only if somebody keeps draining the pipe.
    auto spawned = spawn(sh("sleep 0.3; yes | head -c 1000000 && touch '" + marker.string() + "'"));
    ASSERT_TRUE(spawned);
    pid = spawned->child.pid();
  }
  // It finishes its work although nobody reads its output, and leaves no zombie.
  for (int i = 0; i < 500 && !is_gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(is_gone(pid));
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
}

}  // namespace
}  // namespace shell
