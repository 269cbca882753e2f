// Clearing a rectangle of the render target: the device's own clear without workers, and each tile's share of
// a binned one. In: the rectangle (inside the target) and what to clear; out: colour and depth rows filled.
#include <algorithm>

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
    if (clear.depth && target.depth != nullptr && target.block_far != nullptr) {
        // A block cleared wholly holds the clear value alone; one cleared in part may hold it beside the rest.
        for (int by = clear.y1 >> DEPTH_BLOCK_LOG2; by <= (clear.y2 - 1) >> DEPTH_BLOCK_LOG2; ++by) {
            for (int bx = clear.x1 >> DEPTH_BLOCK_LOG2; bx <= (clear.x2 - 1) >> DEPTH_BLOCK_LOG2; ++bx) {
                const int left = bx << DEPTH_BLOCK_LOG2, top = by << DEPTH_BLOCK_LOG2;
                const int right = std::min(left + DEPTH_BLOCK, target.width);
                const int bottom = std::min(top + DEPTH_BLOCK, target.height);
                uint32_t& far = target.block_far[block_record_index(target.block_groups, bx, by)];
                const bool whole = clear.x1 <= left && clear.y1 <= top && clear.x2 >= right && clear.y2 >= bottom;
                far = whole ? clear.value
                            : std::max<uint32_t>(far & BLOCK_DEPTH_MASK, clear.value) | BLOCK_STALE;
            }
        }
    }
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
