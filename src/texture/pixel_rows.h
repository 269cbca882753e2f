// Byte repacks the readers share: R, G, B samples into B, G, R, X words, and B, G, R, X words copied with their top
// byte cleared. In: rows of bytes; out: the pixels in the little-endian X8R8G8B8 layout, the same on every path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::texture {

// `count` pixels of R, G, B bytes at `rgb` become B, G, R, `x` words at `out`; reads exactly 3 x count bytes.
// On the vector path simd_path() names (plain loops for SIMD_OFF and SIMD_SSE2, which has no byte shuffle).
void rgb_to_bgrx(const uint8_t* rgb, uint8_t* out, size_t count, uint8_t x);

// Copies `count` little-endian words from `words` to `out` with each top byte set to 0; the same choice of path.
void copy_clearing_top_bytes(const uint8_t* words, uint8_t* out, size_t count);

}  // namespace qv::texture
