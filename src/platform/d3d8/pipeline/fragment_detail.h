// The fragment stage's per-pixel arithmetic, shared by the scalar reference and the vector shader.
#pragma once

#include <cstdint>
#include <cstring>

#include "d3d8/pipeline/pipeline.h"

namespace qv::d3d8::pipeline::detail {

constexpr float LANE_X[QUAD_LANES] = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr float LANE_Y[QUAD_LANES] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr float DEPTH_SCALE = 65535.0f;
constexpr float CHANNEL_LIMIT = 255.0f;
// The back buffer's X byte is written opaque.
constexpr uint32_t OPAQUE_PIXEL = 0xFF000000u;

// The plane at (fx, fy) relative to its anchor, in one fixed order of operations.
inline float interpolate(const Plane& p, float fx, float fy)
{
    return (p.a0 + p.dadx * fx) + p.dady * fy;
}

bool compare(DWORD func, uint32_t value, uint32_t reference);
// Texture stage 0: colour and alpha operations over diffuse, texel and texture factor.
uint32_t combine(const DrawState& state, uint32_t diffuse, uint32_t texel);
uint32_t blend(const DrawState& state, uint32_t src, uint32_t dst);
uint32_t to_depth(float z);
uint32_t to_channel(float c);

// The vector quad shader the processor runs (fragment_dispatch.cpp); the scalar one where it has no vector unit.
QuadShader vector_quad_shader();

// The vector quad shaders: SSE2 a quad at a time (fragment_sse2.cpp), AVX2 two (fragment_avx2.cpp, built for
// AVX2 and called only on processors that have it).
void shade_quads_sse2(const DrawState& state, const RenderTarget& target, const TriangleSetup& setup,
                      const QuadBatch& quads);
void shade_quads_avx2(const DrawState& state, const RenderTarget& target, const TriangleSetup& setup,
                      const QuadBatch& quads);
// One quad through the SSE2 shader (the AVX2 shader's odd one at the end of a batch).
void shade_quad_sse2(const DrawState& state, const RenderTarget& target, const TriangleSetup& setup, int x, int y,
                     unsigned mask);

}  // namespace qv::d3d8::pipeline::detail
