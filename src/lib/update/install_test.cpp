/*
 * Installs hand-made packages over a throwaway 1.6.0 install tree and checks what is left on disk.
 * For failing installations the tests snapshot the tree before and compare it after, and some also
 * list the parent folder, where install_package makes its temporary folders, to catch leftovers.
 * The failures come from three sources: the package's contents, a replaced move function that
 * fails at a chosen call, and a parent folder without write permission. The last test covers only
 * how the install tree is found.
 */
#include "lib/update/install.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/update/testing/update.h"

namespace app::update {
namespace {

using namespace app::update::testing;

// install_package demands that the marker inside the package equals this version exactly, so
// packages meant to get past that check carry 1.7.0.
const context::SemVer kOffered = context::SemVer::parse_or_throw("1.7.0");

// A folder holding an install tree of 1.6.0, and nothing else.
struct InstallFixture {
  // Must stay declared before root, whose initializer calls dir.path().
  TempDir dir;
  fs::path root = dir.path() / "Quorvalent Desktop";
  InstallFixture() { make_install_tree(root, "1.6.0"); }
  // The staging folders are made next to root, so a forgotten one would be a second name in this
  // list.
  std::vector<std::string> beside() const { return names_in(dir.path()); }
};

TEST(Install, PutsTheNewTreeInPlaceAndDropsTheOld) {
  InstallFixture fixture;
  // 0750 is an unusual mode on purpose: install_package copies the old root's permissions to the
  // staged tree before the swap, and a freshly made folder would not have this mode by chance
  // under the common umask 022.
  fs::permissions(fixture.root, fs::perms(0750));
  // The first entry is the top folder itself; its path is empty once the first component is
  // dropped, so it is skipped. The link "up" starts in resources/worker: ".." removes worker,
  // "docs" is added, "." changes nothing, and it ends at resources/docs/guide.html, inside the
  // tree.
  const std::string package = make_package({
      {"Quorvalent Desktop", Entry::Dir, ""},
      {"Quorvalent Desktop/install-tree.json", Entry::File, "{\"version\":\"1.7.0\"}\n"},
      {"Quorvalent Desktop/bin/quorvalent-desktop", Entry::File, "new program\n"},
      {"Quorvalent Desktop/bin/qv", Entry::Symlink, "quorvalent-desktop"},
      {"Quorvalent Desktop/resources/docs/guide.html", Entry::File, "guide"},
      {"Quorvalent Desktop/resources/worker/up", Entry::Symlink, "../docs/./guide.html"},
  });
  auto installed = install_package(package, fixture.root, kOffered);
  ASSERT_TRUE(installed.ok()) << installed.error();
  // The mode is printed in decimal, so 0644 becomes "420 ".
  const auto perms = [](int mode) { return std::to_string(mode) + " "; };
  // The unpacker does not ask for exact permissions, so the umask applies to files and folders:
  // under 077 the 0644 files would come out as 0600 and this table would not match.
  const std::map<std::string, std::string> expected = {
      {"install-tree.json", perms(0644) + "file {\"version\":\"1.7.0\"}\n"},
      {"bin", perms(0755) + "dir"},
      {"bin/quorvalent-desktop", perms(0644) + "file new program\n"},
      {"bin/qv", perms(0777) + "link quorvalent-desktop"},
      {"resources", perms(0755) + "dir"},
      {"resources/docs", perms(0755) + "dir"},
      {"resources/docs/guide.html", perms(0644) + "file guide"},
      {"resources/worker", perms(0755) + "dir"},
      {"resources/worker/up", perms(0777) + "link ../docs/./guide.html"},
  };
  // Comparing whole maps also catches extra entries, such as a file of the old tree that survived.
  EXPECT_EQ(snapshot(fixture.root), expected);
  EXPECT_EQ(fs::status(fixture.root).permissions(), fs::perms(0750));
  EXPECT_EQ(fixture.beside(), std::vector<std::string>{"Quorvalent Desktop"});
}

TEST(Install, RefusedPackagesLeaveTheTreeAsItWas) {
  // Bytes 0 to 11 stay intact so that the gzip magic passes unpack's own check and the failure
  // comes from libarchive; the last eight bytes, gzip's checksum and length, are kept too.
  std::string corrupt = install_tree_package("1.7.0");
  for (std::size_t i = 12; i < corrupt.size() - 8; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  // Each case pairs a fragment of the expected error with a package. For "app/bin/out" pointing at
  // "../..", the walk starts in bin, the first ".." reaches the top and the second leaves it. The
  // "lib" link is harmless alone; writing a file through it is what the disk writer refuses.
  // Version 1.6.5 is newer than the installed 1.6.0 and still refused, because the marker must
  // equal the offer.
  const std::pair<const char*, std::string> cases[] = {
      {"not a gzip-compressed archive", "plain text, not an archive"},
      {"the package is damaged", corrupt},
      {"a path that leaves its folder", install_tree_package("1.7.0", {{"app/../../escaped", Entry::File, "x"}})},
      {"a path that leaves its folder", install_tree_package("1.7.0", {{"app/bin/../../../escaped", Entry::File, "x"}})},
      {"an absolute path", install_tree_package("1.7.0", {{"/tmp/qv-update-escaped", Entry::File, "x"}})},
      {"a link that points out", install_tree_package("1.7.0", {{"app/out", Entry::Symlink, "../../escaped"}})},
      {"a link that points out", install_tree_package("1.7.0", {{"app/bin/out", Entry::Symlink, "../.."}})},
      {"a link that points out", install_tree_package("1.7.0", {{"app/etc", Entry::Symlink, "/etc"}})},
      // Each link alone stays inside as text; through the link before it, the second leaves.
      {"a link that points out", install_tree_package("1.7.0", {{"app/a/s", Entry::Symlink, ".."},
                                                                {"app/a/t", Entry::Symlink, "s/../.."}})},
      // The same with the links in the other order, and a target that does not exist yet.
      {"a link that points out", install_tree_package("1.7.0", {{"app/a/t", Entry::Symlink, "s/../../escaped"},
                                                                {"app/a/s", Entry::Symlink, ".."}})},
      {"could not be unpacked", install_tree_package("1.7.0", {{"app/lib", Entry::Symlink, "bin"},
                                                               {"app/lib/through", Entry::File, "x"}})},
      {"a hard link", install_tree_package("1.7.0", {{"app/h", Entry::Hardlink, "app/install-tree.json"}})},
      {"a device, pipe or socket", install_tree_package("1.7.0", {{"app/fifo", Entry::Fifo, ""}})},
      {"a device, pipe or socket", install_tree_package("1.7.0", {{"app/null", Entry::CharDevice, ""}})},
      {"not an install tree", make_package({{"app/bin/quorvalent-desktop", Entry::File, "x"}})},
      {"holds version 1.6.5, not 1.7.0", install_tree_package("1.6.5")},
  };
  for (const auto& [failure, package] : cases) {
    // A fresh tree for each case, so one package cannot affect the result of the next.
    InstallFixture fixture;
    const auto before = snapshot(fixture.root);
    auto installed = install_package(package, fixture.root, kOffered);
    // Ends the whole test at the first accepted package, since the next line needs an error to
    // read.
    ASSERT_FALSE(installed.ok()) << failure;
    EXPECT_NE(installed.error().find(failure), std::string::npos) << installed.error();
    EXPECT_EQ(snapshot(fixture.root), before) << failure;
    EXPECT_EQ(fixture.beside(), std::vector<std::string>{"Quorvalent Desktop"}) << failure;
    EXPECT_FALSE(fs::exists("/tmp/qv-update-escaped"));
  }
}

TEST(Install, AFailedFinalMoveRestoresTheOldTree) {
  InstallFixture fixture;
  const auto before = snapshot(fixture.root);
  int calls = 0;
  auto second_fails = [&](const fs::path& from, const fs::path& to) {
    // Call 1 moves the old tree aside, call 2 moves the new one in and fails, call 3 moves the old
    // one back; hence the count of 3 below.
    return ++calls == 2 ? std::make_error_code(std::errc::io_error) : rename_path(from, to);
  };
  auto installed = install_package(install_tree_package("1.7.0"), fixture.root, kOffered, second_fails);
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("the old tree was put back"), std::string::npos) << installed.error();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(snapshot(fixture.root), before);
  EXPECT_EQ(fixture.beside(), std::vector<std::string>{"Quorvalent Desktop"});
}

TEST(Install, TheOldTreeIsKeptWhenItCannotBeMovedBack) {
  InstallFixture fixture;
  const auto before = snapshot(fixture.root);
  int calls = 0;
  auto only_first_works = [&](const fs::path& from, const fs::path& to) {
    // Both the move into place and the move back fail, the one path on which the folder with the
    // old tree must not be deleted.
    return ++calls == 1 ? rename_path(from, to) : std::make_error_code(std::errc::io_error);
  };
  auto installed = install_package(install_tree_package("1.7.0"), fixture.root, kOffered, only_first_works);
  ASSERT_FALSE(installed.ok());
  // 14 is the length of "it is kept at "; the path is the rest of the message.
  const auto kept_at = installed.error().substr(installed.error().rfind("it is kept at ") + 14);
  ASSERT_TRUE(fs::is_directory(kept_at)) << installed.error();
  // The kept tree lies two levels down, as current_app inside the ".old-" folder beside root.
  EXPECT_EQ(fs::path(kept_at).parent_path().parent_path(), fixture.dir.path());
  EXPECT_EQ(snapshot(kept_at), before);
}

TEST(Install, AFailedMoveAsideChangesNothing) {
  InstallFixture fixture;
  const auto before = snapshot(fixture.root);
  // Fails the very first move, when both temporary folders already exist and the install tree has
  // not been touched.
  auto refuse = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::permission_denied); };
  auto installed = install_package(install_tree_package("1.7.0"), fixture.root, kOffered, refuse);
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("could not be moved aside"), std::string::npos) << installed.error();
  EXPECT_EQ(snapshot(fixture.root), before);
  EXPECT_EQ(fixture.beside(), std::vector<std::string>{"Quorvalent Desktop"});
}

