// Clearing a rectangle of the render target: the device's own clear without workers, and each tile's share of
// a binned one. In: the rectangle (inside the target) and what to clear; out: colour and depth rows filled.
#include "d3d8/pipeline/tiles.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::d3d8::pipeline {

namespace {

// Fills a row 16 bytes at a time (the compiler leaves a plain fill element by element at this optimisation level).
template <typename T>
void fill_row(T* out, int count, T value)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i block = sizeof(T) == 4 ? _mm_set1_epi32(static_cast<int>(value))
                                         : _mm_set1_epi16(static_cast<int16_t>(value));
    constexpr int PER_BLOCK = 16 / sizeof(T);
    for (; i + PER_BLOCK <= count; i += PER_BLOCK) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), block);
    }
#endif
    for (; i < count; ++i) {
        out[i] = value;
    }
}

}  // namespace

void clear_rect(const RenderTarget& target, const TileClear& clear)
{
    const int width = clear.x2 - clear.x1;
    for (int y = clear.y1; y < clear.y2; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(target.pitch);
        if (clear.colour) {
            fill_row(target.color + row + clear.x1, width, clear.pixel);
        }
        if (clear.depth && target.depth != nullptr) {
            fill_row(target.depth + row + clear.x1, width, clear.value);
        }
    }
}

}  // namespace qv::d3d8::pipeline
