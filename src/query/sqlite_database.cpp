// The SQLite engine: database files of the notebook folder, and "memory".
#include <sqlite3.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "database.h"

namespace query {
namespace {

using nlohmann::json;

[[noreturn]] void fail_sql(sqlite3* db) { throw Failure(1, sqlite3_errmsg(db)); }

// Attaching another file would reach past the notebook folder (ATTACH, and
// VACUUM INTO, which attaches its target).
int authorize(void*, int action, const char*, const char*, const char*, const char*) {
  // SQLite asks this for each action while it compiles a statement; a denial makes that
  // compilation fail.
  return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

// Turns one JSON parameter into an SQLite value at a one-based index. Booleans become 1 or 0, and
// arrays and objects become their compact JSON text.
void bind(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text) {
  json value;
  try {
    value = json::parse(text);
  } catch (const json::parse_error&) {
    throw Failure(2, "parameter " + std::to_string(index) + " is not JSON");
  }
  int result;
  // The parser keeps non-negative integers as unsigned. 9223372036854775807 still fits and is
  // bound as an integer; 9223372036854775808 does not and goes on to the double branch.
  if (value.is_number_integer() && (value.is_number_unsigned() ? value.get<std::uint64_t>() <= INT64_MAX : true))
    result = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
  else if (value.is_number())
    result = sqlite3_bind_double(statement, index, value.get<double>());
  else if (value.is_string()) {
    const auto& string = value.get_ref<const std::string&>();
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because value is gone before
    // the statement runs.
    result = sqlite3_bind_text64(statement, index, string.data(), string.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else if (value.is_boolean())
    result = sqlite3_bind_int(statement, index, value.get<bool>() ? 1 : 0);
  else if (value.is_null())
    result = sqlite3_bind_null(statement, index);
  else {
    std::string compact = value.dump();
    result = sqlite3_bind_text64(statement, index, compact.data(), compact.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (result != SQLITE_OK) fail_sql(db);
}

json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: {
      sqlite3_int64 value = sqlite3_column_int64(statement, column);
      // Beyond 2^53 a JavaScript number would silently round.
      if (value > kLargestSafeInteger || value < -kLargestSafeInteger) return std::to_string(value);
      return value;
    }
    case SQLITE_FLOAT: {
      double value = sqlite3_column_double(statement, column);
      // JSON has no infinity or NaN, so a result such as 9e999 becomes null.
      if (!std::isfinite(value)) return nullptr;
      return value;
    }
    case SQLITE_TEXT: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      // The size is asked for after the text, since fetching it as UTF-8 may convert it and change
      // its length. Passing the size also keeps zero bytes inside the text.
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
      auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
      auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      // An object, so that the reader can tell bytes from an ordinary string.
      return {{"base64", base64(bytes, length)}};
    }
    default:
      return nullptr;
  }
}

const char* storage_class(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

// Text columns may hold bytes that are not UTF-8: they become U+FFFD.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Holds one connection and its one prepared statement. prepare must succeed before run, which
// steps the statement without checking that there is one.
class SQLiteDatabase final : public Database {
 public:
  explicit SQLiteDatabase(const Target& target);
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;
  ~SQLiteDatabase() override;
  void prepare(const std::vector<std::string>& pieces, const std::vector<std::string>& params) override;
  void run(std::FILE* out) override;

 private:
  struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

  sqlite3* db_ = nullptr;
  Statement statement_;
};

SQLiteDatabase::SQLiteDatabase(const Target& target) {
  // An empty file name in the target stands for the in-memory database.
  bool memory = target.file.empty();
  std::string file = memory ? ":memory:" : target.file;
  // Without CREATE a mistyped name never leaves an empty database behind.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE | (memory ? SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY : 0);
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    throw Failure(1, "unable to open database " + (memory ? std::string("memory") : file) + ": " + message);
  }
  // A second barrier besides the authorizer: no database can be attached at all.
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // Views and triggers stored in a notebook's database file may then call only functions marked as
  // harmless.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // If another process holds a lock, SQLite retries for up to five seconds before it reports the
  // database as busy.
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_set_authorizer(db_, authorize, nullptr);
}

SQLiteDatabase::~SQLiteDatabase() {
  // Members are destroyed after this body, so without the reset the statement would outlive the
  // close and keep the connection open until then.
  statement_.reset();
  sqlite3_close_v2(db_);
}

void SQLiteDatabase::prepare(const std::vector<std::string>& pieces, const std::vector<std::string>& params) {
  std::string sql = join_pieces(pieces, '?');

  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size() + 1), 0, &raw, &tail) != SQLITE_OK)
    fail_sql(db_);
  Statement statement(raw);
  // Blank text or a lone comment compiles without error but yields no statement.
  if (!statement) throw Failure(1, "no statement to run");
  sqlite3_stmt* rest = nullptr;
  // Compiles what follows the first statement just to see whether anything is there. Spaces and
  // comments give neither an error nor a statement; a syntax error counts as extra text too.
  int rest_result = sqlite3_prepare_v3(db_, tail, -1, 0, &rest, nullptr);
  Statement rest_statement(rest);
  if (rest_result != SQLITE_OK || rest_statement) throw Failure(1, "only one statement per cell");

  int count = sqlite3_bind_parameter_count(statement.get());
  if (count != static_cast<int>(params.size())) throw Failure(1, "unexpected parameter");
  for (int index = 1; index <= count; ++index) {
    const char* parameter = sqlite3_bind_parameter_name(statement.get(), index);
    // The count alone is not enough. With one parameter, SELECT '?1', ? has one placeholder, but a
    // bare ? has no name, so it is refused rather than given the value.
    if (!parameter || std::string(parameter) != "?" + std::to_string(index)) throw Failure(1, "unexpected parameter");
    bind(db_, statement.get(), index, params[static_cast<std::size_t>(index - 1)]);
  }
  // Kept only once every parameter is bound; on a failure above, the local owner finalizes it.
  statement_ = std::move(statement);
}

void SQLiteDatabase::run(std::FILE* out) {
  sqlite3_stmt* statement = statement_.get();

  int columns = sqlite3_column_count(statement);
  // The first step comes before the header because a column without a declared type, such as an
  // expression, takes its type from the first row. With no row either, the type is "".
  int step = sqlite3_step(statement);
  json header = json::array();
  for (int column = 0; column < columns; ++column) {
    const char* declared = sqlite3_column_decltype(statement, column);
    const char* type = declared ? declared : step == SQLITE_ROW ? storage_class(sqlite3_column_type(statement, column)) : "";
    header.push_back({{"name", sqlite3_column_name(statement, column)}, {"type", type}});
  }
  write(out, "{\"columns\":" + dump(header) + ",\"rows\":[");
  // Rows are written as they are stepped, so the whole result is never held in memory.
  for (bool first = true; step == SQLITE_ROW; step = sqlite3_step(statement), first = false) {
    json row = json::array();
    for (int column = 0; column < columns; ++column) row.push_back(column_value(statement, column));
    write(out, (first ? "" : ",") + dump(row));
  }
  // By now part of the JSON has been written, so the caller must not commit the file when this
  // throws.
  if (step != SQLITE_DONE) fail_sql(db_);
  // The change count belongs to the last INSERT, UPDATE or DELETE, not to a read, so reads report
  // 0 outright.
  sqlite3_int64 changes = sqlite3_stmt_readonly(statement) ? 0 : sqlite3_changes64(db_);
  write(out, "],\"changes\":" + std::to_string(changes) + "}");
}

}  // namespace

std::unique_ptr<Database> open_sqlite(const Target& target) { return std::make_unique<SQLiteDatabase>(target); }

}  // namespace query