// Without write permission on the folder that holds the tree: a plain failure, no prompt.
// As root every folder is writable, so the installation then runs as "nobody".
TEST(Install, AReadOnlyFolderFailsWithoutChange) {
  InstallFixture fixture;
  const auto before = snapshot(fixture.root);
  // Comes after the fixture has built its tree. 0555 blocks new entries, so making the first
  // temporary folder fails, but other users can still enter the folder.
  fs::permissions(fixture.dir.path(), fs::perms(0555));
  const std::string package = install_tree_package("1.7.0");
  std::string failure;
  if (::geteuid() != 0) {
    auto installed = install_package(package, fixture.root, kOffered);
    failure = installed.ok() ? "" : installed.error();
  } else {
    // The child has its own copy of memory, so its error text has to come back through a pipe.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      // The group goes first: once the user is changed, the process no longer has the right to
      // change its group. Leaving by _exit skips destructors and exit handlers, so the child
      // neither cleans up the parent's fixture nor goes on with other tests.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      auto installed = install_package(package, fixture.root, kOffered);
      // An unexpected success sends nothing, and the empty text then fails the "Permission denied"
      // check in the parent.
      const std::string text = installed.ok() ? "" : installed.error();
      if (::write(pipe_fds[1], text.data(), text.size()) < 0) ::_exit(3);
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    char buffer[1024];
    // read returns 0 only when no write end is open, which is why the parent closes its own first.
    // Reading before waitpid also keeps a child with a full pipe from blocking forever.
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, got);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 2 means the user could not be changed, 3 that the text could not be sent; neither
    // says anything about the installation.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Without write permission here, a normal user could not delete the tree afterwards.
  fs::permissions(fixture.dir.path(), fs::perms(0755));
  EXPECT_NE(failure.find("Permission denied"), std::string::npos) << failure;
  EXPECT_EQ(snapshot(fixture.root), before);
  EXPECT_EQ(fixture.beside(), std::vector<std::string>{"Quorvalent Desktop"});
}

TEST(Install, OnlyATreeWithTheMarkerIsAnInstallTree) {
  InstallFixture fixture;
  auto found = find_install_tree(fixture.root / "bin");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, fixture.root);
  // resources has the same marked parent as bin; it is refused for its name alone.
  EXPECT_FALSE(find_install_tree(fixture.root / "resources").ok());
  EXPECT_FALSE(find_install_tree({}).ok());
  // With the marker gone, a folder named bin is no longer enough, as in a build tree.
  fs::remove(fixture.root / "install-tree.json");
  auto build_tree = find_install_tree(fixture.root / "bin");
  ASSERT_FALSE(build_tree.ok());
  EXPECT_EQ(build_tree.error(), "the program is not running from an install tree: no install-tree.json in " +
                                    fixture.root.string());
}

}  // namespace
}  // namespace app::update
