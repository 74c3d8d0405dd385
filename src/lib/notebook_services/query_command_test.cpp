/*
 * Runs the query command end to end and compares the JSON outcome text it returns. The
 * QueryCommand tests put a shell script in the companion's place, and the script records its
 * arguments, input and working folder for the checks to read back. The QueryCompanion tests run
 * the built companion against a temporary database and read the result file it leaves under the
 * notebook's cache folder. Both fixtures register a label for a notebook file before the first
 * query, because the command finds its folder through that label, and remove it when they are
 * destroyed.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/notebook_services/services.h"
#include "lib/notebook_services/testing/services.h"
#include "lib/source_file_map.h"

namespace notebook_services {
namespace {

using namespace notebook_services::testing;
namespace fs = std::filesystem;

// A saved notebook in a folder whose name holds spaces, and a folder for a stub
// companion that records what it was given.
struct Fixture {
  TempDir base;
  // The spaces and the apostrophe would split or break the path if it ever passed through a shell
  // unquoted.
  fs::path folder = base / "my notebooks" / "it's here";
  TempDir companion;
  std::string label = fresh_label();

  Fixture() {
    write_file(folder / "notebook.html", "<html>");
    app::set_source_file(label, folder / "notebook.html");
  }
  ~Fixture() { app::unset_source_file(label); }

  // The stub writes its arguments, NUL-separated, to <root>/argv.bin, its standard
  // input to <root>/stdin.txt and its working folder to <root>/cwd.txt, then runs `then`.
  void stub(std::string_view then = "exit 0") const {
    // "$2" is the folder because the command passes "--root" and then the path. The ": >" empties
    // argv.bin first, so a second run within one test does not add to the arguments of the first.
    write_script(companion / "query",
                 "root=\"$2\"; : > \"$root/argv.bin\"\n"
                 "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$root/argv.bin\"; done\n"
                 "cat > \"$root/stdin.txt\"\n"
                 "pwd -P > \"$root/cwd.txt\"\n" +
                     std::string(then));
  }
  nlohmann::json input() const { return nlohmann::json::parse(read_file(folder / "stdin.txt")); }
  std::string run(std::string_view body) const { return query(label, body, companion.path()); }
  // The stub creates argv.bin before anything else, so a missing file shows that the companion was
  // never started.
  bool ran() const { return fs::exists(folder / "argv.bin"); }
  // Each NUL closes one argument, so the bytes "--root\0/x\0" give {"--root", "/x"}. Arguments
  // that hold spaces or line breaks stay whole, and an empty one is kept.
  std::vector<std::string> argv() const {
    std::vector<std::string> args;
    std::string bytes = read_file(folder / "argv.bin"), current;
    for (char c : bytes) {
      if (c == '\0') args.push_back(std::exchange(current, {}));
      else current.push_back(c);
    }
    return args;
  }
};

TEST(QueryCommand, PassesTheQueryOnStandardInputOnly) {
  Fixture f;
  f.stub();
  EXPECT_EQ(f.run("[]"), R"({"success":true})");
  EXPECT_EQ(f.argv(), (std::vector<std::string>{"--root", f.folder.string()}));
  EXPECT_EQ(f.input(), nlohmann::json::array());
  // The companion inherits the caller's working folder and learns the notebook's folder from
  // "--root" alone. The added line break is the one that pwd prints.
  EXPECT_EQ(read_file(f.folder / "cwd.txt"), fs::current_path().string() + "\n");

  // Nothing of the query is on the command line, where `ps` shows it to every user.
  std::vector<std::string> pieces{"--database", "duckdb", "--", "SELECT 'a b'; \"quoted\"\nFROM t WHERE x = ", "42",
                                  " -- $(rm -rf ~)\t\u00e9"};
  // The pieces hold quotes, a line break, a tab, "$(...)" and a non-ASCII letter, which a shell or
  // a faulty escape would alter. Comparing parsed JSON checks the text itself, however it was
  // escaped on the way.
  EXPECT_EQ(f.run(nlohmann::json(pieces).dump()), R"({"success":true})");
  EXPECT_EQ(f.argv(), (std::vector<std::string>{"--root", f.folder.string()}));
  EXPECT_EQ(f.input(), nlohmann::json(pieces));
}

TEST(QueryCommand, BodyMustBeOneArrayOfStrings) {
  Fixture f;
  f.stub();
  struct Case {
    std::string body, message;
  };
  // The index in the message is that of the first element that does not fit: ["a", 2.5] passes
  // index 0 and stops at 1. The NUL case is valid JSON and is refused only after parsing, once the
  // escape has become a real NUL.
  for (const auto& [body, message] : std::vector<Case>{
           {"[1]", "expected a string at index 0, found number"},
           {"[null]", "expected a string at index 0, found null"},
           {"[\"a\", 2.5]", "expected a string at index 1, found number"},
           {"{}", "expected an array of strings, found object"},
           {"\"x\"", "expected an array of strings, found string"},
           {"[\"a\\u0000b\"]", "the string at index 0 holds a NUL character"},
       }) {
    EXPECT_EQ(f.run(body), nlohmann::json({{"error", "Invalid JSON format for arguments: " + message}}).dump()) << body;
  }
  // These fail in the JSON parser, whose wording differs by input, so only the start is compared.
  // That start also shows that the parser's bracketed exception tag was cut off.
  for (std::string body : {"[\"a\"] x", "", "[\"a\",]", "[", "['a']"}) {
    auto outcome = f.run(body);
    EXPECT_EQ(outcome.rfind(R"({"error":"Invalid JSON format for arguments: parse error at line )", 0), 0u)
        << body << " -> " << outcome;
  }
  // This must come before the accepted bodies below, since their runs create the file whose
  // absence is checked here.
  EXPECT_FALSE(f.ran());
  EXPECT_EQ(f.run("[\"a\"]  \n"), R"({"success":true})");
  EXPECT_EQ(f.run(" \t\r\n[\"a\"]"), R"({"success":true})");

  std::string unsaved = fresh_label();
  // The body is not JSON either, yet the unsaved notebook is reported: the folder is looked up
  // before the body is read.
  EXPECT_EQ(query(unsaved, "not json at all", f.companion.path()), R"({"error":"Notebook has not yet been saved"})");
  std::string relative = fresh_label();
  // A bare file name has an empty parent path, so it leads to no folder.
  app::set_source_file(relative, "notebook.html");
  EXPECT_EQ(query(relative, "[]", f.companion.path()), R"({"error":"Failed to get source dir"})");
  app::unset_source_file(relative);
}

TEST(QueryCommand, Outcomes) {
  Fixture f;
  // With exit status 0 the outcome is success, and text on either output stream is left out of it.
  f.stub("printf 'rows'; printf 'note' >&2; exit 0");
  EXPECT_EQ(f.run("[]"), R"({"success":true})");
  // The error is whatever the companion wrote on standard error, so a silent failure gives an
  // empty message.
  f.stub("exit 2");
  EXPECT_EQ(f.run("[]"), R"({"error":""})");
  f.stub("printf 'no such table: t\\n' >&2; exit 1");
  EXPECT_EQ(f.run("[]"), R"({"error":"no such table: t\n"})");
  // Death by a signal counts as a failure too, and the text written before it is kept.
  f.stub("printf 'bye' >&2; kill -9 $$");
  EXPECT_EQ(f.run("[]"), R"({"error":"bye"})");

  // Standard input holds the query and then ends.
  write_script(f.companion / "query",
      "exec /usr/bin/python3 -c 'import select, sys\n"
      "ready = select.select([sys.stdin], [], [], 5)[0]\n"
      "sys.stderr.write(sys.stdin.read() if ready else \"timeout\")\n"
      "sys.exit(1)'");
  // The script sends its input back as the error. Its read() returns only at end of input, so the
  // command has to close the pipe after writing, or this call would not finish.
  EXPECT_EQ(f.run("[\"a\"]"), R"({"error":"[\"a\"]"})");

  fs::remove(f.companion / "query");
  EXPECT_EQ(f.run("[]"), R"({"error":"Failed to spawn query sidecar: No such file or directory"})");
  write_file(f.companion / "query", "#!/bin/sh\n");
  // The file exists but has no execute permission, so the spawn fails with another system error
  // than for the missing file above.
  fs::permissions(f.companion / "query", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(f.run("[]"), R"({"error":"Failed to spawn query sidecar: Permission denied"})");
}

// The real companion, through the command, as an SQL cell runs it.
struct RealCompanion {
  TempDir folder;
  std::string label = fresh_label();
  RealCompanion() {
    write_file(folder / "notebook.html", "<html>");
    write_file(folder / "data.db", "");  // an empty file is an empty SQLite database
    app::set_source_file(label, folder / "notebook.html");
  }
  ~RealCompanion() { app::unset_source_file(label); }

  // Runs the cell's pieces with the parameters between them, as the editor builds the body.
  std::string sql(const std::vector<std::string>& pieces, const std::vector<nlohmann::json>& params = {},
                  const std::string& database = "data") const {
    return query(label, body(pieces, params, database).dump(), fs::path(QV_BUILD_DIR) / "bin");
  }
  // Builds the flat argument list: the options, "--", then pieces and parameters in turn. Pieces
  // {"SELECT ", ""} with the parameter "x" end in "SELECT ", "\"x\"", "". Parameters travel as
  // JSON text, which keeps the number 3 apart from the string "3". There must be one piece more
  // than there are parameters, since params[i - 1] is read without a check.
  static nlohmann::json body(const std::vector<std::string>& pieces, const std::vector<nlohmann::json>& params,
                             const std::string& database) {
    nlohmann::json args = {"--database", database, "--", pieces[0]};
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      args.push_back(params[i - 1].dump());
      args.push_back(pieces[i]);
    }
    return args;
  }
  // The result of a cell whose arguments are one of the shared vectors, read
  // from the file that the vector names.
  nlohmann::json fixture_result(const std::vector<std::string>& pieces, const std::vector<nlohmann::json>& params,
                                const std::string& database = "data") const {
    // Only looks the file up by its arguments; the query must already have run and written it.
    auto args = body(pieces, params, database);
    for (const auto& entry : vectors())
      if (entry["args"] == args) return nlohmann::json::parse(read_file(folder / entry["path"].get<std::string>()));
    ADD_FAILURE() << "not a shared vector: " << args.dump();
    return nullptr;
  }
  // Parsed on the first call and kept for the later ones.
  static const nlohmann::json& vectors() {
    static const nlohmann::json loaded =
        nlohmann::json::parse(read_file(fs::path(QV_SOURCE_DIR) / "tests/fixtures/cache-paths.json"))["sqlResultPath"];
    return loaded;
  }
  // Gives null unless the cache folder holds exactly one file, so a leftover result fails the
  // comparison instead of being read by mistake. The file is removed after reading, which readies
  // the folder for the next query.
  nlohmann::json only_result() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder / ".quorvalent/cache")) files.push_back(entry.path());
    if (files.size() != 1) return nullptr;
    auto parsed = nlohmann::json::parse(read_file(files[0]));
    fs::remove(files[0]);
    return parsed;
  }
};

TEST(QueryCompanion, ParametersAreDataNeverSql) {
  RealCompanion db;
  ASSERT_EQ(db.sql({"CREATE TABLE t (name TEXT, n INTEGER)"}), R"({"success":true})");
  ASSERT_EQ(db.sql({"INSERT INTO t VALUES (", ", ", ")"}, {"O'Brien", 3}), R"({"success":true})");
  // The two statements above left result files of their own, and only_result accepts just one.
  fs::remove_all(db.folder / ".quorvalent");

  std::string attack = "'; DROP TABLE t; --";
  EXPECT_EQ(db.sql({"SELECT ", ""}, {attack}), R"({"success":true})");
  auto rows = db.only_result();
  EXPECT_EQ(rows["rows"], nlohmann::json::array({nlohmann::json::array({attack})}));
  // The table and its row are still there, so the SQL text given as a parameter above was returned
  // as a value and not run.
  EXPECT_EQ(db.sql({"SELECT name, n FROM t"}), R"({"success":true})");
  EXPECT_EQ(db.only_result(), nlohmann::json::parse(R"({"columns":[{"name":"name","type":"TEXT"},
      {"name":"n","type":"INTEGER"}],"rows":[["O'Brien",3]],"changes":0})"));
}

TEST(QueryCompanion, ResultFileNamesMatchTheSharedVectors) {
  RealCompanion db;
  ASSERT_EQ(db.sql({"CREATE TABLE t (name TEXT, n REAL)"}), R"({"success":true})");
  ASSERT_EQ(db.sql({"INSERT INTO t VALUES ('O''Brien', 1.5)"}), R"({"success":true})");
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(RealCompanion::vectors().empty());
  for (const auto& vector : RealCompanion::vectors()) {
    std::vector<std::string> args = vector["args"];
    // Sends the vector's arguments as they stand, not through sql(), so the file name is tested
    // for exactly the listed input.
    EXPECT_EQ(query(db.label, nlohmann::json(args).dump(), fs::path(QV_BUILD_DIR) / "bin"), R"({"success":true})")
        << vector.dump();
    EXPECT_TRUE(fs::exists(db.folder / vector["path"].get<std::string>())) << vector.dump();
  }
  // The row holds 1.5, which is below 3.5, so both conditions match it.
  auto name = db.fixture_result({"SELECT * FROM t WHERE name = ", " AND n < ", ""}, {"O'Brien", 3.5});
  EXPECT_EQ(name["rows"], nlohmann::json::parse(R"([["O'Brien",1.5]])"));
}

TEST(QueryCompanion, MapsValuesToExactJson) {
  RealCompanion db;
  struct Case {
    std::string sql;
    nlohmann::json value;
  };
  // 9007199254740991 is 2^53 - 1; the next integer already comes back as a string, because a
  // reader that keeps numbers as doubles could not tell it from its neighbour. 1e999 overflows to
  // infinity, which JSON cannot write, hence null. The bytes c0 af are not valid UTF-8, and each
  // becomes one replacement character.
  for (const auto& [sql, value] : std::vector<Case>{
           {"SELECT 9007199254740991", 9007199254740991LL},
           {"SELECT 9007199254740992", "9007199254740992"},
           {"SELECT -9223372036854775808", "-9223372036854775808"},
           {"SELECT 0.1", 0.1},
           {"SELECT 1e999", nullptr},
           {"SELECT -1e999", nullptr},
           {"SELECT x'00ff10'", {{"base64", "AP8Q"}}},
           {"SELECT x''", {{"base64", ""}}},
           {"SELECT CAST(x'61c0af62' AS TEXT)", "a\xef\xbf\xbd\xef\xbf\xbd" "b"},
           {"SELECT 'caf\xc3\xa9 \xf0\x9f\x98\x80'", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
           {"SELECT NULL", nullptr},
       }) {
    ASSERT_EQ(db.sql({sql}, {}, "memory"), R"({"success":true})") << sql;
    EXPECT_EQ(db.only_result()["rows"][0][0], value) << sql;
  }

  struct Bound {
    nlohmann::json param;
    std::string type;
    nlohmann::json value;
  };
  for (const auto& [param, type, value] : std::vector<Bound>{
           {42, "integer", 42},
           {-9007199254740993LL, "integer", "-9007199254740993"},
           {4.5, "real", 4.5},
           {1e300, "real", 1e300},
           {"2024-05-01T00:00:00.000Z", "text", "2024-05-01T00:00:00.000Z"},
           {true, "integer", 1},
           {false, "integer", 0},
           {nullptr, "null", nullptr},
           {nlohmann::json::array({1, "a"}), "text", "[1,\"a\"]"},
           {{{"k", 1}}, "text", "{\"k\":1}"},
       }) {
    // The same value is bound twice: once inside typeof() to see the type SQLite stored, once
    // alone to see how it is written back. Booleans arrive as 1 and 0, arrays and objects as their
    // JSON text.
    ASSERT_EQ(db.sql({"SELECT typeof(", "), ", ""}, {param, param}, "memory"), R"({"success":true})") << param;
    auto row = db.only_result()["rows"][0];
    EXPECT_EQ(row[0], type) << param;
    EXPECT_EQ(row[1], value) << param;
  }

  ASSERT_EQ(db.sql({"CREATE TABLE e (x)"}), R"({"success":true})");
  EXPECT_EQ(db.only_result(), nlohmann::json::parse(R"({"columns":[],"rows":[],"changes":0})"));
  // "changes" counts the inserted rows, while columns and rows stay empty for a statement that
  // returns none.
  ASSERT_EQ(db.sql({"INSERT INTO e VALUES (1), (2)"}), R"({"success":true})");
  EXPECT_EQ(db.only_result(), nlohmann::json::parse(R"({"columns":[],"rows":[],"changes":2})"));
  ASSERT_EQ(db.sql({"SELECT x FROM e WHERE x > 5"}), R"({"success":true})");
  EXPECT_EQ(db.only_result(), nlohmann::json::parse(R"({"columns":[{"name":"x","type":""}],"rows":[],"changes":0})"));
  // "?1" followed by a digit of the next piece stays parameter 1, not "?15".
  EXPECT_EQ(db.sql({"SELECT ", "5"}, {1}, "memory"), R"({"error":"near \"5\": syntax error\n"})");
}

TEST(QueryCompanion, SqlErrorsComeBackAsTheCellsMessage) {
  RealCompanion db;
  EXPECT_EQ(db.sql({"SELECT * FROM missing"}), R"({"error":"no such table: missing\n"})");
  EXPECT_EQ(db.sql({"SELECT 1; SELECT 2"}), R"({"error":"only one statement per cell\n"})");
  EXPECT_EQ(db.sql({"SELECT ?"}), R"({"error":"unexpected parameter\n"})");
  EXPECT_EQ(db.sql({"SELECT 1"}, {}, "nope"), R"({"error":"database not found: nope\n"})");
  // Checked after the four failures: none of them left a result folder, and the unknown database
  // name did not create a file.
  EXPECT_FALSE(fs::exists(db.folder / ".quorvalent"));
  EXPECT_FALSE(fs::exists(db.folder / "nope.db"));
}

}  // namespace
}  // namespace notebook_services
