// Helpers of the companion's tests: a notebook folder to run `query` in.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "lib/notebook_services/testing.h"

namespace query_testing {

inline const std::filesystem::path kQuery = std::filesystem::path(QV_BUILD_DIR) / "bin" / "query";

struct Folder {
  notebook_testing::TempDir dir;
  // Declared after dir because it is computed from it. The canonical path has no links in it, like
  // the root that the program resolves for itself.
  std::filesystem::path root = std::filesystem::canonical(dir.path());
  notebook_testing::Finished run(const std::string& database, const std::vector<std::string>& rest) const {
    std::vector<std::string> args{"--root", root.string(), "--database", database, "--"};
    args.insert(args.end(), rest.begin(), rest.end());
    return notebook_testing::run_program(kQuery, args);
  }
  std::size_t results() const {
    // No cache folder counts as no results.
    if (!std::filesystem::exists(root / ".quorvalent/cache")) return 0;
    // Counts every entry, so a temporary file left behind would show up in the number as well.
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(root / ".quorvalent/cache"), {}));
  }
};

}  // namespace query_testing
