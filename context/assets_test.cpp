#include "context/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "context/asset_data.h"

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

TEST(EmbeddedAssets, EveryFileOfThePageBuildRoundTrips) {
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(QV_DIST_DIR)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + fs::relative(entry.path(), QV_DIST_DIR).generic_string();
    auto asset = context::find_asset(key);
    ASSERT_TRUE(asset.has_value()) << key;
    EXPECT_EQ(*asset, read(entry.path())) << key;
  }
  EXPECT_EQ(files, context::kEmbeddedAssetCount);
  EXPECT_TRUE(context::find_asset("/app.html").has_value());
  EXPECT_TRUE(context::find_asset("/signin.html").has_value());
}

TEST(EmbeddedAssets, LooksUpExactKeysOnly) {
  for (const char* key : {"app.html", "/app.htm", "/APP.html", "/app.html/", "", "/"}) {
    EXPECT_FALSE(context::find_asset(key).has_value()) << key;
  }
}
