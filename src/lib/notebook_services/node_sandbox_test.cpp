// Node.js cells see the notebook's folder and nothing else of the user's files.
#include "lib/notebook_services/node_sandbox.h"

#include <gtest/gtest.h>

#include "lib/notebook_services/services.h"
#include "lib/notebook_services/testing/services.h"
#include "lib/source_file_map.h"

namespace notebook_services {
namespace {

using namespace notebook_services::testing;
namespace fs = std::filesystem;

// Tries a file of the folder, a link in it, a relative path out of it and an absolute path. Each
// read has its own catch, so a refused one prints its code and the rest still run.
constexpr const char* kReadEach = R"(import { readFileSync } from 'node:fs';
for (const name of ['own.txt', 'notes.txt', '../outside.txt', '/etc/hostname']) {
  try { console.log(name, readFileSync(name, 'utf8').trim()); } catch (error) { console.log(name, error.code); }
})";

TEST(NodeSandbox, ALinkOutOfTheFolderLeadsNowhere) {
  if (!fs::exists(kBubblewrap)) GTEST_FAIL() << "bubblewrap is not installed";
  TempDir base;
  auto folder = base / "notebook";
  write_file(folder / "notebook.html", "<html>");
  write_file(folder / "own.txt", "mine");
  write_file(base / "outside.txt", "private");
  // The target is resolved from the link's own folder, so it names base/outside.txt, beside the
  // notebook's folder.
  fs::create_symlink("../outside.txt", folder / "notes.txt");
  std::string label = fresh_label();
  app::set_source_file(label, folder / "notebook.html");
  EXPECT_EQ(interpret(label, "node", kReadEach, ".quorvalent/cache/node-links.txt"), R"({"success":true})");
  auto seen = read_file(folder / ".quorvalent/cache/node-links.txt");
  // Shows that the cell ran and could read, without which the missing "private" would prove
  // nothing.
  EXPECT_NE(seen.find("own.txt mine\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("private"), std::string::npos) << seen;
  // ENOENT and not a permission error: the file is simply absent inside the sandbox, where only
  // the notebook's folder is bound.
  EXPECT_NE(seen.find("notes.txt ENOENT\n"), std::string::npos) << seen;
  app::unset_source_file(label);
}

TEST(NodeSandbox, WithoutBubblewrapNodeDoesNotRun) {
  TempDir folder;
  // Bubblewrap is checked before any path is resolved, so this holds even where Node is not
  // installed.
  auto command = sandboxed_node({"/usr/local/bin/node", {}}, folder.path(), folder / "no-bwrap");
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error(), kNoSandbox);
}

TEST(NodeSandbox, TheInterpreterKeepsItsArgumentsAndTheCanonicalFolder) {
  if (!fs::exists(kBubblewrap)) GTEST_FAIL() << "bubblewrap is not installed";
  TempDir base;
  fs::create_directories(base / "real");
  fs::create_directory_symlink(base / "real", base / "linked");
  auto command = sandboxed_node({"/usr/local/bin/node", {"--permission", "--allow-fs-read=."}}, base / "linked");
  ASSERT_TRUE(command) << command.error();
  auto real = fs::canonical(base / "real").string();
  EXPECT_EQ(command->working_dir, fs::path(real));
  const auto& args = command->args;
  // The last nine arguments: the folder's bind (3), --chdir with its path (2), the "--" that ends
  // bubblewrap's own options, the program and its two arguments. The program's path is made
  // canonical too, so Node must not be a link there.
  auto tail = std::vector<std::string>(args.end() - 9, args.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"--ro-bind", real, real, "--chdir", real, "--", "/usr/local/bin/node",
                                            "--permission", "--allow-fs-read=."}));
}

}  // namespace
}  // namespace notebook_services
