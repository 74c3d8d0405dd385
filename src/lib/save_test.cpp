/*
 * Runs the save commands through a test app and compares the answer, the bytes on disk, the
 * window-to-file map, the printed lines and the telemetry records. A Saving test first binds a
 * file to its window or scripts the dialog's answer, then calls the command; its write hook can
 * make the disk fail part way. KilledSaves skips the app and calls write_notebook in forked
 * children, since a kill must end a whole process. Folder listings after a save show whether
 * temporary files were left behind.
 */
#include "lib/save.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <random>
#include <thread>
#include <sstream>

#include "lib/source_file_map.h"
#include "lib/testing/documents_app.h"
#include "lib/windows.h"
#include "shell/tasks.h"
#include "shell/testing/files.h"

namespace {

namespace fs = std::filesystem;
using app::testing::DocumentsApp;
using app::testing::read_file;
using app::testing::write_file;
using app::testing::RecordingServer;
using json = nlohmann::json;

// Sorted, because a directory is read in no fixed order. Names starting with a dot are listed too,
// so a leftover temporary file shows up in the comparisons.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// CRLF, non-ASCII, no final line break: written exactly so, nothing added.
const std::string kText = "<!doctype html>\r\n<notebook>\r\n  <title>Caf\xC3\xA9 \xE2\x9C\x93</title>\r\n</notebook>";

struct Saving : ::testing::Test {
  // What the saves write with; empty: write(2).
  app::WriteCall write_call;
  // The hook looks at write_call at each write, not when the app is built, so a test can set it
  // later. write_call is declared before the app and so outlives it.
  DocumentsApp t{[this](app::Environment& environment) {
    environment.write = [this](int fd, const char* data, std::size_t size) {
      return write_call ? write_call(fd, data, size) : ::write(fd, data, size);
    };
  }};
  fs::path folder = t.test->dir.path() / "notes";
  // The window-to-file map is process-wide, so each test binds its files under a label made for
  // it.
  std::string label = app::new_editor_label();

