/*
 * Checks the derived folders against the build tree, whose root is compiled in as QV_BUILD_DIR,
 * and against a changed environment. The tree has to be built first, since the page and the
 * companion program must exist on disk.
 */
#include "shell/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(Paths, InstallTreeIsFoundFromTheExecutable) {
  // The test binary lives in <build>/tests, beside <build>/bin: the same root as the program.
  EXPECT_EQ(paths::executable_dir(), std::filesystem::path(QV_BUILD_DIR) / "tests");
  EXPECT_EQ(paths::install_root(), std::filesystem::path(QV_BUILD_DIR));
  EXPECT_TRUE(std::filesystem::is_directory(paths::resource_dir() / "worker"));
  EXPECT_TRUE(std::filesystem::is_regular_file(paths::resource_dir() / "worker" / "index.html"));
  EXPECT_TRUE(std::filesystem::is_regular_file(paths::install_root() / "bin" / "query"));
}

TEST(Paths, UserFolders) {
  const char* saved_data = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the pointer from getenv; afterwards saved_data is only
  // tested for null.
  const std::string keep = saved_data ? saved_data : "";
  setenv("XDG_DATA_HOME", "/tmp/qv-data", 1);
  EXPECT_EQ(paths::app_data_dir(), std::filesystem::path("/tmp/qv-data/app.quorvalent.desktop"));
  setenv("XDG_DATA_HOME", "relative/ignored", 1);  // not absolute: the XDG rule falls back
  // Only the last two parts are compared, since the start of the fallback path depends on the
  // user's home folder.
  EXPECT_EQ(paths::app_data_dir().filename(), "app.quorvalent.desktop");
  EXPECT_EQ(paths::app_data_dir().parent_path().filename(), "share");
  if (saved_data) setenv("XDG_DATA_HOME", keep.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(paths::download_dir().is_absolute());
  EXPECT_EQ(paths::companion_program("query"), paths::executable_dir() / "query");
}

TEST(Paths, ResourcesStayInsideTheResourceFolder) {
  // Compares normalised paths, so the "./" in the second case has to disappear.
  EXPECT_EQ(paths::resolve_resource("docs/welcome.html"), paths::resource_dir() / "docs/welcome.html");
  EXPECT_EQ(paths::resolve_resource("worker/./index.html"), paths::resource_dir() / "worker/index.html");
  for (const char* outside : {"../bin/query", "/etc/passwd", "docs/../../x"})
    EXPECT_EQ(paths::resolve_resource(outside), std::nullopt) << outside;
}
