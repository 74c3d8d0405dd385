#include "context/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace context {
namespace {

// One Brotli stream that must yield exactly `size` bytes and end exactly at the end
// of `stream`; nothing otherwise.
std::optional<std::string> decode_asset(std::span<const unsigned char> stream, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out(size, '\0');
  const uint8_t* next_in = stream.data();
  size_t avail_in = stream.size();
  uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data());
  size_t avail_out = out.size();
  BrotliDecoderResult result =
      BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
  if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // The stream holds more than the file did: try one more byte to be sure.
    uint8_t extra = 0;
    uint8_t* extra_out = &extra;
    size_t extra_avail = 1;
    result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &extra_avail, &extra_out, nullptr);
    if (extra_avail == 0) return std::nullopt;
  }
  // Complete, with nothing left over on either side: anything else is a broken entry.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || avail_out != 0) return std::nullopt;
  return out;
}

}  // namespace

const AssetEntry* AssetTable::entry(std::string_view key) const {
  auto found = std::lower_bound(entries.begin(), entries.end(), key,
                                [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  if (found == entries.end() || found->key != key) return nullptr;
  return &*found;
}

std::optional<std::string> AssetTable::find(std::string_view key) const {
  const AssetEntry* found = entry(key);
  if (found == nullptr) return std::nullopt;
  return decode_asset(found->content(), found->size);
}

std::vector<CspHash> AssetTable::csp_hashes(std::string_view pageKey) const {
  std::vector<CspHash> out;
  for (std::string_view hash : scriptHashes) out.push_back({CspHash::Kind::Script, std::string(hash)});
  for (const PageHashes& page : pageHashes) {
    if (page.page != pageKey) continue;
    for (std::string_view hash : page.hashes) out.push_back({CspHash::Kind::Script, std::string(hash)});
  }
  return out;
}

void EmbeddedAssets::iterate(const std::function<void(std::string_view, std::span<const unsigned char>)>& visit) const {
  for (const AssetEntry& entry : table_.entries) visit(entry.key, entry.content());
}

}  // namespace context
