#include "database.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>

namespace query {
namespace {

using nlohmann::json;

constexpr sqlite3_int64 kLargestSafeInteger = (sqlite3_int64{1} << 53) - 1;

[[noreturn]] void fail_sql(sqlite3* db) { throw Failure(1, sqlite3_errmsg(db)); }

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The database file of a name, resolved: the first regular file among the
// name's candidates, which must lie inside the notebook folder.
std::string database_file(const std::filesystem::path& root, const std::string& name) {
  static const std::regex kName("[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}");
  if (!std::regex_match(name, kName) || name.find("..") != std::string::npos)
    throw Failure(2, "invalid database name: " + name);
  std::vector<std::string> candidates;
  if (ends_with(name, ".db") || ends_with(name, ".sqlite") || ends_with(name, ".sqlite3")) candidates.push_back(name);
  for (const char* extension : {".db", ".sqlite", ".sqlite3"}) candidates.push_back(name + extension);
  for (const auto& candidate : candidates) {
    auto path = root / candidate;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    std::string inside = root.string() == "/" ? "/" : root.string() + "/";
    if (!real || std::string_view(real.get()).substr(0, inside.size()) != inside)
      throw Failure(2, "database outside the notebook folder: " + name);
    return real.get();
  }
  throw Failure(2, "database not found: " + name);
}

// Attaching another file would reach past the notebook folder (ATTACH, and
// VACUUM INTO, which attaches its target).
int authorize(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

void bind(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text) {
  json value;
  try {
    value = json::parse(text);
  } catch (const json::parse_error&) {
    throw Failure(2, "parameter " + std::to_string(index) + " is not JSON");
  }
  int result;
  if (value.is_number_integer() && (value.is_number_unsigned() ? value.get<std::uint64_t>() <= INT64_MAX : true))
    result = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
  else if (value.is_number())
    result = sqlite3_bind_double(statement, index, value.get<double>());
  else if (value.is_string()) {
    const auto& string = value.get_ref<const std::string&>();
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
      if (!std::isfinite(value)) return nullptr;
      return value;
    }
    case SQLITE_TEXT: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
      auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
      auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      std::string encoded(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
      sodium_bin2base64(encoded.data(), encoded.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
      encoded.resize(encoded.find('\0'));
      return {{"base64", encoded}};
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

void write(std::FILE* out, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size())
    throw Failure(1, "unable to write the result");
}

}  // namespace

Database::Database(const std::filesystem::path& root, const std::string& name) {
  bool memory = name == "duckdb" || name == "memory";
  std::string file = memory ? ":memory:" : database_file(root, name);
  // Without CREATE a mistyped name never leaves an empty database behind.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE | (memory ? SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY : 0);
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    throw Failure(1, "unable to open database " + name + ": " + message);
  }
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_set_authorizer(db_, authorize, nullptr);
}

Database::~Database() {
  statement_.reset();
  sqlite3_close_v2(db_);
}

void Database::prepare(const std::vector<std::string>& pieces, const std::vector<std::string>& params) {
  // Parameters are bound, never written into the SQL: each sits at a numbered
  // placeholder between two pieces.
  std::string sql = pieces.front();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    sql += "?" + std::to_string(i);
    // "?1" followed by a piece that starts with a digit would read as "?15".
    if (!pieces[i].empty() && pieces[i].front() >= '0' && pieces[i].front() <= '9') sql += ' ';
    sql += pieces[i];
  }

  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size() + 1), 0, &raw, &tail) != SQLITE_OK)
    fail_sql(db_);
  Statement statement(raw);
  if (!statement) throw Failure(1, "no statement to run");
  sqlite3_stmt* rest = nullptr;
  int rest_result = sqlite3_prepare_v3(db_, tail, -1, 0, &rest, nullptr);
  Statement rest_statement(rest);
  if (rest_result != SQLITE_OK || rest_statement) throw Failure(1, "only one statement per cell");

  int count = sqlite3_bind_parameter_count(statement.get());
  if (count != static_cast<int>(params.size())) throw Failure(1, "unexpected parameter");
  for (int index = 1; index <= count; ++index) {
    const char* parameter = sqlite3_bind_parameter_name(statement.get(), index);
    if (!parameter || std::string(parameter) != "?" + std::to_string(index)) throw Failure(1, "unexpected parameter");
    bind(db_, statement.get(), index, params[static_cast<std::size_t>(index - 1)]);
  }
  statement_ = std::move(statement);
}

void Database::run(std::FILE* out) {
  sqlite3_stmt* statement = statement_.get();

  int columns = sqlite3_column_count(statement);
  int step = sqlite3_step(statement);
  json header = json::array();
  for (int column = 0; column < columns; ++column) {
    const char* declared = sqlite3_column_decltype(statement, column);
    const char* type = declared ? declared : step == SQLITE_ROW ? storage_class(sqlite3_column_type(statement, column)) : "";
    header.push_back({{"name", sqlite3_column_name(statement, column)}, {"type", type}});
  }
  write(out, "{\"columns\":" + dump(header) + ",\"rows\":[");
  for (bool first = true; step == SQLITE_ROW; step = sqlite3_step(statement), first = false) {
    json row = json::array();
    for (int column = 0; column < columns; ++column) row.push_back(column_value(statement, column));
    write(out, (first ? "" : ",") + dump(row));
  }
  if (step != SQLITE_DONE) fail_sql(db_);
  sqlite3_int64 changes = sqlite3_stmt_readonly(statement) ? 0 : sqlite3_changes64(db_);
  write(out, "],\"changes\":" + std::to_string(changes) + "}");
}

}  // namespace query
