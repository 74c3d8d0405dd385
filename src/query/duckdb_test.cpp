// The companion's "duckdb" database: the notebook folder's files through DuckDB, the
// result file's values, and the folder as the only place a query can read.
#include <duckdb.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "query/testing/companion.h"

namespace {

using namespace notebook_services::testing;
using nlohmann::json;
using query::testing::Folder;
namespace fs = std::filesystem;

// Runs statements on DuckDB itself with nothing confined: how the tests make files
// that only DuckDB writes.
void duckdb_exec(const std::string& file, const std::vector<std::string>& statements) {
  // An empty `file` means an in-memory database, enough for COPY statements that only leave files
  // behind. A failed ASSERT leaves just this helper, and the calling test goes on.
  duckdb_database db;
  duckdb_connection connection;
  ASSERT_EQ(duckdb_open(file.empty() ? nullptr : file.c_str(), &db), DuckDBSuccess);
  ASSERT_EQ(duckdb_connect(db, &connection), DuckDBSuccess);
  for (const auto& sql : statements) {
    duckdb_result result;
    bool ok = duckdb_query(connection, sql.c_str(), &result) == DuckDBSuccess;
    // A failing statement is reported with its message, and the ones after it still run.
    EXPECT_TRUE(ok) << sql << ": " << duckdb_result_error(&result);
    duckdb_destroy_result(&result);
  }
  duckdb_disconnect(&connection);
  // The database must be closed here: DuckDB locks a file it has open for writing, and the
  // companion could not open it from its own process.
  duckdb_close(&db);
}

// A notebook folder with a CSV file, two Parquet files that DuckDB wrote, a JSON file
// and a DuckDB database file.
struct Notebook : Folder {
  Notebook() {
    write_file(root / "data.csv", "name,qty,price\napple,3,1.5\npear,5,0.25\nfig,2,4\n");
    write_file(root / "items.json", R"([{"id":1,"tags":["a","b"]},{"id":2,"tags":[]}])");
    // COPY does not create folders, so this one has to exist before the Parquet files are written
    // into it.
    fs::create_directory(root / "data");
    // The first file gets one row and the second two, which is the count of 3 that the glob over
    // both expects later. The names are absolute because this DuckDB runs in the test's process,
    // whose working directory is not the notebook folder.
    duckdb_exec("", {"COPY (SELECT 'apple' AS name, 'red' AS colour) TO '" + (root / "data/p1.parquet").string() +
                         "' (FORMAT parquet)",
                     "COPY (SELECT * FROM (VALUES ('pear', 'green'), ('plum', 'blue')) v(name, colour)) TO '" +
                         (root / "data/p2.parquet").string() + "' (FORMAT parquet)"});
    duckdb_exec((root / "shop.duckdb").string(), {"CREATE TABLE fruit AS SELECT * FROM (VALUES ('kiwi', 7)) v(name, qty)"});
  }

