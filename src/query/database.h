// Opening a notebook's database and running one cell's statement on it.
#pragma once
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace query {

// A failure and the exit status it ends the companion with: 1 for an SQL or
// run-time error, 2 for a usage or database-name error.
struct Failure : std::runtime_error {
  Failure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

class Database {
 public:
  // Opens the database `name` of the notebook folder `root` (already resolved):
  // "duckdb" and "memory" are in-memory databases, any other name must be an
  // existing file inside the folder. Throws Failure.
  Database(const std::filesystem::path& root, const std::string& name);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Prepares the one statement made of the SQL pieces with the JSON parameters
  // bound between them. Throws Failure.
  void prepare(const std::vector<std::string>& pieces, const std::vector<std::string>& params);
  // Runs the prepared statement, streaming its result as JSON to `out`.
  void run(std::FILE* out);

 private:
  struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

  sqlite3* db_ = nullptr;
  Statement statement_;
};

}  // namespace query
