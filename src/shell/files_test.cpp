#include "shell/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "shell/testing/files.h"

namespace {

namespace fs = std::filesystem;
using shell::testing::read_file;
using shell::testing::TempDir;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Restores the process's umask however the test ends.
struct Umask {
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST(ReplaceFile, ANewFileGetsItsModeLessTheUmaskAnExistingOneKeepsItsOwn) {
  TempDir dir;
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
    ASSERT_FALSE(shell::replace_file(path, "one", options)) << c.name;
    EXPECT_EQ(mode_of(path), c.expected) << c.name;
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

  auto missing = shell::replace_file(dir.path() / "missing" / "n.html", "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->step, shell::ReplaceFailure::Step::create);
  EXPECT_EQ(missing->code, ENOENT);

  auto file = dir.path() / "n.html";
  std::ofstream(file) << "old";
  int calls = 0;
  shell::ReplaceOptions interrupted_then_full;
  interrupted_then_full.write = [&](int, const char*, std::size_t) -> ssize_t {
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