  // The result of a query that must succeed, read back from the result file (the
  // only one: earlier results are cleared first).
  json result(const std::string& database, const std::vector<std::string>& rest) const {
    // With earlier results gone, the count must be exactly 1 and the directory iterator's first
    // entry is this query's file.
    fs::remove_all(root / ".quorvalent");
    auto finished = run(database, rest);
    EXPECT_EQ(finished.code, 0) << rest.front() << ": " << finished.err;
    if (results() != 1) return json();
    return json::parse(read_file(fs::directory_iterator(root / ".quorvalent/cache")->path()));
  }
};

// Throws when there is no "rows", as for the null value that Notebook::result returns without a
// single result file. The test then fails at that query instead of comparing with nothing.
json rows_of(const json& result) { return result.at("rows"); }

TEST(DuckDB, ReadsTheFilesOfTheNotebookFolder) {
  Notebook n;
  struct Case {
    // SQL pieces and JSON parameters by turns, starting and ending with a piece. {"... WHERE qty >
    // ", "2", " ORDER BY name"} binds 2, which keeps apple (3) and pear (5) and drops fig (2).
    std::vector<std::string> query;
    json rows;
  };
  // Relative names in these queries are taken from the notebook folder. Nearly every query whose
  // result has several rows sorts them, since DuckDB promises no order otherwise. Numbers compare
  // by value, so a price of 4 in the expected JSON also matches 4.0 in the result.
  for (const auto& [query, rows] : std::vector<Case>{
           {{"SELECT * FROM 'data.csv' ORDER BY name"}, json::parse(R"([["apple",3,1.5],["fig",2,4],["pear",5,0.25]])")},
           {{"SELECT count(*) AS n FROM read_parquet('data/*.parquet')"}, json::parse("[[3]]")},
           {{"SELECT c.name, p.colour FROM 'data.csv' c JOIN 'data/*.parquet' p USING (name) ORDER BY ALL"},
            json::parse(R"([["apple","red"],["pear","green"]])")},
           {{"SELECT id, tags FROM 'items.json' ORDER BY id"}, json::parse(R"([[1,["a","b"]],[2,[]]])")},
           {{"SELECT name[1] AS initial, sum(qty) AS total FROM 'data.csv' GROUP BY ALL ORDER BY ALL"},
            json::parse(R"([["a",3],["f",2],["p",5]])")},
           {{"SELECT name, row_number() OVER (ORDER BY price DESC) AS r FROM 'data.csv' ORDER BY r"},
            json::parse(R"([["fig",1],["apple",2],["pear",3]])")},
           // PIVOT without its IN list is several statements to DuckDB.
           {{"PIVOT (SELECT name, qty FROM 'data.csv') ON name IN ('apple', 'fig', 'pear') USING sum(qty)"}, json::parse("[[3,2,5]]")},
           // A parameter from another cell is bound, so its quote is only text.
           {{"SELECT name FROM 'data.csv' WHERE qty > ", "2", " ORDER BY name"}, json::parse(R"([["apple"],["pear"]])")},
           {{"SELECT ", R"("it's")", " AS s, ", "2.5", " * 2 AS d, ", "null", " IS NULL AS n"},
            json::parse(R"([["it's",5,true]])")},
           // An absolute name inside the folder reads the same file.
           {{"SELECT count(*) FROM '" + (n.root / "data.csv").string() + "'"}, json::parse("[[3]]")},
       }) {
    EXPECT_EQ(rows_of(n.result("duckdb", query)), rows) << query.front();
  }
  // The types come from DuckDB's reading of the CSV text: whole numbers become BIGINT, and one
  // decimal point in the column makes it DOUBLE.
  auto header = n.result("duckdb", {"SELECT * FROM 'data.csv'"}).at("columns");
  EXPECT_EQ(header, json::parse(R"([{"name":"name","type":"VARCHAR"},{"name":"qty","type":"BIGINT"},)"
                                R"({"name":"price","type":"DOUBLE"}])"));
}

TEST(DuckDB, MapsItsTypesToTheResultFile) {
  Notebook n;
  struct Case {
    std::string expression;
    // The name DuckDB gives the type, with its parameters and nested types.
    std::string type;
    std::string value;  // JSON text
  };
  // Integers become JSON numbers up to 9007199254740991, which is 2^53 - 1, and strings beyond,
  // where a double would lose digits; the 19-digit decimal is a string for the same reason. NaN
  // and infinite doubles become null, as JSON has neither. The blob's bytes 41 00 FF are "QQD/" in
  // base64. There is no year 0 in BC dates, so 44 BC is year -43. A time with zone is moved to
  // UTC: 03:04 at +02 is 01:04Z.
  for (const auto& [expression, type, value] : std::vector<Case>{
           {"true", "BOOLEAN", "true"},
           {"42::TINYINT", "TINYINT", "42"},
           {"9007199254740991", "BIGINT", "9007199254740991"},
           {"9007199254740993", "BIGINT", R"("9007199254740993")"},
           {"-9007199254740993", "BIGINT", R"("-9007199254740993")"},
           {"18446744073709551615::UBIGINT", "UBIGINT", R"("18446744073709551615")"},
           {"-170141183460469231731687303715884105727::HUGEINT", "HUGEINT", R"("-170141183460469231731687303715884105727")"},
           {"1.5::FLOAT", "FLOAT", "1.5"},
           {"0.1::DOUBLE", "DOUBLE", "0.1"},
           {"'nan'::DOUBLE", "DOUBLE", "null"},
           {"'-inf'::DOUBLE", "DOUBLE", "null"},
           {"123.45::DECIMAL(5,2)", "DECIMAL(5,2)", "123.45"},
           {"-0.05::DECIMAL(4,2)", "DECIMAL(4,2)", "-0.05"},
           {"12345678901234567.89::DECIMAL(19,2)", "DECIMAL(19,2)", R"("12345678901234567.89")"},
           {"'héllo \"x\"\n'", "VARCHAR", R"("héllo \"x\"\n")"},
           {"'\\x41\\x00\\xFF'::BLOB", "BLOB", R"({"base64":"QQD/"})"},
           {"DATE '2024-02-29'", "DATE", R"("2024-02-29")"},
           {"DATE '0044-03-15 (BC)'", "DATE", R"("-000043-03-15")"},
           {"'infinity'::DATE", "DATE", R"("infinity")"},
           {"TIME '12:34:56.5'", "TIME", R"("12:34:56.500")"},
           {"TIMESTAMP '2024-01-02 03:04:05'", "TIMESTAMP", R"("2024-01-02T03:04:05")"},
           {"TIMESTAMP '1969-12-31 23:59:59.123456'", "TIMESTAMP", R"("1969-12-31T23:59:59.123456")"},
           {"TIMESTAMP_NS '2024-01-02 03:04:05.123456789'", "TIMESTAMP_NS", R"("2024-01-02T03:04:05.123456789")"},
           {"TIMESTAMPTZ '2024-01-02 03:04:05.25+02'", "TIMESTAMP WITH TIME ZONE", R"("2024-01-02T01:04:05.250Z")"},
           {"INTERVAL '1 year 2 months 3 days 04:05:06.5'", "INTERVAL", R"("P1Y2M3DT4H5M6.5S")"},
           {"INTERVAL '0 seconds'", "INTERVAL", R"("PT0S")"},
           {"'e3b0c442-98fc-1c14-9afb-f4c8996fb924'::UUID", "UUID", R"("e3b0c442-98fc-1c14-9afb-f4c8996fb924")"},
           {"'b'::ENUM('a', 'b')", "ENUM('a', 'b')", R"("b")"},
           {"[1, 2, NULL]", "INTEGER[]", "[1,2,null]"},
           {"[[1], []]", "INTEGER[][]", "[[1],[]]"},
           {"[1, 2]::INTEGER[2]", "INTEGER[2]", "[1,2]"},
           {"{'a': 1, 'b c': [DATE '2024-01-01']}", "STRUCT(a INTEGER, \"b c\" DATE[])", R"({"a":1,"b c":["2024-01-01"]})"},
           {"MAP {'k': 1, 'l': NULL}", "MAP(VARCHAR, INTEGER)", R"({"k":1,"l":null})"},
           {"MAP {1: 'one'}", "MAP(INTEGER, VARCHAR)", R"({"1":"one"})"},
           {"union_value(n := 5)", "UNION(n INTEGER)", "5"},
           {"'101'::BIT", "BIT", R"("101")"},
           {"NULL::INTEGER", "INTEGER", "null"},
       }) {
    // The alias fixes the column's name, so the header differs between cases only in its type.
    auto result = n.result("duckdb", {"SELECT " + expression + " AS v"});
    // dump() quotes and escapes the type, which is needed for a name that itself contains quotes,
    // such as the struct's field "b c".
    EXPECT_EQ(result.at("columns"), json::parse(R"([{"name":"v","type":)" + json(type).dump() + "}]")) << expression;
    // One row with one value. json::array is spelled out because plain nested braces can also be
    // taken for an object or a copy.
    EXPECT_EQ(rows_of(result), json::array({json::array({json::parse(value)})})) << expression;
  }
}

TEST(DuckDB, AnswersWithItsOwnMessages) {
  Notebook n;
  struct Case {
    std::vector<std::string> query;
    // An entry ending in a line feed pins the complete message. The others stop where DuckDB goes
    // on to suggest names, which depend on what else is in the catalog.
    std::string err;  // the start of the one line, or all of it with its line feed
  };
  // The last four never run as SQL. Two statements and the empty text fail on the statement count,
  // "$1" on a placeholder without a parameter, and "{" only when it is bound, because the SQL
  // around it is valid.
  for (const auto& [query, err] : std::vector<Case>{
           {{"SELECT * FROM fruit"}, "Catalog Error: Table with name fruit does not exist! Did you mean "},
           {{"SELECT nope FROM 'data.csv'"}, "Binder Error: Referenced column \"nope\" not found in FROM clause! Candidate bindings: "},
           {{"SELEC 1"}, "Parser Error: syntax error at or near \"SELEC\"\n"},
           {{"SELECT 1; SELECT 2"}, "only one statement per cell\n"},
           {{""}, "no statement to run\n"},
           {{"SELECT $1"}, "unexpected parameter\n"},
           {{"SELECT 'data.csv' > ", "{", ""}, "parameter 1 is not JSON\n"},
       }) {
    auto finished = n.run("duckdb", query);
    // The status is left open, since an SQL error gives 1 but a parameter that is not JSON gives
    // 2.
    EXPECT_NE(finished.code, 0) << query.front();
    EXPECT_EQ(finished.err.rfind(err, 0), 0u) << query.front() << "\n  gave: " << finished.err;
    // The first line feed must be the last character, so the message is exactly one line.
    EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << finished.err;
  }
  // A failed query leaves nothing behind, not even the cache folder.
  EXPECT_FALSE(fs::exists(n.root / ".quorvalent"));
}

TEST(DuckDB, OpensDuckDBFilesOfTheFolderReadOnly) {
  Notebook n;
  // The bare name matches once the suffixes are tried, after .db, .sqlite and .sqlite3 found no
  // file; the full name matches as it stands.
  for (const std::string name : {"shop", "shop.duckdb"})
    EXPECT_EQ(rows_of(n.result(name, {"SELECT * FROM fruit"})), json::parse(R"([["kiwi",7]])")) << name;
  // Comparing the bytes before and after shows that the refused INSERT left the file untouched.
  auto before = read_file(n.root / "shop.duckdb");
  auto refused = n.run("shop", {"INSERT INTO fruit VALUES ('lime', 1)"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err.rfind("Invalid Input Error: Cannot execute statement of type \"INSERT\" on database \"shop\" which is attached in read-only mode!", 0), 0u) << refused.err;
  EXPECT_EQ(read_file(n.root / "shop.duckdb"), before);
  // SQLite files stay SQLite's.
  write_file(n.root / "other.db", "");
  // An empty file is a valid, empty SQLite database, and the .db suffix selects that engine.
  // sqlite_version() is a SQLite function, and the answer is 1 rather than true because SQLite has
  // no boolean type.
  EXPECT_EQ(rows_of(n.result("other", {"SELECT sqlite_version() IS NOT NULL"})), json::parse("[[1]]"));
}

TEST(DuckDB, CountsTheRowsAStatementChanges) {
  Notebook n;
  // A new in-memory database has no table to change, but one made from a query counts.
  auto result = n.result("duckdb", {"CREATE TABLE t AS SELECT * FROM range(5)"});
  // DuckDB's own Count column must not show: the five rows of range(5) appear only under
  // "changes".
  EXPECT_EQ(result, json::parse(R"({"columns":[],"rows":[],"changes":5})"));
  // A plain query changes nothing and must still write the field.
  EXPECT_EQ(n.result("duckdb", {"SELECT 1 AS one"}).at("changes"), 0);
}

TEST(DuckDB, StreamsALargeResultIntoTheFile) {
  Notebook n;
  // A million rows arrive in many chunks. Since the file must parse as JSON, a comma missing or
  // doubled between two chunks would fail the test.
  auto result = n.result("duckdb", {"SELECT range AS i, range * 2 AS j FROM range(1000000)"});
  // rows_of returns a temporary, which this reference keeps alive to the end of the test.
  const auto& rows = rows_of(result);
  // Stops here on a wrong count, because the last line reads element 999999.
  ASSERT_EQ(rows.size(), 1000000u);
  EXPECT_EQ(rows[0], json::parse("[0,0]"));
  EXPECT_EQ(rows[999999], json::parse("[999999,1999998]"));
}

// What a query may not do: each is refused with DuckDB's message, and nothing
// outside the folder is read or written, nor anything inside written.
TEST(DuckDB, StaysInsideTheNotebookFolder) {
  // A second folder next to the notebook's, holding one file that no query may show.
  TempDir outside;
  write_file(outside / "secret.csv", "secret\nhidden\n");
  Notebook n;
  // Both links lie inside the folder but lead out of it, so a check of the written name alone
  // would let them pass.
  fs::create_symlink(outside / "secret.csv", n.root / "link.csv");
  fs::create_directory_symlink(outside.path(), n.root / "linked");
  std::string away = outside.path().string();
  // Reaches the outside folder by climbing through the notebook's parent.
  std::string up = "../" + outside.path().filename().string();
  struct Case {
    std::string sql;
    std::string err;  // the start of DuckDB's message
  };
  // "Permission denied" is the operating system's answer, passed on by DuckDB, so these cases test
  // the confinement of the process. The bare '/etc/passwd' fails earlier, as DuckDB finds no
  // reader for a file without a known extension. 'copy.csv' and 'new.duckdb' lie inside the folder
  // and are refused too, because a query may read there but not write. The SET cases fail on the
  // configuration lock.
  for (const auto& [sql, err] : std::vector<Case>{
           {"SELECT * FROM read_text('/etc/passwd')", "IO Error: Cannot open file \"/etc/passwd\": Permission denied"},
           {"SELECT * FROM '/etc/passwd'", "Binder Error: No extension found that is capable of reading the file \"/etc/passwd\""},
           {"SELECT * FROM read_csv('/etc/passwd')", "IO Error: Cannot open file \"/etc/passwd\": Permission denied"},
           {"SELECT * FROM '" + away + "/secret.csv'", "IO Error: Cannot open file \"" + away + "/secret.csv\": Permission denied"},
           {"SELECT * FROM '" + up + "/secret.csv'", "IO Error: Cannot open file \"" + up + "/secret.csv\": Permission denied"},
           {"SELECT * FROM 'link.csv'", "IO Error: Cannot open file \"link.csv\": Permission denied"},
           {"SELECT * FROM 'linked/secret.csv'", "IO Error: Cannot open file \"linked/secret.csv\": Permission denied"},
           {"ATTACH '" + away + "/new.duckdb' AS other", "IO Error: Cannot open file \"" + away + "/new.duckdb\": Permission denied"},
           {"ATTACH 'new.duckdb' AS other", "IO Error: Cannot open file \"new.duckdb\": Permission denied"},
           {"INSTALL httpfs", "IO Error: "},
           {"LOAD httpfs", "IO Error: "},
           {"COPY (SELECT 1) TO '" + away + "/copy.csv'", "IO Error: Cannot open file \"" + away + "/copy.csv\": Permission denied"},
           {"COPY (SELECT 1) TO 'copy.csv'", "IO Error: Cannot open file \"copy.csv\": Permission denied"},
           {"EXPORT DATABASE '" + away + "/export'", "IO Error: "},
           {"SET enable_external_access = true", "Invalid Input Error: Cannot change configuration option \"enable_external_access\" - the configuration has been locked"},
           {"SET lock_configuration = false", "Invalid Input Error: Cannot change configuration option \"lock_configuration\" - the configuration has been locked"},
           {"SET temp_directory = '" + away + "'", "Invalid Input Error: Cannot change configuration option \"temp_directory\" - the configuration has been locked"},
       }) {
    auto finished = n.run("duckdb", {sql});
    EXPECT_EQ(finished.code, 1) << sql;
    EXPECT_EQ(finished.err.rfind(err, 0), 0u) << sql << "\n  gave: " << finished.err;
  }
  // A folder outside cannot even be listed.
  for (const std::string& pattern : std::vector<std::string>{"/*", up + "/*", "linked/*"})
    EXPECT_EQ(rows_of(n.result("duckdb", {"SELECT * FROM glob('" + pattern + "')"})), json::array()) << pattern;
  // Listing a forbidden folder is no error but gives an empty result, so the glob queries
  // succeeded and left a result file, which is cleared before the final checks.
  fs::remove_all(n.root / ".quorvalent");
  // Still one entry, secret.csv: no copy, export or database was created beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), {}), 1);
  EXPECT_EQ(read_file(outside / "secret.csv"), "secret\nhidden\n");
  EXPECT_FALSE(fs::exists(n.root / "copy.csv"));
  EXPECT_FALSE(fs::exists(n.root / "new.duckdb"));
  EXPECT_EQ(n.results(), 0u);
}

}  // namespace