  void SetUp() override {
    fs::create_directories(folder);
    ASSERT_TRUE(app::editor_new(t.app(), label).ok());
  }
  // An empty `who` means the fixture's own window. A refused command comes back as an error
  // holding the text the page would get.
  shell::Result<json> save(const std::string& command, const std::string& text, const std::string& who = "") {
    return t.controls().call(who.empty() ? label : who, command, {{"notebook", text}});
  }
  // The record types the service received once everything sent has arrived.
  std::vector<std::string> record_types() {
    // Records are sent on threads of their own. Without this wait an empty list could just mean
    // that a record was still on its way.
    shell::wait_for_tasks();
    std::vector<std::string> types;
    // Requests are kept as raw HTTP: the body starts 4 bytes after the start of the blank line's
    // "\r\n\r\n". Reading events[0] is enough, as each record is posted with one event.
    for (auto& request : t.beacons.requests())
      types.push_back(json::parse(request.substr(request.find("\r\n\r\n") + 4))["events"][0]["type"]);
    return types;
  }
  std::vector<std::string> save_lines() {
    std::vector<std::string> lines;
    // Telemetry prints to the same output, so only lines that begin with "file_save " are kept.
    for (auto& line : t.output.out())
      if (line.rfind("file_save ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Counts dialogs as soon as they are asked for, including one still held open.
  std::size_t dialogs() { return t.controls().dialog_requests().size(); }
};

TEST_F(Saving, ToTheWindowsFileWithoutADialog) {
  auto file = folder / "n.html";
  write_file(file, "old");
  app::set_source_file(label, file);
  EXPECT_EQ(save("save", kText).value(), file.string());
  EXPECT_EQ(read_file(file), kText);
  EXPECT_EQ(app::get_source_file(label), file);
  EXPECT_EQ(dialogs(), 0u);
  // The line is printed for a path chosen in a dialog; a Save to the file the window already has
  // prints none.
  EXPECT_TRUE(save_lines().empty());
  EXPECT_EQ(record_types(), std::vector<std::string>{"desktop:file:save"});
  EXPECT_EQ(entries(folder), std::vector<std::string>{"n.html"});  // no temporary file left
}

TEST_F(Saving, AFailedWriteToTheWindowsFileKeepsTheEntry) {
  auto file = folder / "n.html";
  // A file cannot be renamed over a folder, whoever runs the test; a permission error would not
  // stop root.
  fs::create_directory(file);  // a folder where the notebook was
  app::set_source_file(label, file);
  auto answer = save("save", kText);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Failed to save: Is a directory (os error 21)");
  EXPECT_EQ(app::get_source_file(label), file);
  EXPECT_TRUE(t.output.out().empty());
  EXPECT_TRUE(record_types().empty());
}

// No answer is scripted, so each dialog counts as cancelled. Tried without a file and with one: in
// both cases the map, the disk and the output stay as they were.
TEST_F(Saving, ACancelledDialogChangesNothing) {
  EXPECT_EQ(save("save", kText).value(), "");
  EXPECT_FALSE(app::get_source_file(label));
  auto file = folder / "n.html";
  write_file(file, "old");
  app::set_source_file(label, file);
  EXPECT_EQ(save("save_as", kText).value(), "");
  EXPECT_EQ(app::get_source_file(label), file);
  EXPECT_EQ(read_file(file), "old");
  // The first came from a Save without a file, the second from Save As, which asks although the
  // window has one.
  EXPECT_EQ(dialogs(), 2u);
  EXPECT_TRUE(t.output.out().empty());
  EXPECT_TRUE(record_types().empty());
}

TEST_F(Saving, TheDialogAsksForAnHtmlFileAndNothingElse) {
  EXPECT_EQ(save("save_as", kText).value(), "");
  auto requests = t.controls().dialog_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, "save");
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "type");
  EXPECT_EQ(requests[0].filters[0].extensions, std::vector<std::string>{"html"});
  // Neither is set, even though a caller could pass them.
  EXPECT_FALSE(requests[0].title || requests[0].default_path);
}

TEST_F(Saving, AChosenPathBecomesTheWindowsFile) {
  auto chosen = folder / "chosen.html";
  // The answer has to be in place before the command runs, or the dialog would be cancelled.
  t.controls().script_save(chosen);
  EXPECT_EQ(save("save", kText).value(), chosen.string());
  EXPECT_EQ(read_file(chosen), kText);
  EXPECT_EQ(app::get_source_file(label), chosen);
  EXPECT_EQ(save_lines(), std::vector<std::string>{"file_save " + label + ": " + chosen.string()});
  // The next Save writes there without asking.
  EXPECT_EQ(save("save", "second").value(), chosen.string());
  EXPECT_EQ(read_file(chosen), "second");
  EXPECT_EQ(dialogs(), 1u);
  // Each record is sent on a thread of its own, so the two may arrive in either order.
  EXPECT_THAT(record_types(), ::testing::UnorderedElementsAre("desktop:file:save_as", "desktop:file:save"));
}

// The path is bound and the line printed before the write is tried, so a failed write undoes
// neither.
TEST_F(Saving, AChosenPathThatCannotBeWrittenIsStillTheWindowsFile) {
  auto chosen = folder / "missing" / "chosen.html";
  t.controls().script_save(chosen);
  auto answer = save("save_as", kText);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Failed to save: No such file or directory (os error 2)");
  EXPECT_EQ(save_lines(), std::vector<std::string>{"file_save " + label + ": " + chosen.string()});
  EXPECT_EQ(app::get_source_file(label), chosen);
  // The next Save tries the same path again, without a dialog, and works once it can.
  fs::create_directory(folder / "missing");
  EXPECT_EQ(save("save", kText).value(), chosen.string());
  EXPECT_EQ(dialogs(), 1u);
  // The failed Save As sent no record; only the Save that reached the disk did.
  EXPECT_EQ(record_types(), std::vector<std::string>{"desktop:file:save"});
}

TEST_F(Saving, SaveAsAlwaysAsksAndLeavesTheOldFileAlone) {
  auto old_file = folder / "old.html", new_file = folder / "new.html";
  write_file(old_file, "old");
  app::set_source_file(label, old_file);
  t.controls().script_save(new_file);
  EXPECT_EQ(save("save_as", kText).value(), new_file.string());
  EXPECT_EQ(read_file(old_file), "old");
  EXPECT_EQ(app::get_source_file(label), new_file);
  EXPECT_EQ(save("save", "next").value(), new_file.string());
  EXPECT_EQ(read_file(new_file), "next");
  // The second Save followed the new binding, so the old file is still untouched.
  EXPECT_EQ(read_file(old_file), "old");
}

TEST_F(Saving, AWriteThatFailsPartWayLeavesTheOldNotebookWhole) {
  auto file = folder / "n.html";
  const std::string original = "<notebook>the original, which must survive</notebook>\n";
  write_file(file, original);
  app::set_source_file(label, file);
  // The disk takes 10 bytes in all. The first write of 4096 is cut to min(4096, 10) = 10, a short
  // write and no error; the writer has to go on with the rest, and that call finds 0 left and
  // fails with ENOSPC.
  std::size_t budget = 10;
  write_call = [&](int fd, const char* data, std::size_t size) -> ssize_t {
    if (budget == 0) {
      errno = ENOSPC;
      return -1;
    }
    auto wrote = ::write(fd, data, std::min(size, budget));
    // A failed write returns -1, which as a size_t would raise the budget by one instead of
    // lowering it.
    if (wrote > 0) budget -= static_cast<std::size_t>(wrote);
    return wrote;
  };
  auto answer = save("save", std::string(4096, 'x'));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Failed to save: No space left on device (os error 28)");
  EXPECT_EQ(read_file(file), original);
  // The half-written temporary file is removed on failure too, not only after a rename.
  EXPECT_EQ(entries(folder), std::vector<std::string>{"n.html"});
  EXPECT_TRUE(record_types().empty());
}

TEST_F(Saving, ALinkedNotebookKeepsItsLinkAndTheFileItsMode) {
  fs::create_directory(folder / "real");
  auto target = folder / "real" / "n.html", link = folder / "n.html";
  write_file(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // The relative target is resolved from the link's own folder, not from the working directory.
  fs::create_symlink("real/n.html", link);
  app::set_source_file(label, link);
  // The answer names the link, the path the window knows, although the bytes go to its target.
  EXPECT_EQ(save("save", kText).value(), link.string());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), kText);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// All 100 saves are issued before any is waited for, so they pile up in the window's queue. Run
// out of order, some earlier text could be the last one written.
TEST_F(Saving, OneWindowsSavesLandInTheOrderIssued) {
  auto file = folder / "n.html";
  app::set_source_file(label, file);
  std::vector<std::future<shell::Result<json>>> answers;
  for (int i = 0; i < 100; ++i)
    answers.push_back(t.controls().invoke(label, "save", {{"notebook", "text " + std::to_string(i)}}));
  // wait_for with zero seconds only looks, so pumping goes on between looks; get() is called once
  // every answer is there and does not block.
  ASSERT_TRUE(t.controls().pump_until([&] {
    return std::all_of(answers.begin(), answers.end(),
                       [](auto& answer) { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  }));
  for (auto& answer : answers) EXPECT_EQ(answer.get().value(), file.string());
  EXPECT_EQ(read_file(file), "text 99");
}

TEST_F(Saving, AnAutosaveDuringTheDialogWaitsAndGoesToTheChosenPath) {
  auto other = app::new_editor_label();
  ASSERT_TRUE(app::editor_new(t.app(), other).ok());
  auto other_file = folder / "other.html";
  app::set_source_file(other, other_file);
  // A held dialog stays open until it is answered below, which keeps the first save in the middle
  // of its turn.
  t.controls().hold_dialogs(true);

  auto first = t.controls().invoke(label, "save", {{"notebook", "first"}});
  ASSERT_TRUE(t.controls().pump_until([&] { return dialogs() == 1; }));
  // Issued while the window still has no file. It must look the file up when its turn comes:
  // looked up now, it would open a second dialog.
  auto autosave = t.controls().invoke(label, "save", {{"notebook", "autosave"}});
  // Another window's saves go on meanwhile.
  EXPECT_EQ(save("save", "other", other).value(), other_file.string());

  auto chosen = folder / "chosen.html";
  ASSERT_TRUE(t.controls().answer_held_save(chosen));
  // Waiting for the autosave covers both: it is queued behind the first save, so that one has
  // answered by then.
  ASSERT_TRUE(t.controls().pump_until([&] { return autosave.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(first.get().value(), chosen.string());
  EXPECT_EQ(autosave.get().value(), chosen.string());
  EXPECT_EQ(read_file(chosen), "autosave");
  EXPECT_EQ(dialogs(), 1u);
}

TEST_F(Saving, ATelemetryServiceThatNeverAnswersDoesNotHoldASave) {
  t.beacons.answer(RecordingServer::Answer::never);
  auto file = folder / "n.html";
  app::set_source_file(label, file);
  // Two saves, so that the second runs while the first one's record is still waiting for its
  // answer.
  for (auto text : {"one", "two"}) {
    EXPECT_EQ(save("save", text).value(), file.string());
    EXPECT_EQ(read_file(file), text);
  }
  EXPECT_TRUE(t.beacons.wait_for(2));
}

}  // namespace

// Saves of a big notebook in a child process, ended with kill -9 at random instants:
// whatever the instant, the file holds the whole old text or the whole new one.
class KilledSaves : public ::testing::Test {
 protected:
  shell::testing::TempDir dir;
  fs::path folder = dir.path() / "notes";
  fs::path file = folder / "big.html";
  // 8 << 20 is 8,388,608 letters, enough for a save to take a while and for kills to land inside
  // it. Both texts have the same length, so a mixture could not be told by size, only by comparing
  // the content.
  const std::string old_text = "<notebook>" + std::string(8 << 20, 'o') + "</notebook>";
  const std::string new_text = "<notebook>" + std::string(8 << 20, 'n') + "</notebook>";

  void SetUp() override { fs::create_directories(folder); }

  // One round: a child saves `new_text` again and again until it is killed.
  void kill_during_saves(std::mt19937& random, bool as_nobody) {
    // Starts each round from the old text, so that both permitted outcomes stay possible.
    write_file(file, old_text);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // root may add to any folder: the writer is someone who may not.
      if (as_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
      // Results are ignored: in a closed folder every save is refused, and the loop must still go
      // on until the kill.
      for (;;) (void)app::write_notebook(file, new_text);
    }
    // Up to 60 milliseconds, so kills fall before, during and between saves.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60'000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Guards against a round that proves nothing: a child that left with _exit(3) gives status 768
    // and was never killed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
    const auto text = read_file(file);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of text.
    EXPECT_TRUE(text == old_text || text == new_text) << "the file holds " << text.size() << " bytes";
  }
};

TEST_F(KilledSaves, InAFolderThatTakesNoNewFileTheFileStaysWhole) {
  // The file is writable, the folder takes no new file (root may add to any folder, so
  // then the writer is another user).
  const bool root = ::geteuid() == 0;
  // The other user has to pass through this folder to reach the notebook.
  fs::permissions(dir.path(), fs::perms(0755));
  write_file(file, old_text);
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  // Without write permission no name can be added, removed or renamed here, yet the existing file
  // can still be rewritten. Each round's reset relies on that, and a save in place would be
  // possible and must not happen.
  fs::permissions(folder, fs::perms(0555));
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    kill_during_saves(random, root);
  }

  // What such a save answers: why, and what to do instead.
  int pipe_ends[2];
  // The child may run as another user and cannot report to the parent's test, so it sends its
  // answer through a pipe.
  ASSERT_EQ(::pipe(pipe_ends), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    auto written = app::write_notebook(file, new_text);
    const std::string answer = written ? "written" : written.error();
    (void)!::write(pipe_ends[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string answer;
  char buffer[4096];
  // The parent has closed its own writing end, so read returns 0 once the child exits; with that
  // end open the loop would never finish.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_ends[0]);
  ::waitpid(child, nullptr, 0);
  // Opened again so that the temporary folder's contents can be deleted by a user who is not root.
  fs::permissions(folder, fs::perms(0755));
  EXPECT_EQ(answer, "the folder " + folder.string() +
                        " does not let new files be made in it (Permission denied (os error 13)), and a notebook is only "
                        "replaced through a new file beside it, so that an interrupted save never leaves it incomplete. "
                        "Use File › Save As to save it in another folder.");
  EXPECT_EQ(read_file(file), old_text);
}

TEST_F(KilledSaves, ATemporaryFileLeftByAKilledSaveGoesWithTheNextSave) {
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // The writer keeps its user and the folder is open, so these saves do create temporary files
    // and a kill can leave one per round.
    kill_during_saves(random, false);
  }
  // One completed save clears what all the rounds left; their writers have been reaped and are no
  // longer running.
  ASSERT_TRUE(app::write_notebook(file, kText).ok());
  EXPECT_EQ(entries(folder), std::vector<std::string>{"big.html"});
  EXPECT_EQ(read_file(file), kText);
}

TEST_F(Saving, StaleTemporaryFilesOfTheNotebookGoWhenItIsSavedOrOpened) {
  auto file = folder / "n.html";
  write_file(file, kText);
  app::set_source_file(label, file);
  // A writer that is gone: a child that has ended and been reaped.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // For a writer with pid 1234 this is ".n.html.1234-42.tmp": the notebook's name, then the
  // process that made the file.
  const auto stale = "." + file.filename().string() + "." + std::to_string(gone) + "-42.tmp";
  // Both must stay: one is the temporary file of another notebook, though its writer is gone too,
  // the other merely starts with this notebook's name.
  const auto others = {".other.html." + std::to_string(gone) + "-42.tmp", std::string("n.html.bak")};
  for (auto& name : others) write_file(folder / name, "x");
  for (const auto* how : {"save", "load"}) {
    SCOPED_TRACE(how);
    // Written anew for each pass, since the save before has already removed it.
    write_file(folder / stale, "<notebook>half a notebook");
    if (std::string(how) == "save")
      ASSERT_TRUE(save("save", kText).ok());
    else
      EXPECT_EQ(t.controls().call(label, "load").value(), kText);
    // The dot sorts before "n", and "n.html" before the longer name it begins.
    EXPECT_EQ(entries(folder), (std::vector<std::string>{".other.html." + std::to_string(gone) + "-42.tmp", "n.html", "n.html.bak"}));
  }
}
