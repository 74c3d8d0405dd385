/*
 * Runs `interpret` end to end against stub scripts and real interpreters, and checks both the JSON
 * text it returns and what is left on disk. A test maps a label to a saved notebook, usually puts
 * a script where the Python lookup goes first, and passes an output path under .quorvalent/cache/.
 * After a success the script's standard output is in that file; after a failure the outcome
 * carries an error text and the notebook's folder is as it was. The label map and TMPDIR belong to
 * the whole process, so each test has to undo its changes to them.
 */
#include "lib/notebook_services/interpreters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "lib/notebook_services/services.h"
#include "lib/notebook_services/testing/services.h"
#include "lib/source_file_map.h"

namespace notebook_services {
namespace {

using namespace notebook_services::testing;
namespace fs = std::filesystem;

// A saved notebook whose first Python candidate, ".venv/bin/python3", is a stub
// script written by each test.
struct Notebook {
  TempDir dir;
  std::string label = fresh_label();
  Notebook() {
    write_file(dir / "notebook.html", "<html>");
    app::set_source_file(label, dir / "notebook.html");
  }
  // The body runs before the members are destroyed, so the label is unmapped while the folder
  // still exists.
  ~Notebook() { app::unset_source_file(label); }
  void stub(std::string_view body) const { write_script(dir / ".venv/bin/python3", body); }
  std::string run(std::string_view input, std::string_view output = ".quorvalent/cache/python-x.txt") const {
    return interpret(label, "python", input, output);
  }
  // The default must stay equal to the one in `run`, or the checks would look at a file no run
  // writes.
  fs::path file(std::string_view output = ".quorvalent/cache/python-x.txt") const { return dir / output; }
};

// Points TMPDIR somewhere for one test.
struct TmpDirOverride {
  std::string saved;
  // Kept apart from `saved` because a TMPDIR set to an empty string has to be restored, while an
  // unset one has to be unset again.
  bool had;
  explicit TmpDirOverride(const fs::path& path) : had(std::getenv("TMPDIR") != nullptr) {
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (had) saved = std::getenv("TMPDIR");
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~TmpDirOverride() {
    if (had) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
};

TEST(FindInterpreter, CandidatesInOrderWithFixedArguments) {
  TempDir folder, system;
  auto make = [&](const std::string& name) {
    write_script(system / name, "exit 0");
    return system / name;
  };
  // The "missing-" entries are never created, so the search has to move past them. Both python3
  // and python exist, so only their order decides between them.
  InterpreterCandidates candidates{{system / "missing-node", make("node")},
                                   {system / "missing-python3", make("python3"), make("python")},
                                   {make("Rscript")}};

  // Case counts and there are no aliases: candidates exist for all three languages, yet none of
  // these names finds one.
  EXPECT_FALSE(find_interpreter(folder.path(), "Python", candidates));
  EXPECT_FALSE(find_interpreter(folder.path(), "js", candidates));
  EXPECT_FALSE(find_interpreter(folder.path(), "", candidates));

  auto node = find_interpreter(folder.path(), "node", candidates);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->program, system / "node");
  // The cell arrives on standard input, so --input-type is what makes Node read it as a TypeScript
  // module; the other two flags limit file reads to the working folder.
  EXPECT_EQ(node->args, (std::vector<std::string>{"--input-type=module-typescript", "--permission", "--allow-fs-read=."}));

  auto r = find_interpreter(folder.path(), "r", candidates);
  ASSERT_TRUE(r);
  // The dash makes Rscript take the script from standard input; Python does so without arguments.
  EXPECT_EQ(r->args, std::vector<std::string>{"-"});

  auto python = find_interpreter(folder.path(), "python", candidates);
  ASSERT_TRUE(python);
  EXPECT_EQ(python->program, system / "python3");
  EXPECT_TRUE(python->args.empty());

  // A dangling .venv link is passed over; a real one wins over the system's.
  fs::create_directories(folder / ".venv/bin");
  fs::create_symlink(folder / "nowhere", folder / ".venv/bin/python3");
  EXPECT_EQ(find_interpreter(folder.path(), "python", candidates)->program, system / "python3");
  // Removed first so that the script becomes a file of its own here instead of being written
  // through the link to `nowhere`.
  fs::remove(folder / ".venv/bin/python3");
  write_script(folder / ".venv/bin/python3", "exit 0");
  EXPECT_EQ(find_interpreter(folder.path(), "python", candidates)->program, folder / ".venv/bin/python3");

  // Only the last candidate there: it is used, with no arguments.
  fs::remove(folder / ".venv/bin/python3");
  fs::remove(system / "python3");
  python = find_interpreter(folder.path(), "python", candidates);
  ASSERT_TRUE(python);
  EXPECT_EQ(python->program, system / "python");
  EXPECT_TRUE(python->args.empty());

  // An empty list finds nothing, even on a machine with Node installed: the defaults do not step
  // in.
  EXPECT_FALSE(find_interpreter(folder.path(), "node", InterpreterCandidates{}));
  EXPECT_EQ(default_interpreter_candidates().python.back(), "/usr/bin/python");
}

TEST(Interpret, OutcomesOfTheRun) {
  struct Case {
    std::string name, stub, input, outcome;
    // None also means that the run must not even create the .quorvalent folder.
    std::optional<std::string> file;  // the output file's bytes, or none
  };
  // Octal escapes for a quote, a newline, byte 1, a valid two-byte é, two bytes that are invalid
  // in UTF-8, a bar and a four-byte sequence cut after three. The expected JSON escapes the first
  // three, keeps é, and has one U+FFFD for each invalid byte but a single one for the whole cut
  // sequence.
  std::string bad_utf8_err = R"(printf '"\n\001\303\251\300\257|\360\237\230' >&2; exit 3)";
  // Standard output is kept byte for byte, and standard error is dropped on success. A silent
  // success still makes an empty file, and death by a signal counts as a failure with the text
  // written so far. The "cat" strings are built with a length because they start with a NUL.
  std::vector<Case> cases{
      {"exit 0 with stderr", R"(printf 'a\r\nb\n'; printf 'warning' >&2; exit 0)", "", R"({"success":true})",
       "a\r\nb\n"},
      {"exit 0 without stdout", "exit 0", "", R"({"success":true})", ""},
      {"exit 1 without stderr", "exit 1", "", R"({"error":""})", std::nullopt},
      {"escaped stderr", bad_utf8_err, "", "{\"error\":\"\\\"\\n\\u0001\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd\"}",
       std::nullopt},
      {"killed", "printf 'dying' >&2; kill -9 $$", "", R"({"error":"dying"})", std::nullopt},
      {"cat", "exec cat", std::string("\0\x01\xff\r\n bytes\n", 11), R"({"success":true})",
       std::string("\0\x01\xff\r\n bytes\n", 11)},
  };
  for (const auto& c : cases) {
    // A new notebook for each row, so that no row can pass on a file left by an earlier one.
    Notebook nb;
    nb.stub(c.stub);
    EXPECT_EQ(nb.run(c.input), c.outcome) << c.name;
    if (c.file) {
      EXPECT_EQ(read_file(nb.file()), *c.file) << c.name;
      EXPECT_EQ(fs::status(nb.file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
          << c.name;
    } else {
      EXPECT_FALSE(fs::exists(nb.dir / ".quorvalent")) << c.name;
    }
  }
}

TEST(Interpret, RunsInTheNotebookFolderWithTheSourceOnStandardInput) {
  Notebook nb;
  nb.stub("pwd -P; cat");
  EXPECT_EQ(nb.run("print(1)"), R"({"success":true})");
  // The stub prints the physical path, hence the canonical folder here; `cat` adds no newline
  // after the source.
  EXPECT_EQ(read_file(nb.file()), fs::canonical(nb.dir.path()).string() + "\nprint(1)");
}

TEST(Interpret, SixteenMebibytesEachWayWithoutDeadlock) {
  Notebook nb;
  // 16 MiB is far more than a pipe holds. If all input were written before any output was read,
  // `cat` would block on its full output pipe and both sides would wait forever.
  nb.stub("exec cat");
  std::string input(16 << 20, 'x');
  // Marks each 4096-byte block with a letter, 'a' at 0, 'b' at 4096, 'a' again at 26 * 4096, so
  // that swapped neighbouring blocks show.
  for (std::size_t i = 0; i < input.size(); i += 4096) input[i] = static_cast<char>('a' + i / 4096 % 26);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nb.run(input), R"({"success":true})");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // Compared with == so that a failure does not print 16 MiB twice.
  EXPECT_TRUE(read_file(nb.file()) == input);
}

TEST(Interpret, AnInterpreterThatLeavesAtOnceGivesBrokenPipe) {
  Notebook nb;
  nb.stub("exit 0");
  // 1 MiB does not fit in a pipe's usual buffer, so the write is still unfinished when the stub
  // exits. The failed write decides the outcome although the exit status is 0.
  EXPECT_EQ(nb.run(std::string(1 << 20, 'x')), R"({"error":"Broken pipe"})");
  EXPECT_FALSE(fs::exists(nb.dir / ".quorvalent"));
}

TEST(Interpret, AFailedRunChangesNothing) {
  Notebook nb, fresh;
  TempDir tmp;
  // Declared after `tmp`, so TMPDIR is restored before that folder goes. A temporary file left by
  // a run would show up in it.
  TmpDirOverride private_tmp(tmp.path());
  std::string earlier("earlier\0result\n", 15);
  write_file(nb.file(), earlier);
  // It reads the cell first, as an interpreter does: one that leaves before that may make
  // the write fail first (the broken pipe case above).
  nb.stub("cat >/dev/null; printf 'partial output'; printf 'Traceback' >&2; exit 1");
  EXPECT_EQ(nb.run("raise"), R"({"error":"Traceback"})");
  EXPECT_EQ(read_file(nb.file()), earlier);
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // With no earlier result, the failed run must not leave a cache folder behind either.
  fresh.stub("printf 'partial'; exit 2");
  EXPECT_EQ(fresh.run(""), R"({"error":""})");
  EXPECT_FALSE(fs::exists(fresh.dir / ".quorvalent"));
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  fresh.stub("printf 'ok'");
  EXPECT_EQ(fresh.run(""), R"({"success":true})");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(Interpret, MovesTheOutputAcrossFileSystems) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  TempDir shm("/dev/shm");
  TmpDirOverride other_volume(shm.path());
  // The notebook sits in the build folder while TMPDIR is in shared memory. A rename between two
  // file systems fails, so the output has to get there by copying.
  TempDir on_disk(QV_BUILD_DIR);
  write_file(on_disk / "notebook.html", "<html>");
  std::string label = fresh_label();
  app::set_source_file(label, on_disk / "notebook.html");
  write_script(on_disk / ".venv/bin/python3", "printf 'across'");
  EXPECT_EQ(interpret(label, "python", "", ".quorvalent/cache/python-y.txt"), R"({"success":true})");
  auto output = on_disk / ".quorvalent/cache/python-y.txt";
  EXPECT_EQ(read_file(output), "across");
  EXPECT_EQ(fs::status(output).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_empty(shm.path()));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(on_disk / ".quorvalent/cache")) left.push_back(entry.path());
  // Nothing but the finished file may remain, such as a partial copy under another name.
  EXPECT_EQ(left, std::vector<fs::path>{output});
  app::unset_source_file(label);
}

TEST(Interpret, AProgramThatEndsDuringARunLeavesNoTemporaryFile) {
  Notebook notebook;
  TempDir tmp;
  TmpDirOverride override(tmp.path());
  // The interpreter has written part of its output, then waits; meanwhile the program exits.
  notebook.stub("printf 'part of it'; exec sleep 10");
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // Detached because the run lasts as long as the stub's sleep, and the child has to exit in the
    // middle of it.
    std::thread([&] { (void)notebook.run(""); }).detach();
    // Waits at most 500 * 10 ms = 5 s for the temporary file to appear, well within the stub's 10
    // s sleep.
    for (int i = 0; i < 500 && fs::is_empty(tmp.path()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // std::exit runs the exit handlers but no destructors of locals, so the child leaves the
    // parent's folders in place. Status 3 tells the parent that no temporary file was there, which
    // would make the check below meaningless.
    std::exit(fs::is_empty(tmp.path()) ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run never started: " << status;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(tmp.path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(notebook.file()));
}

TEST(Interpret, RefusalsStartNothingAndWriteNothing) {
  Notebook nb;
  // The stub runs in the notebook's folder, so this file would appear if any refused call had
  // started it.
  auto marker = nb.dir / "ran";
  nb.stub("touch ran; printf 'x'");

  std::string unsaved = fresh_label();
  EXPECT_EQ(interpret(unsaved, "python", "", ".quorvalent/cache/python-x.txt"),
            R"({"error":"Notebook has not yet been saved"})");
  std::string relative = fresh_label();
  app::set_source_file(relative, "notebook.html");
  EXPECT_EQ(interpret(relative, "python", "", ".quorvalent/cache/python-x.txt"),
            R"({"error":"Failed to get source dir"})");
  app::unset_source_file(relative);
  EXPECT_EQ(interpret(nb.label, "Python", "", ".quorvalent/cache/python-x.txt"),
            R"({"error":"Interpreter not found"})");

  TempDir elsewhere;
  // ".quorvalent/cache/../../x.txt" has the right prefix but leads to x.txt in the notebook's
  // folder, so a prefix check alone would not do. "./.quorvalent/cache/x" and the doubled slash
  // name files in the cache, yet other spellings are refused too.
  for (std::string output : {(elsewhere / "abs.txt").string(), std::string("../x.txt"), std::string(".quorvalent/other"),
                             std::string(".quorvalent/cache/../../x.txt"), std::string(".quorvalent/cache/"),
                             std::string(".quorvalent/cache"), std::string("./.quorvalent/cache/x"),
                             std::string(".quorvalent//cache/x"), std::string("data.csv")})
    EXPECT_EQ(interpret(nb.label, "python", "", output),
              R"({"error":"Invalid output path: not a file under .quorvalent/cache/"})")
        << output;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(nb.dir / ".quorvalent"));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(Interpret, NeverWritesThroughALinkedCacheFolder) {
  Notebook nb;
  TempDir elsewhere;
  fs::create_directories(nb.dir / ".quorvalent");
  fs::create_directory_symlink(elsewhere.path(), nb.dir / ".quorvalent/cache");
  nb.stub("printf 'x'");
  // The link's target is a folder, so this error shows that the link itself is not followed.
  EXPECT_EQ(nb.run(""), R"({"error":"Failed to create output directory: Not a directory"})");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(Interpret, AStubThatCannotStart) {
  Notebook nb;
  write_file(nb.dir / ".venv/bin/python3", "not a program");
  fs::permissions(nb.dir / ".venv/bin/python3", fs::perms::owner_read | fs::perms::owner_write);
  // The lookup asks only whether the file exists, so it settles on this one; the missing execute
  // permission shows when it is started, and no later candidate is tried.
  EXPECT_EQ(nb.run(""), R"({"error":"Failed to spawn interpreter: Permission denied"})");
}

struct RealCase {
  const char* language;
  const char* program;
  std::string source;
  std::string expected;
};

TEST(Interpret, RealInterpreters) {
  // The type annotation in the Node source would be a syntax error in plain JavaScript, so "node
  // 42" also proves that the cell is read as TypeScript.
  for (const auto& c : std::vector<RealCase>{
           {"python", "/usr/bin/python3", "import sys\nprint('py', sys.version_info[0])", "py 3\n"},
           {"node", "/usr/local/bin/node", "const n: number = 6 * 7;\nconsole.log(`node ${n}`);", "node 42\n"},
           {"r", "/usr/bin/Rscript", "cat('r', 1 + 1, '\\n', sep = '')", "r2\n"},
       }) {
    if (!fs::exists(c.program)) {
      ADD_FAILURE() << c.program << " is not installed";
      continue;
    }
    TempDir dir;
    write_file(dir / "notebook.html", "<html>");
    std::string label = fresh_label();
    app::set_source_file(label, dir / "notebook.html");
    std::string output = std::string(".quorvalent/cache/") + c.language + "-real.txt";
    EXPECT_EQ(interpret(label, c.language, c.source, output), R"({"success":true})") << c.language;
    EXPECT_EQ(read_file(dir / output), c.expected) << c.language;
    app::unset_source_file(label);
  }
}

TEST(Interpret, RealPythonErrorComesBackAsItsTraceback) {
  TempDir dir;
  write_file(dir / "notebook.html", "<html>");
  std::string label = fresh_label();
  app::set_source_file(label, dir / "notebook.html");
  auto outcome = interpret(label, "python", "raise ValueError('bad \"value\"')", ".quorvalent/cache/python-e.txt");
  // Searching backwards from position 0 can match only at the start, so 0 means "begins with". In
  // the raw string, \n is the two-character JSON escape.
  EXPECT_EQ(outcome.rfind(R"({"error":"Traceback (most recent call last):\n)", 0), 0u) << outcome;
  EXPECT_NE(outcome.find(R"(ValueError: bad \"value\"\n"})"), std::string::npos) << outcome;
  app::unset_source_file(label);
}

}  // namespace
}  // namespace notebook_services
