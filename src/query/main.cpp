// The SQL companion program. The `query` command starts it as
//   query --root <notebook folder> --database <name> -- <sql> [<param json> <sql>]…
// It runs the one statement on the database and writes the result to
// <folder>/.quorvalent/cache/sql-<hash>.json (see RESULTS.md), where the
// runtime page finds it. It never reads standard input. Exit status 0 on
// success; otherwise one line on standard error (what the cell shows) and 1 for
// an SQL or run-time error, 2 for a usage or database-name error.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "result_file.h"

namespace {

constexpr const char* kUsage =
    "usage: query --root <folder> --database <name> -- <sql> [<param json> <sql>]...";

void fail(int status, std::string message) {
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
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
    query::Database database(root.get(), name);
    database.prepare(pieces, params);
    query::ResultFile result(root.get(), query::cache_hash(named));
    database.run(result.stream());
    result.commit();
  } catch (const query::Failure& failure) {
    fail(failure.status, failure.what());
  } catch (const std::exception& failure) {
    fail(1, failure.what());
  }
  return 0;
}
