// Opening a notebook's database and running one cell's statement on it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace query {

// A failure and the exit status it ends the companion with: 1 for an SQL or
// run-time error, 2 for a usage or database-name error.
struct Failure : std::runtime_error {
  Failure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

enum class Engine { kDuckDB, kSQLite };

// What a database name of a notebook stands for: an engine and a file, resolved
// and inside the folder, or no file for a new in-memory database.
struct Target {
  Engine engine;
  std::string file;
};

// Resolves the database `name` of the notebook folder `root` (already resolved):
// "duckdb" is an in-memory DuckDB database, "memory" an in-memory SQLite one;
// any other name must be an existing file inside the folder. Throws Failure.
Target resolve(const std::filesystem::path& root, const std::string& name);

class Database {
 public:
  virtual ~Database() = default;
  // Prepares the one statement made of the SQL pieces with the JSON parameters
  // bound between them. Throws Failure.
  virtual void prepare(const std::vector<std::string>& pieces, const std::vector<std::string>& params) = 0;
  // Runs the prepared statement, streaming its result as JSON to `out`. Throws Failure.
  virtual void run(std::FILE* out) = 0;
};

std::unique_ptr<Database> open_sqlite(const Target& target);

// Where a DuckDB database may reach: with `confined` the process can already read
// only the notebook folder and write only `scratch` (see confinement.h); without,
// DuckDB's own settings keep it to the folder, and file names must then be absolute.
struct DuckDBSpace {
  std::filesystem::path root;
  std::filesystem::path scratch;
  bool confined;
};
std::unique_ptr<Database> open_duckdb(const Target& target, const DuckDBSpace& space);

// The statement text with a numbered placeholder ("?1", "$1"…) between each two pieces.
std::string join_pieces(const std::vector<std::string>& pieces, char marker);

// Helpers shared by both engines' result writers.
constexpr std::int64_t kLargestSafeInteger = (std::int64_t{1} << 53) - 1;
std::string base64(const unsigned char* bytes, std::size_t length);
void write(std::FILE* out, std::string_view text);

}  // namespace query
