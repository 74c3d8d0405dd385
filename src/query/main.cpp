// The SQL companion program. The `query` command starts it as
//   query --root <notebook folder>
// with one JSON array of texts on standard input:
//   ["--database", <name>, "--", <sql>, [<param json>, <sql>]…]
// (on standard input, not the command line, where any user of the machine sees it).
// It runs the one statement on the database and writes the result to
// <folder>/.quorvalent/cache/sql-<hash>.json (see RESULTS.md), where the
// runtime page finds it. Exit status 0 on
// success; otherwise one line on standard error (what the cell shows) and 1 for
// an SQL or run-time error, 2 for a usage or database-name error.
//
// A DuckDB query runs in a child process that can read only the notebook folder and
// write only a scratch folder of its own (see confinement.h); this process keeps the
// result file and puts it in place when the child succeeds.
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "confinement.h"
#include "database.h"
#include "result_file.h"

namespace {

constexpr const char* kUsage =
    "usage: query --root <folder>, with [\"--database\", <name>, \"--\", <sql>, [<param json>, <sql>]...] "
    "on standard input";

void fail(int status, std::string message) {
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(status);
}

void run(query::Database& database, const std::vector<std::string>& pieces, const std::vector<std::string>& params,
         std::FILE* out) {
  database.prepare(pieces, params);
  database.run(out);
}

// A folder of this run for DuckDB's spill files and extensions, removed at the end.
struct Scratch {
  std::filesystem::path path;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-query-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("unable to create a scratch folder");
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The child's side: confine, open, run, write; it ends with the exit status.
[[noreturn]] void run_confined(const std::filesystem::path& root, const query::Target& target,
                               const std::filesystem::path& scratch, const std::vector<std::string>& pieces,
                               const std::vector<std::string>& params, std::FILE* out) {
  try {
    // Relative file names in a query are names in the notebook folder.
    if (::chdir(root.c_str()) != 0) throw std::runtime_error("unable to enter the notebook folder");
    // DuckDB reads its own process's limits (its cgroup's) besides the notebook's files.
    bool confined = query::confine({root, "/proc/self/cgroup", "/sys/fs/cgroup"}, scratch);
    auto database = query::open_duckdb(target, {root, scratch, confined});
    run(*database, pieces, params, out);
    if (std::fflush(out) != 0) throw query::Failure(1, "unable to write the result");
  } catch (const query::Failure& failure) {
    fail(failure.status, failure.what());
  } catch (const std::exception& failure) {
    fail(1, failure.what());
  }
  std::fflush(stderr);
  ::_exit(0);
}

// The JSON array of texts on standard input, after the command line's two.
std::vector<std::string> read_query(std::vector<std::string> args) {
  std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_array()) fail(2, kUsage);
  for (const auto& item : parsed) {
    if (!item.is_string()) fail(2, kUsage);
    args.push_back(item.get<std::string>());
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail(2, kUsage);
  std::vector<std::string> args = read_query({argv[1], argv[2]});
  // Strictly by position: a later "--root" or "--database" is an SQL piece, never an option.
  if (args.size() < 6 || args[0] != "--root" || args[2] != "--database" || args[4] != "--" ||
      (args.size() - 5) % 2 != 1)
    fail(2, kUsage);
  const std::string& folder = args[1];
  const std::string& name = args[3];
  if (folder.empty() || folder.front() != '/') fail(2, "the notebook folder must be an absolute path");
  std::unique_ptr<char, decltype(&std::free)> root(::realpath(folder.c_str(), nullptr), &std::free);
  if (!root) fail(2, "notebook folder not found: " + folder);
  if (sodium_init() < 0) fail(1, "unable to initialise hashing");

  std::vector<std::string> pieces, params;
  for (std::size_t i = 5; i < args.size(); ++i) (i % 2 == 1 ? pieces : params).push_back(args[i]);

  // The runtime page names the result by the same rule over the same texts.
  std::string named;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (i > 2) named.push_back('\0');
    named += args[i];
  }

  try {
    auto target = query::resolve(root.get(), name);
    if (target.engine == query::Engine::kSQLite) {
      auto database = query::open_sqlite(target);
      database->prepare(pieces, params);
      query::ResultFile result(root.get(), query::cache_hash(named));
      database->run(result.stream());
      result.commit();
      return 0;
    }
    // A failed query leaves no trace: the cache folders go again if this run made them.
    std::filesystem::path hidden = std::filesystem::path(root.get()) / ".quorvalent";
    bool made_hidden = !std::filesystem::exists(hidden), made_cache = !std::filesystem::exists(hidden / "cache");
    auto tidy = [&] {
      if (made_cache) ::rmdir((hidden / "cache").c_str());
      if (made_hidden) ::rmdir(hidden.c_str());
    };
    std::optional<query::ResultFile> result;
    result.emplace(root.get(), query::cache_hash(named));
    Scratch scratch;
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("unable to start the query");
    if (child == 0) run_confined(root.get(), target, scratch.path, pieces, params, result->stream());
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
      if (errno != EINTR) throw std::runtime_error("unable to wait for the query");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      result->commit();
      return 0;
    }
    result.reset();
    tidy();
    if (WIFSIGNALED(status)) fail(1, "the query ended with signal " + std::to_string(WTERMSIG(status)));
    // The child has said what failed.
    return WEXITSTATUS(status);
  } catch (const query::Failure& failure) {
    fail(failure.status, failure.what());
  } catch (const std::exception& failure) {
    fail(1, failure.what());
  }
  return 0;
}
