// The default window icon's pixels, decoded from resources/icons/32x32.png when the
// program was built: 32 × 32 RGBA, row by row from the top.
#pragma once
#include <cstddef>

namespace context {

inline constexpr std::size_t kWindowIconSide = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSide * kWindowIconSide * 4;
extern const unsigned char kWindowIconPixels[kWindowIconBytes];

}  // namespace context
