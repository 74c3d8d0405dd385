// Look-up of the embedded assets by key; each look-up decodes the entry afresh.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace context {

// The decoded bytes of the asset with exactly this key, or nothing when there is no
// such entry or its stream does not decode.
std::optional<std::string> find_asset(std::string_view key);

}  // namespace context
