// Byte repacks the readers share: R, G, B samples into B, G, R, X words, and the top byte of B, G, R, X words
// cleared. In: rows of bytes; out: the same pixels in the little-endian X8R8G8B8 layout, the same bytes on every path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::texture {

// `count` pixels of R, G, B bytes at `rgb` become B, G, R, `x` words at `out`; reads exactly 3 x count bytes.
// On the vector path simd_path() names (plain loops for SIMD_OFF and SIMD_SSE2, which has no byte shuffle).
void rgb_to_bgrx(const uint8_t* rgb, uint8_t* out, size_t count, uint8_t x);

// Sets the top byte of `count` little-endian words at `words` to 0; the same choice of path.
void clear_top_bytes(uint8_t* words, size_t count);

}  // namespace qv::texture
