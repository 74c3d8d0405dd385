// The DuckDB engine: "duckdb" (a new in-memory database each run) and DuckDB files of
// the notebook folder, opened read-only.
#include <duckdb.h>

#include <nlohmann/json.hpp>

#include "database.h"
#include "duckdb_values.h"

namespace query {
namespace {

// DuckDB's messages carry a hint and the statement with a caret on lines of their
// own after a blank line; the cell shows the message itself, on one line.
std::string message_of(const char* text, const char* otherwise) {
  // `otherwise` stands in for both a null and an empty text. "Parser Error: x\n\nLINE 1: ..." is
  // cut to "Parser Error: x"; single line breaks before the blank line become spaces.
  std::string message = text && *text ? text : otherwise;
  if (auto end = message.find("\n\n"); end != std::string::npos) message.erase(end);
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  return message;
}

// Owns the options only while the database is being opened; the constructor below lets it go once
// DuckDB has read them.
struct Config {
  duckdb_config config = nullptr;
  Config() {
    if (duckdb_create_config(&config) == DuckDBError) throw Failure(1, "unable to configure DuckDB");
  }
  ~Config() { duckdb_destroy_config(&config); }
  void set(const char* name, const std::string& value) {
    if (duckdb_set_config(config, name, value.c_str()) == DuckDBError)
      throw Failure(1, std::string("unable to set DuckDB's option ") + name);
  }
};

// Holds one database, one connection and one statement for a single cell. The constructor opens
// and restricts the database, then prepare is called once and run after it, since run works on the
// statement that prepare left in statement_.
class DuckDBDatabase final : public Database {
 public:
  DuckDBDatabase(const Target& target, const DuckDBSpace& space);
  DuckDBDatabase(const DuckDBDatabase&) = delete;
  DuckDBDatabase& operator=(const DuckDBDatabase&) = delete;
  // The handles go in the reverse of the order they were made, because the statement depends on
  // the connection and the connection on the database.
  ~DuckDBDatabase() override {
    if (statement_) duckdb_destroy_prepare(&statement_);
    if (connection_) duckdb_disconnect(&connection_);
    if (db_) duckdb_close(&db_);
  }
  void prepare(const std::vector<std::string>& pieces, const std::vector<std::string>& params) override;
  void run(std::FILE* out) override;

 private:
  void bind(idx_t index, const std::string& text);

