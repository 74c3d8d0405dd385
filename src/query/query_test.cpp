// The companion program on its own: its command line, its databases and what it refuses.
#include <gtest/gtest.h>

#include "query/testing/companion.h"

namespace {

using namespace notebook_services::testing;
using query::testing::Folder;
using query::testing::kQuery;
namespace fs = std::filesystem;

// Every bad argument list must end in status 2 with the usage line as the whole of standard error,
// before a folder or database is looked at.
TEST(Companion, ReadsItsArgumentsStrictlyByPosition) {
  Folder f;
  // Standard error is compared whole, so this has to match kUsage in main.cpp character for
  // character, plus the newline that fail appends.
  std::string usage =
      "usage: query --root <folder>, with [\"--database\", <name>, \"--\", <sql>, [<param json>, <sql>]...] on "
      "standard input\n";
  std::string root = f.root.string();
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  // The program joins the array to its two command-line texts and then checks by index. With
  // "SELECT " and "1" there are seven texts, and (7 - 5) % 2 is 0: a parameter without the SQL
  // piece that must follow it. With a second "--root" first in the array, index 2 is not
  // "--database".
  for (const auto& [args, input] : std::vector<Case>{
           {{}, R"(["--database", "memory", "--", "SELECT 1"])"},
           {{"--root", root}, ""},
           {{"--root", root}, "[]"},
           {{"--root", root}, R"(["--database", "memory", "--"])"},
           {{"--root", root}, R"(["--database", "memory", "--", "SELECT ", "1"])"},
           {{"--root", root}, R"(["--root", "/etc", "--database", "memory", "--", "SELECT 1"])"},
           {{"--root", root}, R"(["--database", "memory", "SELECT 1"])"},
           {{"--root", root}, R"(["--database", "memory", "-", "SELECT 1"])"},
           {{"--root", root}, R"(["--database", "memory", "--", 1])"},
           {{"--root", root}, R"({"database": "memory"})"},
           // The query on the command line, as before, is refused: it belongs on standard input.
           {{"--root", root, "--database", "memory", "--", "SELECT 1"}, ""},
       }) {
    auto finished = run_program(kQuery, args, input);
    EXPECT_EQ(finished.code, 2) << input;
    EXPECT_EQ(finished.err, usage) << input;
  }
  // The shape is right here, so the usage check passes and the missing leading slash is what stops
  // it. The folder is never looked up and need not exist.
  auto relative = run_program(kQuery, {"--root", "notebooks"}, R"(["--database", "memory", "--", "SELECT 1"])");
  EXPECT_EQ(relative.code, 2);
  EXPECT_EQ(relative.err, "the notebook folder must be an absolute path\n");
  // A later "--root" is only SQL text (here an SQL comment).
  auto later = f.run("memory", {"--root"});
  // The text lands at index 5, the first SQL piece. SQLite finds a comment and no statement, so
  // the status is 1, for SQL, and not 2, for usage.
  EXPECT_EQ(later.code, 1);
  EXPECT_EQ(later.err, "no statement to run\n");
  // For SQLite the statement is prepared before the result file is opened, so a refused text does
  // not even create the cache folder.
  EXPECT_EQ(f.results(), 0u);
}

TEST(Companion, DatabaseNamesStayInsideTheFolder) {
  Folder f;
  TempDir outside;
  write_file(outside / "x.db", "");
  write_file(f.root / "real.sqlite", "");
  write_file(f.root / "both", "");
  fs::create_directories(f.root / "folder.db");
  // Both links have acceptable names and existing targets; they differ only in where they lead.
  // The one that leaves the folder must be refused and the one that stays inside must open.
  fs::create_symlink(outside / "x.db", f.root / "escape.db");
  fs::create_symlink(f.root / "real.sqlite", f.root / "inside.db");
  struct Case {
    std::string name;
    int code;
    std::string err;
  };
  for (const auto& [name, code, err] : std::vector<Case>{
           {"../x", 2, "invalid database name: ../x\n"},
           {"/etc/passwd", 2, "invalid database name: /etc/passwd\n"},
           {"a/b", 2, "invalid database name: a/b\n"},
           {".hidden", 2, "invalid database name: .hidden\n"},
           {"", 2, "invalid database name: \n"},
           {"a..b", 2, "invalid database name: a..b\n"},
           {std::string(65, 'a'), 2, "invalid database name: " + std::string(65, 'a') + "\n"},
           {"escape", 2, "database outside the notebook folder: escape\n"},
           {"typo", 2, "database not found: typo\n"},
           {"folder", 2, "database not found: folder\n"},
           {"both", 2, "database not found: both\n"},
           {"real", 0, ""},
           {"real.sqlite", 0, ""},
           {"inside", 0, ""},
           {"duckdb", 0, ""},
           {"memory", 0, ""},
       }) {
    auto finished = f.run(name, {"SELECT 1"});
    EXPECT_EQ(finished.code, code) << name;
    EXPECT_EQ(finished.err, err) << name;
  }
  // A mistyped name must not leave an empty database behind, with or without the extension.
  EXPECT_FALSE(fs::exists(f.root / "typo.db"));
  EXPECT_FALSE(fs::exists(f.root / "typo"));
}

TEST(Companion, RefusesToReachOtherFiles) {
  Folder f;
  TempDir outside;
  write_file(f.root / "data.db", "");
  struct Case {
    std::string sql;
    std::string err;
  };
  // ATTACH is refused while it is compiled. VACUUM INTO compiles and is refused when it attaches
  // its target during the run, hence the other wording.
  for (const auto& [sql, err] : std::vector<Case>{
           {"ATTACH '" + (outside / "a.db").string() + "' AS other", "not authorized\n"},
           {"ATTACH ':memory:' AS other", "not authorized\n"},
           {"VACUUM INTO '" + (outside / "copy.db").string() + "'", "authorization denied\n"},
           {"SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')", "not authorized\n"},
           {"SELECT 1; SELECT 2", "only one statement per cell\n"},
           {"SELECT 1; ATTACH 'x' AS y", "only one statement per cell\n"},
           {"", "no statement to run\n"},
       }) {
    auto finished = f.run("data", {sql});
    EXPECT_EQ(finished.code, 1) << sql;
    EXPECT_EQ(finished.err, err) << sql;
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // Only a comment follows the semicolon. It compiles to no statement, so it does not count as a
  // second one.
  EXPECT_EQ(f.run("data", {"SELECT 1; -- a comment\n"}).code, 0);
}

TEST(Companion, WritesResultsAtomicallyAndOnlyInsideTheFolder) {
  Folder f;
  write_file(f.root / "data.db", "");
  ASSERT_EQ(f.run("data", {"CREATE TABLE t (x)"}).code, 0);
  ASSERT_EQ(f.run("data", {"INSERT INTO t VALUES (1)"}).code, 0);
  // CREATE and INSERT left result files of their own. Clearing them makes the SELECT's file the
  // single entry, which the directory iterator below relies on.
  fs::remove_all(f.root / ".quorvalent");
  ASSERT_EQ(f.run("data", {"SELECT x FROM t"}).code, 0);
  ASSERT_EQ(f.results(), 1u);
  auto result = fs::directory_iterator(f.root / ".quorvalent/cache")->path();
  std::string earlier = read_file(result);
  // Column x has no declared type, so "INTEGER" comes from the value in the first row.
  EXPECT_EQ(earlier, R"({"columns":[{"name":"x","type":"INTEGER"}],"rows":[[1]],"changes":0})");

  // A failure later leaves the earlier result whole, and no temporary file.
  ASSERT_EQ(f.run("data", {"DROP TABLE t"}).code, 0);
  // The same name and SQL give the same hash, so this run aims at the earlier file. It fails in
  // prepare, before a ResultFile exists.
  auto failed = f.run("data", {"SELECT x FROM t"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.err, "no such table: t\n");
  EXPECT_EQ(read_file(result), earlier);
  EXPECT_EQ(f.results(), 2u);  // the earlier one and the DROP's

  Folder linked;
  TempDir outside;
  fs::create_directory_symlink(outside.path(), linked.root / ".quorvalent");
  auto refused = linked.run("memory", {"SELECT 1"});
  EXPECT_EQ(refused.code, 1);
  // Creating the folder reports that the name exists, which is accepted; opening it without
  // following links then fails.
  EXPECT_EQ(refused.err, "unable to open the cache folder: Not a directory\n");
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
