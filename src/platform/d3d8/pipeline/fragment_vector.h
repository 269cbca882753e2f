// What the SSE2 and AVX2 quad shaders share: the lane masks of a quad's stores and where a bilinear sample's
// four texels sit in a level's blocks. Internal linkage only, so each shader's file compiles its own copy for
// its own instruction set and no AVX2 code can stand in for the SSE2 file's.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "d3d8/pipeline/fragment_detail.h"

namespace qv::d3d8::pipeline::detail {
namespace {

// Row m: lane l all ones where bit l of the quad mask m is set. A constant table, so no code runs to build it.
struct alignas(16) LaneMask {
    int32_t lane[QUAD_LANES];
};
constexpr LaneMask LANE_MASKS[16] = {
#define QV_LANE_MASK(m) {{(m) & 1 ? -1 : 0, (m) & 2 ? -1 : 0, (m) & 4 ? -1 : 0, (m) & 8 ? -1 : 0}}
    QV_LANE_MASK(0),  QV_LANE_MASK(1),  QV_LANE_MASK(2),  QV_LANE_MASK(3),  QV_LANE_MASK(4),  QV_LANE_MASK(5),
    QV_LANE_MASK(6),  QV_LANE_MASK(7),  QV_LANE_MASK(8),  QV_LANE_MASK(9),  QV_LANE_MASK(10), QV_LANE_MASK(11),
    QV_LANE_MASK(12), QV_LANE_MASK(13), QV_LANE_MASK(14), QV_LANE_MASK(15),
#undef QV_LANE_MASK
};

inline __m128i lane_mask(unsigned mask)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(LANE_MASKS[mask].lane));
}

// The 16 bytes of a level's blocks at one entry: top-left, bottom-left, top-right, bottom-right texel.
inline const __m128i* block_at(const uint32_t* blocks, int32_t entry)
{
    return reinterpret_cast<const __m128i*>(reinterpret_cast<const uint64_t*>(blocks) + entry);
}

}  // namespace
}  // namespace qv::d3d8::pipeline::detail