  duckdb_database db_ = nullptr;
  duckdb_connection connection_ = nullptr;
  duckdb_prepared_statement statement_ = nullptr;
};

DuckDBDatabase::DuckDBDatabase(const Target& target, const DuckDBSpace& space) {
  // Every option is set before the database opens and locked with it, so no
  // statement of the cell can loosen one.
  Config config;
  // Only a file is opened read-only: DuckDB refuses that mode for an in-memory database, which has
  // to be created first.
  if (!target.file.empty()) config.set("access_mode", "READ_ONLY");
  // No extension comes from anywhere but an empty folder of this run.
  std::string extensions = (space.scratch / "extensions").string();
  config.set("extension_directory", extensions);
  config.set("custom_extension_repository", extensions);
  config.set("autoinstall_known_extensions", "false");
  config.set("autoload_known_extensions", "false");
  config.set("allow_community_extensions", "false");
  config.set("allow_unsigned_extensions", "false");
  config.set("allow_persistent_secrets", "false");
  // Large sorts and joins spill to disk, and under confinement the scratch folder is the only
  // place that can be written.
  config.set("temp_directory", (space.scratch / "spill").string());
  // Locking here would make the SET statements further down fail, so without confinement the lock
  // comes as the last of them.
  if (space.confined) config.set("lock_configuration", "true");

  char* error = nullptr;
  const char* path = target.file.empty() ? nullptr : target.file.c_str();
  if (duckdb_open_ext(path, &db_, config.config, &error) == DuckDBError) {
    // The text is copied before duckdb_free releases it.
    std::string message = message_of(error, "unable to open the database");
    duckdb_free(error);
    throw Failure(1, message);
  }
  if (duckdb_connect(db_, &connection_) == DuckDBError) throw Failure(1, "unable to connect to the database");
  if (space.confined) return;

  // Without the system's confinement, DuckDB's own settings keep the query to the
  // folder. It checks paths as written, so only absolute names inside it pass.
  // The folder list can only be set by a statement; the path is an SQL string there.
  std::string folder = space.root.string() + "/";
  // Doubles each quote, so "/a'b/" becomes "/a''b/". Stepping by 2 passes the pair; a step of 1
  // would find the second quote again and never end.
  for (std::size_t at = 0; (at = folder.find('\'', at)) != std::string::npos; at += 2) folder.insert(at, 1, '\'');
  // The order matters: DuckDB takes no change to the allowed folders once external access is off,
  // and no change to any setting after the lock.
  for (const std::string& sql : {"SET allowed_directories = ['" + folder + "']", std::string("SET enable_external_access = false"),
                                 std::string("SET lock_configuration = true")}) {
    duckdb_result result;
    bool ok = duckdb_query(connection_, sql.c_str(), &result) == DuckDBSuccess;
    std::string message = ok ? "" : message_of(duckdb_result_error(&result), "unable to confine the query");
    duckdb_destroy_result(&result);
    if (!ok) throw Failure(1, message);
  }
}

// The pieces "SELECT ", " + " and "" become "SELECT $1 + $2", to be filled by two parameters.
void DuckDBDatabase::prepare(const std::vector<std::string>& pieces, const std::vector<std::string>& params) {
  std::string sql = join_pieces(pieces, '$');
  duckdb_extracted_statements extracted = nullptr;
  idx_t count = duckdb_extract_statements(connection_, sql.c_str(), &extracted);
  struct Extracted {
    duckdb_extracted_statements* statements;
    ~Extracted() { duckdb_destroy_extracted(statements); }
  } owner{&extracted};
  // Zero statements means either a syntax error, which has a message, or a text with nothing in
  // it, which has none.
  if (count == 0) {
    const char* error = duckdb_extract_statements_error(extracted);
    throw Failure(1, error ? message_of(error, "") : "no statement to run");
  }
  // Extraction only parses, so "SELECT 1; SELECT 2" is refused before either part has run.
  if (count > 1) throw Failure(1, "only one statement per cell");
  if (duckdb_prepare_extracted_statement(connection_, extracted, 0, &statement_) == DuckDBError)
    throw Failure(1, message_of(duckdb_prepare_error(statement_), "unable to prepare the statement"));
  // Catches a placeholder typed into the cell itself: "SELECT $1" without parameters has one
  // placeholder and no value for it.
  if (duckdb_nparams(statement_) != params.size()) throw Failure(1, "unexpected parameter");
  for (idx_t index = 1; index <= params.size(); ++index) bind(index, params[index - 1]);
}

// The JSON type picks the DuckDB type: 2 binds as an unsigned integer, -2 as a signed one, 2.5 as
// a double. A list or an object binds as its compact JSON text.
void DuckDBDatabase::bind(idx_t index, const std::string& text) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error&) {
    throw Failure(2, "parameter " + std::to_string(index) + " is not JSON");
  }
  duckdb_state state;
  // This test must come first, since is_number_integer is also true for unsigned values, and
  // 18446744073709551615 would turn into -1 as a signed integer.
  if (value.is_number_unsigned())
    state = duckdb_bind_uint64(statement_, index, value.get<std::uint64_t>());
  else if (value.is_number_integer())
    state = duckdb_bind_int64(statement_, index, value.get<std::int64_t>());
  else if (value.is_number())
    state = duckdb_bind_double(statement_, index, value.get<double>());
  else if (value.is_string()) {
    const auto& string = value.get_ref<const std::string&>();
    // Passing the length keeps a string whole when it contains a zero byte.
    state = duckdb_bind_varchar_length(statement_, index, string.data(), string.size());
  } else if (value.is_boolean())
    state = duckdb_bind_boolean(statement_, index, value.get<bool>());
  else if (value.is_null())
    state = duckdb_bind_null(statement_, index);
  else {
    std::string compact = value.dump();
    state = duckdb_bind_varchar_length(statement_, index, compact.data(), compact.size());
  }
  if (state == DuckDBError)
    throw Failure(1, message_of(duckdb_prepare_error(statement_), ("unable to bind parameter " + std::to_string(index)).c_str()));
}

