/*
 * Checks the derived folders against the real build tree, so the runtime page and the "query"
 * companion must be in place there before the test runs.
 */
#include "lib/paths.h"

#include <gtest/gtest.h>

TEST(Paths, InstallTreeIsFoundFromTheExecutable) {
  // The test binary lives in <build>/bin, like the program.
  EXPECT_EQ(paths::executable_dir(), std::filesystem::path(QV_BUILD_DIR) / "bin");
  EXPECT_EQ(paths::install_root(), std::filesystem::path(QV_BUILD_DIR));
  EXPECT_TRUE(std::filesystem::is_directory(paths::resource_dir() / "worker"));
  EXPECT_TRUE(std::filesystem::is_regular_file(paths::resource_dir() / "worker" / "index.html"));
  EXPECT_TRUE(std::filesystem::is_regular_file(paths::executable_dir() / "query"));
}
