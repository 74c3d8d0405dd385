/*
 * Runs replace_file and remove_stale_temporaries against real files, each test in its own
 * temporary folder. The replace tests compare mode, content and the folder's full listing, so a
 * leftover temporary file would show as an extra name. Failures come from the path chosen or from
 * a write call handed in through the options. The cleanup tests build file names out of process
 * ids (an ended child's, this process's own, and 1), and the last test starts the cleanup from
 * inside a write, while the replace still holds its temporary file.
 */
#include "shell/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "shell/testing/files.h"

namespace {

namespace fs = std::filesystem;
using shell::testing::read_file;
using shell::testing::TempDir;

// The permission bits with the file type masked off. A failed stat gives 0, which differs from
// each mode the tests expect, so a missing file fails the comparison.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sorted because directory_iterator gives names in no fixed order, while the tests compare whole
// lists or index into them. Dot files are listed too, which is what makes leftover temporaries
// visible.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Restores the process's umask however the test ends.
struct Umask {
  // umask sets the new mask and returns the one before it, so this one call both installs and
  // saves.
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST(ReplaceFile, ANewFileGetsItsModeLessTheUmaskAnExistingOneKeepsItsOwn) {
  TempDir dir;
  // 027 takes away group write and all the bits of others: 0666 becomes 0640, while 0600 has none
  // of these bits and stays as it is.
  Umask mask(027);
  struct Case {
    const char* name;
    mode_t new_file_mode;
    mode_t expected;
  } cases[] = {{"export.html", 0666, 0640}, {"store.json", 0600, 0600}};
  for (const auto& c : cases) {
    auto path = dir.path() / c.name;
    shell::ReplaceOptions options;
    options.new_file_mode = c.new_file_mode;
    // The result holds a failure, so an empty one means that the replace worked.
    ASSERT_FALSE(shell::replace_file(path, "one", options)) << c.name;
    EXPECT_EQ(mode_of(path), c.expected) << c.name;
    // Neither case could get 0604 from its options, and the umask would strip its last digit.
    // Finding it after the second replace shows that the mode came from the existing file.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    ASSERT_FALSE(shell::replace_file(path, "two", options)) << c.name;
    EXPECT_EQ(mode_of(path), 0604u) << c.name;
    EXPECT_EQ(read_file(path), "two") << c.name;
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"export.html", "store.json"}));
}

TEST(ReplaceFile, FailuresLeaveTheOldStateAndNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder");
  auto directory = shell::replace_file(dir.path() / "folder", "x");
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->step, shell::ReplaceFailure::Step::rename);
  EXPECT_EQ(directory->code, EISDIR);

  // The parent folder does not exist and is not made on the way, so the replace stops before it
  // has a temporary file.
  auto missing = shell::replace_file(dir.path() / "missing" / "n.html", "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->step, shell::ReplaceFailure::Step::create);
  EXPECT_EQ(missing->code, ENOENT);

  auto file = dir.path() / "n.html";
  std::ofstream(file) << "old";
  int calls = 0;
  shell::ReplaceOptions interrupted_then_full;
  interrupted_then_full.write = [&](int, const char*, std::size_t) -> ssize_t {
    // The first call reports EINTR and the second ENOSPC, and neither writes a byte. The loop has
    // to go on after the first and give up at the second with its errno.
    errno = ++calls == 1 ? EINTR : ENOSPC;
    return -1;
  };
  auto full = shell::replace_file(file, "new", interrupted_then_full);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->step, shell::ReplaceFailure::Step::write);
  EXPECT_EQ(full->code, ENOSPC);
  EXPECT_EQ(calls, 2);  // an interrupted write is tried again
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "n.html"}));
}

}  // namespace

namespace {

// A process id that no process has now: a child that has ended and been reaped.
pid_t ended_process() {
  // The child leaves through _exit, which runs no exit handlers and flushes no stdio buffers
  // copied from the test. It must be waited for: until then it stays a zombie whose id still
  // counts as a process.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(StaleTemporaries, OnlyOurOwnThatNoWriterOwnsGo) {
  TempDir dir;
  const auto folder = dir.path() / "notes";
  const auto file = folder / "n.html";
  shell::testing::write_file(file, "<notebook></notebook>");
  const auto gone = std::to_string(ended_process()), self = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool stale;
    int hours_old = 0;
  };
  const Case cases[] = {
      {".n.html." + gone + "-123.tmp", true},           // its writer has ended
      {".n.html." + self + "-123.tmp", true},           // ours, and no write of ours holds it
      {".n.html.1-123.tmp", false},                      // a process that runs may be writing it
      {".n.html.123456789.tmp", true, 2},                // the earlier form, long left
      {".n.html.123456789.tmp2", false, 2},
      {".n.html.987654321.tmp", false},                  // the earlier form, maybe being written
      {".n.html." + gone + "-x1.tmp", false},            // not our naming
      {".n.html.-123.tmp", false},
      {".n.html..tmp", false},
      {".other.html." + gone + "-123.tmp", false},       // another notebook's
      {"n.html." + gone + "-123.tmp", false},
      {".n.htm." + gone + "-123.tmp", false},
  };
  for (auto& c : cases) {
    shell::testing::write_file(folder / c.name, "half");
    // Done after the write, which would set the time to now again. Two hours is past the one-hour
    // kStaleTemporaryAge; files with 0 keep the time of their writing and count as fresh.
    if (c.hours_old) fs::last_write_time(folder / c.name, fs::file_time_type::clock::now() - std::chrono::hours(c.hours_old));
  }
  // Through a link in another folder: the target's folder is the one a replace writes in.
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_symlink(file, dir.path() / "elsewhere" / "n.html");
  // Beside the target this name would be removed, since its process has ended. Here it has to
  // survive.
  shell::testing::write_file(dir.path() / "elsewhere" / (".n.html." + gone + "-1.tmp"), "the link's own folder");
  shell::remove_stale_temporaries(dir.path() / "elsewhere" / "n.html");
  for (auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.stale) << c.name;
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(dir.path() / "elsewhere" / (".n.html." + gone + "-1.tmp")));
}

TEST(StaleTemporaries, AReplaceUnderWayKeepsItsOwn) {
  TempDir dir;
  const auto file = dir.path() / "n.html";
  shell::testing::write_file(file, "old");
  // The cleanup runs while the replace is writing its temporary file.
  std::vector<std::string> seen;
  shell::ReplaceOptions options;
  // The temporary file already exists when this runs, and its name holds this process's id. That
  // id alone would not spare it, as the case with our own id above shows; the cleanup must know
  // that the write is still going on.
  options.write = [&](int fd, const char* data, std::size_t size) {
    shell::remove_stale_temporaries(file);
    seen = entries(dir.path());
    return ::write(fd, data, size);
  };
  ASSERT_FALSE(shell::replace_file(file, "new", options));
  ASSERT_EQ(seen.size(), 2u);
  // "." sorts before "n", so the temporary file is the first of the two names. rfind from position
  // 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(seen[0].rfind(".n.html." + std::to_string(::getpid()) + "-", 0), 0u) << seen[0];
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"n.html"});
  EXPECT_EQ(read_file(file), "new");
}

}  // namespace
