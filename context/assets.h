// The embedded asset table: every file of the page build, compressed, compiled into
// the program. Look-ups decode the entry afresh; nothing is decoded or copied at start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace context {

// One file of the page build: its key ("/" + path relative to the build folder) and
// its bytes as one Brotli stream, read in place from the program image.
struct AssetEntry {
  std::string_view key;
  const unsigned char* stored;
  std::size_t storedSize;
  // The size of the file itself; a stream that decodes to any other size is broken.
  std::size_t size;

  std::span<const unsigned char> content() const { return {stored, storedSize}; }
};

// Hashes of scripts written inline in one page (none in our pages).
struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// A content-security-policy source expression with the kind it applies to.
struct CspHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string hash;  // "'sha256-…'"
  bool operator==(const CspHash&) const = default;
};

// The descriptor the generator writes: spans over constant data, cheap to copy.
// `entries` is sorted by key (byte order) so look-ups are a binary search.
struct AssetTable {
  std::span<const AssetEntry> entries;
  // "'sha256-" + base64(SHA-256(uncompressed script)) + "'", one per script.
  std::span<const std::string_view> scriptHashes;
  std::span<const PageHashes> pageHashes;

  // The decoded bytes of the entry with exactly this key; nothing when there is no
  // such entry or its stream does not decode to exactly its size.
  std::optional<std::string> find(std::string_view key) const;
  // The entry with exactly this key, still compressed.
  const AssetEntry* entry(std::string_view key) const;
  // The script hashes and the page's own inline hashes, tagged.
  std::vector<CspHash> csp_hashes(std::string_view pageKey) const;
};

// The table generated from the page build and linked into the program.
const AssetTable& embedded_asset_table();

// The shell's view of the assets: what it serves pages from.
class Assets {
 public:
  virtual ~Assets() = default;
  // Called once when the application is built.
  virtual void setup() {}
  // The decoded bytes for a request path made into a key ("/app.html"), or nothing.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  // Every key with its stored (compressed) bytes.
  virtual void iterate(const std::function<void(std::string_view key, std::span<const unsigned char> stored)>& visit) const = 0;
  // What a content-security policy for this page would list; read only while one is configured.
  virtual std::vector<CspHash> csp_hashes(std::string_view pageKey) const = 0;
};

// Assets served from an asset table (the embedded one in the program).
class EmbeddedAssets final : public Assets {
 public:
  explicit EmbeddedAssets(const AssetTable& table) : table_(table) {}
  std::optional<std::string> get(std::string_view key) const override { return table_.find(key); }
  void iterate(const std::function<void(std::string_view, std::span<const unsigned char>)>& visit) const override;
  std::vector<CspHash> csp_hashes(std::string_view pageKey) const override { return table_.csp_hashes(pageKey); }
  const AssetTable& table() const { return table_; }

 private:
  AssetTable table_;
};

// The decoded bytes of the embedded asset with exactly this key.
inline std::optional<std::string> find_asset(std::string_view key) { return embedded_asset_table().find(key); }

}  // namespace context
