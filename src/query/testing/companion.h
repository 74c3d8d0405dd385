// Helpers of the companion's tests: a notebook folder to run `query` in.
#pragma once
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/notebook_services/testing/services.h"

namespace query::testing {

inline const std::filesystem::path kQuery = std::filesystem::path(QV_BUILD_DIR) / "bin" / "query";

struct Folder {
  notebook_services::testing::TempDir dir;
  std::filesystem::path root = std::filesystem::canonical(dir.path());
  // The companion as the `query` command starts it: the query on standard input.
  notebook_services::testing::Finished run(const std::string& database, const std::vector<std::string>& rest) const {
    std::vector<std::string> query{"--database", database, "--"};
    query.insert(query.end(), rest.begin(), rest.end());
    return notebook_services::testing::run_program(kQuery, {"--root", root.string()}, nlohmann::json(query).dump());
  }
  std::size_t results() const {
    if (!std::filesystem::exists(root / ".quorvalent/cache")) return 0;
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(root / ".quorvalent/cache"), {}));
  }
};

}  // namespace query::testing
