#include "assets.h"

#include <brotli/decode.h>

#include "asset_data.h"

namespace context {

std::optional<std::string> find_asset(std::string_view key) {
  for (std::size_t i = 0; i < kEmbeddedAssetCount; ++i) {
    const EmbeddedAsset& asset = kEmbeddedAssets[i];
    if (asset.key != key) continue;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    std::string out;
    const uint8_t* next_in = asset.data;
    size_t avail_in = asset.size;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    char buffer[16384];
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      uint8_t* next_out = reinterpret_cast<uint8_t*>(buffer);
      size_t avail_out = sizeof buffer;
      result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.append(buffer, sizeof buffer - avail_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace context
