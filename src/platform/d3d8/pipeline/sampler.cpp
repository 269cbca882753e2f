// Texture sampling, the scalar reference: level of detail from a quad's texture-coordinate differences, point
// and bilinear texel filters in 8-bit fixed point, linear blending between mip levels, wrap/clamp/mirror.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d8/pipeline/sampler_detail.h"

namespace qv::d3d8::pipeline {

namespace detail {

// Turns four texture-coordinate pairs into four 32-bit texels. sample_quad_scalar first asks
// choose_levels for one level choice that the whole quad shares, then sends each lane through
// sample_level, which picks the point or bilinear path. Both paths scale to 1/256 texel units,
// floor, and let wrap_coordinate bring the index into range before texel reads memory. The table
// below feeds lod_fixed, which the level choice rests on.
const Log2Table LOG2_TABLE = [] {
    Log2Table table{};
    for (int i = 0; i < LOG2_TABLE_SIZE; ++i) {
        // The half step samples the middle of each mantissa bucket: entry 128 stands for 1.502 and
        // stores 150, in 1/256 units.
        const double value = std::log2(1.0 + (i + 0.5) / LOG2_TABLE_SIZE) * (1 << LOD_FRACTION_BITS);
        table.values[i] = static_cast<int16_t>(std::floor(value + 0.5));
    }
    // Exact powers of two keep their whole level of detail.
    table.values[0] = 0;
    return table;
}();

// Maps any integer texel index into 0..size-1, which texel relies on because it checks no bounds.
// Size must be at least 1.
int wrap_coordinate(int c, int size, bool pow2, DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_BORDER: return std::clamp(c, 0, size - 1);
    case D3DTADDRESS_MIRROR: {
        const int period = 2 * size;
        int m = c % period;
        if (m < 0) {
            m += period;
        }
        // The edge texel repeats at each fold: with size 4, c = 4 gives 3, and c = -1 becomes 7
        // and then 0.
        return m < size ? m : period - 1 - m;
    }
    default:
        if (pow2) {
            // The mask also handles negatives, -1 & 3 being 3, but holds only for power-of-two
            // sizes.
            return c & (size - 1);
        } else {
            const int m = c % size;
            // The remainder takes the sign of c, so -1 % 3 is -1 and needs size added to reach 2.
            return m < 0 ? m + size : m;
        }
    }
}

uint32_t texel(const SampleLevel& level, int x, int y)
{
    return level.texels[static_cast<size_t>(y) * static_cast<size_t>(level.stride) + static_cast<size_t>(x)];
}

uint32_t sample_point(const SampleLevel& level, float u, float v, DWORD address_u, DWORD address_v)
{
    const int sx = fixed_floor(u * level_scale(level.width));
    const int sy = fixed_floor(v * level_scale(level.height));
    const int x = wrap_coordinate(sx >> TEXEL_FRACTION_BITS, level.width, level.pow2, address_u);
    const int y = wrap_coordinate(sy >> TEXEL_FRACTION_BITS, level.height, level.pow2, address_v);
    return texel(level, x, y);
}

uint32_t sample_bilinear(const SampleLevel& level, float u, float v, DWORD address_u, DWORD address_v)
{
    // Moving back half a texel puts the blend between centres. With width 4, u = 0.5 gives 512 -
    // 128 = 384: texel 1 with fraction 128, an even mix with texel 2.
    const int sx = fixed_floor(u * level_scale(level.width) - TEXEL_CENTRE);
    const int sy = fixed_floor(v * level_scale(level.height) - TEXEL_CENTRE);
    const int fx = sx & TEXEL_FRACTION_MASK, fy = sy & TEXEL_FRACTION_MASK;
    const int x0 = wrap_coordinate(sx >> TEXEL_FRACTION_BITS, level.width, level.pow2, address_u);
    // The neighbour is addressed separately, since it may wrap or clamp where x0 does not.
    const int x1 = wrap_coordinate((sx >> TEXEL_FRACTION_BITS) + 1, level.width, level.pow2, address_u);
    const int y0 = wrap_coordinate(sy >> TEXEL_FRACTION_BITS, level.height, level.pow2, address_v);
    const int y1 = wrap_coordinate((sy >> TEXEL_FRACTION_BITS) + 1, level.height, level.pow2, address_v);
    return bilinear(texel(level, x0, y0), texel(level, x1, y0), texel(level, x0, y1), texel(level, x1, y1), fx,
                    fy);
}

uint32_t sample_level(const SampleLevel& level, DWORD filter, float u, float v, DWORD address_u, DWORD address_v)
{
    return (filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC)
               ? sample_bilinear(level, u, v, address_u, address_v)
               : sample_point(level, u, v, address_u, address_v);
}

}  // namespace detail

using namespace detail;

int lod_from_rho_squared(float rho_squared)
{
    return lod_fixed(rho_squared);
}

// Lanes 1 and 2 are differenced against lane 0 for the x and y steps; lane 3 is not read.
// Footprints are measured in level 0 texels, even when base_level is higher.
LevelChoice detail::choose_levels(const DrawState& state, const float u[QUAD_LANES], const float v[QUAD_LANES])
{
    const SampleTexture& texture = *state.texture;
    const float width = static_cast<float>(texture.levels[0].width);
    const float height = static_cast<float>(texture.levels[0].height);
    const float dudx = (u[1] - u[0]) * width, dvdx = (v[1] - v[0]) * height;
    const float dudy = (u[2] - u[0]) * width, dvdy = (v[2] - v[0]) * height;
    const float along_x = dudx * dudx + dvdx * dvdx;
    const float along_y = dudy * dudy + dvdy * dvdy;
    const float rho_squared = along_x > along_y ? along_x : along_y;
    // No square root is needed because lod_fixed halves the logarithm: a step of 2 texels gives 4,
    // whose log2 of 2 halves to level 1. The bias is added in the same fixed-point units.
    const int lod = lod_fixed(rho_squared) + state.lod_bias;
    return choose_levels_for_lod(state, lod);
}

void sample_quad_scalar(const DrawState& state, const float u[QUAD_LANES], const float v[QUAD_LANES],
                        uint32_t out[QUAD_LANES])
{
    const LevelChoice choice = choose_levels(state, u, v);
    const SampleTexture& texture = *state.texture;
    for (int lane = 0; lane < QUAD_LANES; ++lane) {
        const uint32_t first = sample_level(texture.levels[choice.level], choice.filter, u[lane], v[lane],
                                            state.address_u, state.address_v);
        // A zero fraction means the second level has no weight, so its read is skipped.
        if (choice.fraction == 0) {
            out[lane] = first;
        } else {
            const uint32_t second = sample_level(texture.levels[choice.next], choice.filter, u[lane], v[lane],
                                                 state.address_u, state.address_v);
            out[lane] = lerp_texels(first, second, choice.fraction);
        }
    }
}

}  // namespace qv::d3d8::pipeline
