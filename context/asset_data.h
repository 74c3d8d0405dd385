// The raw embedded assets, as the build-time generator writes them: one Brotli stream
// per file of the page build, keyed by "/" + its path, and the scripts' CSP hashes.
#pragma once
#include <cstddef>
#include <string_view>

namespace context {

struct EmbeddedAsset {
  std::string_view key;
  const unsigned char* data;
  std::size_t size;
};

struct EmbeddedScriptHash {
  std::string_view key;
  std::string_view hash;
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;
extern const EmbeddedScriptHash kEmbeddedScriptHashes[];
extern const std::size_t kEmbeddedScriptHashCount;

}  // namespace context
