// The sampler's fixed-point arithmetic, shared by the scalar reference and the vector shader so that both
// compute the same texel values bit for bit.
#pragma once

#include <cstdint>
#include <cstring>

#include "d3d8/pipeline/pipeline.h"

namespace qv::d3d8::pipeline::detail {

constexpr int TEXEL_FRACTION_BITS = 8;
constexpr int TEXEL_FRACTION_ONE = 1 << TEXEL_FRACTION_BITS;
constexpr int TEXEL_FRACTION_MASK = TEXEL_FRACTION_ONE - 1;
// Texel centres sit half a texel in: subtracted in 1/256 texel units.
constexpr float TEXEL_CENTRE = static_cast<float>(TEXEL_FRACTION_ONE / 2);
constexpr int LOD_FRACTION_MASK = (1 << LOD_FRACTION_BITS) - 1;
constexpr int LOD_MIN = -(64 << LOD_FRACTION_BITS);
constexpr int LOD_MAX = 64 << LOD_FRACTION_BITS;
constexpr int LOG2_TABLE_BITS = 8;
constexpr int LOG2_TABLE_SIZE = 1 << LOG2_TABLE_BITS;
constexpr int FLOAT_MANTISSA_BITS = 23;
constexpr int FLOAT_EXPONENT_MASK = 0xFF;
constexpr int FLOAT_EXPONENT_BIAS = 127;
// Texel coordinates are held within +-2^30 / 256 texels before conversion to integers.
constexpr float COORDINATE_LIMIT = 1073741824.0f;

// log2(1 + m / 256) in 1/256 units, m the top mantissa bits.
struct Log2Table {
    int16_t values[LOG2_TABLE_SIZE];
};
extern const Log2Table LOG2_TABLE;

struct LevelChoice {
    int level;      // first level read
    int next;       // second level (linear mip filter)
    int fraction;   // weight of the second level, 0..255
    DWORD filter;   // texel filter within a level
};

LevelChoice choose_levels(const DrawState& state, const float u[QUAD_LANES], const float v[QUAD_LANES]);
int wrap_coordinate(int c, int size, bool pow2, DWORD mode);
uint32_t sample_level(const SampleLevel& level, DWORD filter, float u, float v, DWORD address_u, DWORD address_v);

// The inline arithmetic has internal linkage: the AVX2 shader's file, built for AVX2, compiles its own copy
// rather than one the linker could hand to every other caller.
namespace {

// log2 of a squared footprint, halved, in 8.8 fixed point (see lod_from_rho_squared).
inline int lod_fixed(float rho_squared)
{
    if (!(rho_squared > 0.0f)) {
        return LOD_MIN;
    }
    uint32_t bits;
    std::memcpy(&bits, &rho_squared, sizeof bits);
    const int exponent = static_cast<int>((bits >> FLOAT_MANTISSA_BITS) & FLOAT_EXPONENT_MASK);
    if (exponent == FLOAT_EXPONENT_MASK) {
        return LOD_MAX;
    }
    const int index = static_cast<int>((bits >> (FLOAT_MANTISSA_BITS - LOG2_TABLE_BITS)) & (LOG2_TABLE_SIZE - 1));
    const int log2_fixed = (exponent - FLOAT_EXPONENT_BIAS) * (1 << LOD_FRACTION_BITS) + LOG2_TABLE.values[index];
    // Halved with rounding toward minus infinity: the square root of the footprint.
    return log2_fixed >> 1;
}

// The levels and filter a quad with this level of detail reads.
inline LevelChoice choose_levels_for_lod(const DrawState& state, int lod)
{
    const int last = state.texture->level_count - 1;
    LevelChoice choice{state.base_level, state.base_level, 0, state.mag_filter};
    if (lod <= 0) {
        return choice;
    }
    choice.filter = state.min_filter;
    int level = state.base_level;
    int fraction = 0;
    if (state.mip_filter == D3DTEXF_POINT) {
        level = (lod + (1 << (LOD_FRACTION_BITS - 1))) >> LOD_FRACTION_BITS;
    } else if (state.mip_filter == D3DTEXF_LINEAR || state.mip_filter == D3DTEXF_ANISOTROPIC) {
        level = lod >> LOD_FRACTION_BITS;
        fraction = lod & LOD_FRACTION_MASK;
    }
    if (level < state.base_level) {
        level = state.base_level;
        fraction = 0;
    }
    if (level >= last) {
        level = last;
        fraction = 0;
    }
    choice.level = level;
    choice.next = fraction ? level + 1 : level;
    choice.fraction = fraction;
    return choice;
}

inline float level_scale(int size)
{
    return static_cast<float>(size * TEXEL_FRACTION_ONE);
}

// floor() of a float in 1/256 texel units, held within the coordinate limit (NaN reads as the lower limit).
inline int fixed_floor(float value)
{
    value = value > -COORDINATE_LIMIT ? value : -COORDINATE_LIMIT;
    value = value < COORDINATE_LIMIT ? value : COORDINATE_LIMIT;
    int truncated = static_cast<int>(value);
    if (static_cast<float>(truncated) > value) {
        --truncated;
    }
    return truncated;
}

// One channel of a bilinear filter: two horizontal blends, then the vertical one, each rounded to 8 bits.
inline uint32_t bilinear_channel(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy)
{
    const uint32_t top = (a * (TEXEL_FRACTION_ONE - fx) + b * fx + TEXEL_FRACTION_ONE / 2) >> TEXEL_FRACTION_BITS;
    const uint32_t bottom = (c * (TEXEL_FRACTION_ONE - fx) + d * fx + TEXEL_FRACTION_ONE / 2) >> TEXEL_FRACTION_BITS;
    return (top * (TEXEL_FRACTION_ONE - fy) + bottom * fy + TEXEL_FRACTION_ONE / 2) >> TEXEL_FRACTION_BITS;
}

inline uint32_t bilinear(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, int fx, int fy)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        result |= bilinear_channel((t00 >> shift) & 0xFF, (t10 >> shift) & 0xFF, (t01 >> shift) & 0xFF,
                                   (t11 >> shift) & 0xFF, static_cast<uint32_t>(fx), static_cast<uint32_t>(fy))
                  << shift;
    }
    return result;
}

// Blend between two levels' results with weight 0..255 for the second.
inline uint32_t lerp_texels(uint32_t a, uint32_t b, int fraction)
{
    uint32_t result = 0;
    const uint32_t f = static_cast<uint32_t>(fraction);
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        result |= ((x * (TEXEL_FRACTION_ONE - f) + y * f + TEXEL_FRACTION_ONE / 2) >> TEXEL_FRACTION_BITS) << shift;
    }
    return result;
}

}  // namespace
}  // namespace qv::d3d8::pipeline::detail