// Writes {"columns":[...],"rows":[...],"changes":n}. Nothing goes out before the first chunk has
// arrived, but an error in a later chunk throws after part of the JSON is written, so on a Failure
// the content of `out` is not a complete result.
void DuckDBDatabase::run(std::FILE* out) {
  duckdb_pending_result pending = nullptr;
  if (duckdb_pending_prepared_streaming(statement_, &pending) == DuckDBError) {
    std::string message = message_of(duckdb_pending_error(pending), "unable to run the statement");
    duckdb_destroy_pending(&pending);
    throw Failure(1, message);
  }
  duckdb_result result;
  duckdb_state state = duckdb_execute_pending(pending, &result);
  duckdb_destroy_pending(&pending);
  // Frees the result on every way out, including a throw from write.
  struct Result {
    duckdb_result* result;
    ~Result() { duckdb_destroy_result(result); }
  } owner{&result};
  if (state == DuckDBError) throw Failure(1, message_of(duckdb_result_error(&result), "unable to run the statement"));

  idx_t columns = duckdb_column_count(&result);
  std::vector<Shape> shapes;
  std::string text = "{\"columns\":[";
  for (idx_t column = 0; column < columns; ++column) {
    duckdb_logical_type type = duckdb_column_logical_type(&result, column);
    shapes.push_back(shape_of(type));
    duckdb_destroy_logical_type(&type);
    const char* name = duckdb_column_name(&result, column);
    text += column ? ",{\"name\":" : "{\"name\":";
    append_string(text, name, std::strlen(name));
    text += ",\"type\":";
    append_string(text, shapes.back().name.data(), shapes.back().name.size());
    text += '}';
  }

  // Statements that change rows answer with their count, which goes to "changes";
  // so does a table made from a query.
  auto kind = duckdb_result_statement_type(result);
  // CREATE TABLE ... AS answers with a single column named Count, which tells it from other CREATE
  // statements. Made from range(5), it gives "changes":5 and no rows.
  bool counted = kind == DUCKDB_STATEMENT_TYPE_INSERT || kind == DUCKDB_STATEMENT_TYPE_UPDATE ||
                 kind == DUCKDB_STATEMENT_TYPE_DELETE ||
                 (kind == DUCKDB_STATEMENT_TYPE_CREATE && columns == 1 && std::string(duckdb_column_name(&result, 0)) == "Count");
  // Drops the header built above, as its column describes the count and not data.
  if (counted) text = "{\"columns\":[";
  text += "],\"rows\":[";
  std::string changes = "0";
  bool first = true;
  // One chunk at a time: only the chunk being written is held in memory.
  while (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
    idx_t rows = duckdb_data_chunk_get_size(chunk);
    std::vector<duckdb_vector> vectors;
    for (idx_t column = 0; column < columns; ++column) vectors.push_back(duckdb_data_chunk_get_vector(chunk, column));
    for (idx_t row = 0; row < rows; ++row) {
      if (counted) {
        changes.clear();
        if (columns == 1) append_value(changes, shapes[0], vectors[0], row);
        continue;
      }
      // `first` lives across chunks, so the first row of a later chunk still gets its comma.
      text += first ? "[" : ",[";
      first = false;
      for (idx_t column = 0; column < columns; ++column) {
        if (column) text += ',';
        append_value(text, shapes[column], vectors[column], row);
      }
      text += ']';
    }
    // The vectors point into the chunk and end with it, so they are fetched anew for each one.
    duckdb_destroy_data_chunk(&chunk);
    write(out, text);
    text.clear();
  }
  // A null chunk means the end or a failure alike; only the result's error tells them apart.
  if (const char* error = duckdb_result_error(&result)) throw Failure(1, message_of(error, ""));
  // When no chunk came, `text` still holds the header, and this one call writes the entire result.
  write(out, text + "],\"changes\":" + changes + "}");
}

}  // namespace

std::unique_ptr<Database> open_duckdb(const Target& target, const DuckDBSpace& space) {
  return std::make_unique<DuckDBDatabase>(target, space);
}

}  // namespace query
