// Fragment stage, the AVX2 path for the game's state: two 2 x 2 quads of a batch at once, computing exactly what
// the scalar reference computes. Built for AVX2 alone; fragment_dispatch.cpp runs it only where the processor has it.
#if defined(__AVX2__)
#include <limits>

#include "d3d8/pipeline/fragment_vector.h"
#include "d3d8/pipeline/sampler_detail.h"

namespace qv::d3d8::pipeline {

namespace {

using namespace detail;

// Everything here is compiled for AVX2, so it calls only functions of its own file, of internal linkage or
// defined elsewhere: a header's inline function with external linkage would be compiled here too, and the
// linker could take this copy for every caller (tests/platform/avx2_object_check.sh checks the object). The
// helpers marked always_inline are inlined into the pair shader: their results stay in registers.

// A level of detail no quad has: the first quad of a batch chooses its levels.
constexpr int NO_LOD = std::numeric_limits<int>::min();

struct Planes8 {
    __m256 a0[ATTR_COUNT];
    __m256 dadx[ATTR_COUNT];
    __m256 dady[ATTR_COUNT];
};

inline __m256 interpolate8(const Planes8& p, int attr, __m256 fx, __m256 fy)
{
    return _mm256_add_ps(_mm256_add_ps(p.a0[attr], _mm256_mul_ps(p.dadx[attr], fx)), _mm256_mul_ps(p.dady[attr], fy));
}

// fixed_floor's clamps, then a rounding towards minus infinity: within the clamps that is the same whole number
// as its truncation and step down.
inline __m256i fixed_floor8(__m256 value)
{
    value = _mm256_max_ps(value, _mm256_set1_ps(-COORDINATE_LIMIT));
    value = _mm256_min_ps(value, _mm256_set1_ps(COORDINATE_LIMIT));
    return _mm256_cvttps_epi32(_mm256_round_ps(value, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// lerp16's result from a weight given as f << 7: a + ((b - a) * f + 128) >> 8 (rounding toward minus infinity) is
// (a * (256 - f) + b * f + 128) >> 8 exactly, and the rounded high product of (b - a) and f << 7 is that shifted
// term, so a lerp costs a subtraction, a multiply and an addition.
constexpr int WEIGHT_SHIFT = 15 - TEXEL_FRACTION_BITS;

inline __m256i lerp16x(__m256i a, __m256i b, __m256i f_shifted)
{
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), f_shifted));
}

inline __m256i weight16x(int fraction)
{
    return _mm256_set1_epi16(static_cast<int16_t>(fraction << WEIGHT_SHIFT));
}

inline __m256i div255_16x(__m256i x)
{
    const __m256i t = _mm256_add_epi16(x, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// The pair shader's eight lanes hold the top rows of both quads, then their bottom rows: quad a's lanes 0-1,
// quad b's lanes 0-1, quad a's lanes 2-3, quad b's lanes 2-3. Each quad's 16-bit colours have its top row in the
// low half and its bottom row in the high half, so both layouts split the same way and moving between them
// never crosses the halves.
constexpr int PAIR_LANE_A[QUAD_LANES] = {0, 1, 4, 5};
constexpr int PAIR_LANE_B[QUAD_LANES] = {2, 3, 6, 7};

// Two quads' lane weights (each below 256), shifted for lerp16x and repeated over the channels, in the layout
// of each quad's 16-bit colours.
inline void spread_weights_pair(__m256i w, __m256i& quad_a, __m256i& quad_b)
{
    const __m256i repeat_a = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0, 1,
                                              4, 5, 4, 5, 4, 5, 4, 5);
    const __m256i repeat_b = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8,
                                              9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    w = _mm256_slli_epi32(w, WEIGHT_SHIFT);
    quad_a = _mm256_shuffle_epi8(w, repeat_a);
    quad_b = _mm256_shuffle_epi8(w, repeat_b);
}

// One quad's bilinear neighbourhoods in the layout of its 16-bit colours, from the entries of its lanes.
inline void block_quad(const uint32_t* blocks, const int32_t* entries, const int (&lanes)[QUAD_LANES],
                               __m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
    const auto load = [blocks, entries](int lane) { return _mm_loadu_si128(block_at(blocks, entries[lane])); };
    const __m256i even = _mm256_setr_m128i(load(lanes[0]), load(lanes[2]));
    const __m256i odd = _mm256_setr_m128i(load(lanes[1]), load(lanes[3]));
    const __m256i left = _mm256_unpacklo_epi32(even, odd);
    const __m256i right = _mm256_unpackhi_epi32(even, odd);
    const __m256i zero = _mm256_setzero_si256();
    a = _mm256_unpacklo_epi8(left, zero);
    c = _mm256_unpackhi_epi8(left, zero);
    b = _mm256_unpacklo_epi8(right, zero);
    d = _mm256_unpackhi_epi8(right, zero);
}

// One value for quad a's lanes, another for quad b's.
inline __m256 pair_ps(float a, float b)
{
    return _mm256_setr_ps(a, a, b, b, a, a, b, b);
}

inline __m256i pair_epi32(int a, int b)
{
    return _mm256_setr_epi32(a, a, b, b, a, a, b, b);
}

// Where two quads read: each its own wrapped power-of-two level.
struct LevelPair {
    __m256 scale_x, scale_y;
    __m256i mask_x, mask_y, shift;
    const uint32_t* blocks_a;
    const uint32_t* blocks_b;
};

[[gnu::always_inline]] inline LevelPair level_pair(const SampleLevel& first, const SampleLevel& second)
{
    if (&first == &second) {
        // The usual case, both quads on one level: broadcasts instead of two halves.
        return {_mm256_set1_ps(level_scale(first.width)), _mm256_set1_ps(level_scale(first.height)),
                _mm256_set1_epi32(first.width - 1),       _mm256_set1_epi32(first.height - 1),
                _mm256_set1_epi32(first.width_log2),      first.blocks,
                first.blocks};
    }
    return {pair_ps(level_scale(first.width), level_scale(second.width)),
            pair_ps(level_scale(first.height), level_scale(second.height)),
            pair_epi32(first.width - 1, second.width - 1),
            pair_epi32(first.height - 1, second.height - 1),
            pair_epi32(first.width_log2, second.width_log2),
            first.blocks,
            second.blocks};
}

// The last pair of levels a batch read, kept with its broadcast constants.
struct LevelMemo {
    const SampleLevel* first = nullptr;
    const SampleLevel* second = nullptr;
    LevelPair pair;
};

[[gnu::always_inline]] inline const LevelPair& remembered_pair(LevelMemo& memo, const SampleLevel& first,
                                                       const SampleLevel& second)
{
    if (memo.first != &first || memo.second != &second) {
        memo.pair = level_pair(first, second);
        memo.first = &first;
        memo.second = &second;
    }
    return memo.pair;
}

// Where two quads' bilinear samples read (entries of their levels' blocks) and their 1/256 texel fractions.
struct PairFetch {
    alignas(32) int32_t at[8];
    __m256i fx, fy;
    const uint32_t* blocks_a;
    const uint32_t* blocks_b;
};

[[gnu::always_inline]] inline void fetch_addresses8(const LevelPair& levels, __m256 u, __m256 v, PairFetch& out)
{
    const __m256 centre = _mm256_set1_ps(TEXEL_CENTRE);
    const __m256i sx = fixed_floor8(_mm256_sub_ps(_mm256_mul_ps(u, levels.scale_x), centre));
    const __m256i sy = fixed_floor8(_mm256_sub_ps(_mm256_mul_ps(v, levels.scale_y), centre));
    const __m256i fraction = _mm256_set1_epi32(TEXEL_FRACTION_MASK);
    out.fx = _mm256_and_si256(sx, fraction);
    out.fy = _mm256_and_si256(sy, fraction);
    const __m256i x0 = _mm256_and_si256(_mm256_srai_epi32(sx, TEXEL_FRACTION_BITS), levels.mask_x);
    const __m256i y0 = _mm256_and_si256(_mm256_srai_epi32(sy, TEXEL_FRACTION_BITS), levels.mask_y);
    // Entry y * (width + 1) + x, as in sample_level4.
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.at),
                       _mm256_add_epi32(_mm256_add_epi32(_mm256_sllv_epi32(y0, levels.shift), y0), x0));
    out.blocks_a = levels.blocks_a;
    out.blocks_b = levels.blocks_b;
}

// The bilinear samples of two quads from the texels where fetch_addresses8 found them.
[[gnu::always_inline]] inline void fetch_samples8(const PairFetch& fetch, __m256i& quad_a, __m256i& quad_b)
{
    __m256i wx_a, wx_b, wy_a, wy_b;
    spread_weights_pair(fetch.fx, wx_a, wx_b);
    spread_weights_pair(fetch.fy, wy_a, wy_b);
    __m256i a, b, c, d;
    block_quad(fetch.blocks_a, fetch.at, PAIR_LANE_A, a, b, c, d);
    quad_a = lerp16x(lerp16x(a, b, wx_a), lerp16x(c, d, wx_a), wy_a);
    block_quad(fetch.blocks_b, fetch.at, PAIR_LANE_B, a, b, c, d);
    quad_b = lerp16x(lerp16x(a, b, wx_b), lerp16x(c, d, wx_b), wy_b);
}

inline __m256i to_channel8(__m256 c)
{
    c = _mm256_max_ps(c, _mm256_setzero_ps());
    c = _mm256_min_ps(c, _mm256_set1_ps(CHANNEL_LIMIT));
    return _mm256_cvttps_epi32(_mm256_add_ps(c, _mm256_set1_ps(0.5f)));
}

// Blends (when asked and not opaque), packs and writes one quad's 16-bit colours under its mask; its depths,
// when given, are at depth[0], depth[1] (top row) and depth[4], depth[5] (bottom row).
[[gnu::always_inline]] inline void finish_quad(bool blend, const RenderTarget& target, __m256i colour, size_t row0,
                                       unsigned mask, const int32_t* depth)
{
    const size_t row1 = row0 + static_cast<size_t>(target.pitch);
    uint64_t old0, old1;
    std::memcpy(&old0, target.color + row0, sizeof old0);
    std::memcpy(&old1, target.color + row1, sizeof old1);
    const __m128i old = _mm_set_epi64x(static_cast<long long>(old1), static_cast<long long>(old0));
    __m128i pixels = _mm_packus_epi16(_mm256_castsi256_si128(colour), _mm256_extracti128_si256(colour, 1));
    const __m128i opaque_alpha = _mm_set1_epi32(static_cast<int>(OPAQUE_PIXEL));
    const bool all_opaque =
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(pixels, opaque_alpha), opaque_alpha)) == 0xFFFF;
    if (blend && !all_opaque) {
        const __m256i dst = _mm256_cvtepu8_epi16(old);
        const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(colour, 0xFF), 0xFF);
        colour = div255_16x(_mm256_add_epi16(_mm256_mullo_epi16(colour, alpha),
                                             _mm256_mullo_epi16(dst, _mm256_sub_epi16(_mm256_set1_epi16(255), alpha))));
        pixels = _mm_packus_epi16(_mm256_castsi256_si128(colour), _mm256_extracti128_si256(colour, 1));
    }
    pixels = _mm_or_si128(pixels, opaque_alpha);
    constexpr unsigned FULL = 0xFu;
    const __m128i keep = lane_mask(mask);
    const __m128i written =
        mask == FULL ? pixels : _mm_or_si128(_mm_and_si128(keep, pixels), _mm_andnot_si128(keep, old));
    const uint64_t new0 = static_cast<uint64_t>(_mm_cvtsi128_si64(written));
    const uint64_t new1 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(written, written)));
    std::memcpy(target.color + row0, &new0, sizeof new0);
    std::memcpy(target.color + row1, &new1, sizeof new1);
    if (depth != nullptr) {
        uint16_t* d = target.depth;
        if (mask == FULL) {
            // Depths are below 65536: two to a 32-bit store per row.
            const uint32_t top = static_cast<uint32_t>(depth[0]) | static_cast<uint32_t>(depth[1]) << 16;
            const uint32_t bottom = static_cast<uint32_t>(depth[4]) | static_cast<uint32_t>(depth[5]) << 16;
            std::memcpy(d + row0, &top, sizeof top);
            std::memcpy(d + row1, &bottom, sizeof bottom);
        } else {
            if (mask & 1) d[row0] = static_cast<uint16_t>(depth[0]);
            if (mask & 2) d[row0 + 1] = static_cast<uint16_t>(depth[1]);
            if (mask & 4) d[row1] = static_cast<uint16_t>(depth[4]);
            if (mask & 8) d[row1 + 1] = static_cast<uint16_t>(depth[5]);
        }
    }
}

// Two whole quads side by side written as two rows of four pixels. Declines (writing nothing) when a blend
// would change a pixel, which the per-quad path handles.
[[gnu::always_inline]] inline bool finish_row_pair(bool blend, const RenderTarget& target, __m256i colour_a,
                                           __m256i colour_b, size_t row0, const int32_t* depth)
{
    // Per half: the top row's four pixels, then the bottom row's.
    const __m256i pixels = _mm256_packus_epi16(colour_a, colour_b);
    const __m256i opaque_alpha = _mm256_set1_epi32(static_cast<int>(OPAQUE_PIXEL));
    if (blend &&
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(pixels, opaque_alpha), opaque_alpha)) != -1) {
        return false;
    }
    const __m256i written = _mm256_or_si256(pixels, opaque_alpha);
    const size_t row1 = row0 + static_cast<size_t>(target.pitch);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target.color + row0), _mm256_castsi256_si128(written));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target.color + row1), _mm256_extracti128_si256(written, 1));
    if (depth != nullptr) {
        // Eight depths below 65536 pack without saturation, each half a row of four.
        const __m256i z = _mm256_load_si256(reinterpret_cast<const __m256i*>(depth));
        const __m256i packed = _mm256_packus_epi32(z, z);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target.depth + row0), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target.depth + row1), _mm256_extracti128_si256(packed, 1));
    }
    return true;
}

// The last level of detail a batch turned into levels (at first one no quad has).
// choose_levels_for_lod with the draw's fields read once a batch (the filter within a level is linear here, so
// only the levels and the weight between them are chosen): the terrain, seen at a slant, changes its level of
// detail from nearly every pair to the next.
struct LevelRule {
    int base;   // D3DTSS_MAXMIPLEVEL, clamped to the chain
    int last;   // the chain's last level
    DWORD mip;  // D3DTSS_MIPFILTER
};

[[gnu::always_inline]] inline LevelChoice choose_levels_by(const LevelRule& rule, int lod)
{
    LevelChoice choice{rule.base, rule.base, 0, D3DTEXF_LINEAR};
    if (lod <= 0) {
        return choice;
    }
    int level = rule.base;
    int fraction = 0;
    if (rule.mip == D3DTEXF_POINT) {
        level = (lod + (1 << (LOD_FRACTION_BITS - 1))) >> LOD_FRACTION_BITS;
    } else if (rule.mip == D3DTEXF_LINEAR || rule.mip == D3DTEXF_ANISOTROPIC) {
        level = lod >> LOD_FRACTION_BITS;
        fraction = lod & LOD_FRACTION_MASK;
    }
    if (level < rule.base) {
        level = rule.base;
        fraction = 0;
    }
    if (level >= rule.last) {
        level = rule.last;
        fraction = 0;
    }
    choice.level = level;
    choice.next = fraction ? level + 1 : level;
    choice.fraction = fraction;
    return choice;
}

struct LodMemo {
    LevelRule rule;
    int lod;
    LevelChoice choice;
    LevelMemo levels;  // the first levels read
    LevelMemo next;    // the second levels of a linear mip filter
};

// A draw's settings that the pair shader reads, copied once per batch so that the pixel stores cannot make the
// compiler read them again.
struct PairDraw {
    RenderTarget target;
    const SampleTexture* texture;
    bool depth_buffer;  // a depth test against a buffer
    bool write_depth;
    bool blend;
    bool constant_colour;
    uint32_t colour;
    __m128 anchor;              // x0, x0, y0, y0: the planes' anchor
    __m256 level0_width;        // the texture's first level's size, for the level of detail
    __m256 level0_height;
};

// A pair's work up to its texel addresses; the rest (texel loads, colour, writes) comes one pair later, so
// that the next pair's arithmetic runs while this pair's texels arrive. The quads of a batch belong to one
// triangle and never share a pixel, so the depth read ahead is the one the writes in between leave.
struct PairFront {
    bool side_by_side;        // quad b is the one right of quad a, in the same row pair
    unsigned mask_a, mask_b;  // lanes still drawn; none when the depth test failed them all
    bool trilinear;
    int fraction_a, fraction_b;
    size_t row_a, row_b;
    __m256 fx, fy, w;
    alignas(32) int32_t depth[8];
    PairFetch first, next;
};

// What a batch's triangle gives every lane as its diffuse colour: opaque white (which leaves the texel as it
// is), one other colour, or colours interpolated lane by lane. The pair shader is compiled for each, with and
// without a texture and with and without blending, so that its inner loop tests none of them.
enum class Diffuse { WHITE, CONSTANT, VARYING };

template <bool TEXTURED, Diffuse DIFFUSE>
[[gnu::always_inline]] inline void pair_front(const DrawState& state, const PairDraw& draw, const Planes8& planes,
                                      LodMemo& memo, const QuadBatch& quads, int q, PairFront& f)
{
    const int xa = quads.x[q], ya = quads.y[q], xb = quads.x[q + 1], yb = quads.y[q + 1];
    unsigned mask_a = quads.mask[q], mask_b = quads.mask[q + 1];
    const RenderTarget& target = draw.target;
    const __m256 lane_x = _mm256_setr_ps(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    const __m256 lane_y = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    // Both quads' corners at once: x - x0 and y - y0 of each, converted and subtracted as the reference does.
    const __m128i corners = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&quads.x[q])),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&quads.y[q])));
    const __m128 offsets = _mm_sub_ps(_mm_cvtepi32_ps(corners), draw.anchor);
    const __m256 both = _mm256_set_m128(offsets, offsets);
    const __m256 fx = _mm256_add_ps(_mm256_permutevar8x32_ps(both, _mm256_setr_epi32(0, 0, 1, 1, 0, 0, 1, 1)), lane_x);
    const __m256 fy = _mm256_add_ps(_mm256_permutevar8x32_ps(both, _mm256_setr_epi32(2, 2, 3, 3, 2, 2, 3, 3)), lane_y);
    const size_t pitch = static_cast<size_t>(target.pitch);
    const size_t row_a = static_cast<size_t>(ya) * pitch + static_cast<size_t>(xa);
    const size_t row_b = static_cast<size_t>(yb) * pitch + static_cast<size_t>(xb);
    f.side_by_side = yb == ya && xb == xa + 2;
    f.row_a = row_a;
    f.row_b = row_b;
    if (DIFFUSE == Diffuse::VARYING) {
        f.fx = fx;
        f.fy = fy;
    }

    if (draw.depth_buffer) {
        __m256 z = interpolate8(planes, ATTR_Z, fx, fy);
        z = _mm256_max_ps(z, _mm256_setzero_ps());
        z = _mm256_min_ps(z, _mm256_set1_ps(1.0f));
        const __m256i zi =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(z, _mm256_set1_ps(DEPTH_SCALE)), _mm256_set1_ps(0.5f)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(f.depth), zi);
        uint32_t d[4];
        std::memcpy(&d[0], target.depth + row_a, sizeof d[0]);
        std::memcpy(&d[1], target.depth + row_a + pitch, sizeof d[1]);
        std::memcpy(&d[2], target.depth + row_b, sizeof d[2]);
        std::memcpy(&d[3], target.depth + row_b + pitch, sizeof d[3]);
        // In lane order: quad a's top row, quad b's, then the bottom rows.
        const __m256i stored =
            _mm256_cvtepu16_epi32(_mm_setr_epi32(static_cast<int>(d[0]), static_cast<int>(d[2]),
                                                 static_cast<int>(d[1]), static_cast<int>(d[3])));
        // The failures put back in quad order for the masks: quad a's four lanes, then quad b's.
        const __m256i failed = _mm256_permutevar8x32_epi32(_mm256_cmpgt_epi32(zi, stored),
                                                           _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
        const unsigned fails = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(failed)));
        mask_a &= ~fails & 0xFu;
        mask_b &= ~(fails >> 4) & 0xFu;
    }
    f.mask_a = mask_a;
    f.mask_b = mask_b;
    if ((mask_a | mask_b) == 0) {
        return;
    }

    const __m256 w = _mm256_div_ps(_mm256_set1_ps(1.0f), interpolate8(planes, ATTR_WINV, fx, fy));
    if (DIFFUSE == Diffuse::VARYING) {
        f.w = w;
    }
    f.trilinear = false;
    if (TEXTURED) {
        const __m256 u = _mm256_mul_ps(interpolate8(planes, ATTR_UW, fx, fy), w);
        const __m256 v = _mm256_mul_ps(interpolate8(planes, ATTR_VW, fx, fy), w);

        const SampleTexture& texture = *draw.texture;
        // Differences from each quad's lane 0 (lane 0 of quad a, lane 2 of quad b).
        const __m256i first_lane = _mm256_setr_epi32(0, 0, 2, 2, 0, 0, 2, 2);
        const __m256 du = _mm256_mul_ps(_mm256_sub_ps(u, _mm256_permutevar8x32_ps(u, first_lane)), draw.level0_width);
        const __m256 dv = _mm256_mul_ps(_mm256_sub_ps(v, _mm256_permutevar8x32_ps(v, first_lane)), draw.level0_height);
        alignas(32) float footprint[8];
        _mm256_store_ps(footprint, _mm256_add_ps(_mm256_mul_ps(du, du), _mm256_mul_ps(dv, dv)));
        // Each quad's larger of its lane 1 (along x) and lane 2 (along y) footprints.
        const float rho_a = footprint[1] > footprint[4] ? footprint[1] : footprint[4];
        const float rho_b = footprint[3] > footprint[6] ? footprint[3] : footprint[6];
        // Neighbouring quads of a surface mostly have the same level of detail, and within a draw the choice of
        // levels is a function of it alone.
        const int lod_a = lod_fixed(rho_a) + state.lod_bias;
        const int lod_b = rho_b == rho_a ? lod_a : lod_fixed(rho_b) + state.lod_bias;
        if (lod_a != memo.lod) {
            memo.lod = lod_a;
            memo.choice = choose_levels_by(memo.rule, lod_a);
        }
        const LevelChoice choice_a = memo.choice;
        const LevelChoice choice_b = lod_b == lod_a ? choice_a : choose_levels_by(memo.rule, lod_b);
        fetch_addresses8(remembered_pair(memo.levels, texture.levels[choice_a.level], texture.levels[choice_b.level]),
                         u, v, f.first);
        if ((choice_a.fraction | choice_b.fraction) != 0) {
            f.trilinear = true;
            f.fraction_a = choice_a.fraction;
            f.fraction_b = choice_b.fraction;
            fetch_addresses8(
                remembered_pair(memo.next, texture.levels[choice_a.next], texture.levels[choice_b.next]), u, v,
                f.next);
        }
    }
}

template <bool TEXTURED, Diffuse DIFFUSE, bool BLEND>
[[gnu::always_inline]] inline void pair_back(const PairDraw& draw, const Planes8& planes, const PairFront& f)
{
    const unsigned mask_a = f.mask_a, mask_b = f.mask_b;
    if ((mask_a | mask_b) == 0) {
        return;
    }
    const RenderTarget& target = draw.target;
    __m256i tex_a = _mm256_set1_epi16(255), tex_b = tex_a;
    if (TEXTURED) {
        fetch_samples8(f.first, tex_a, tex_b);
        if (f.trilinear) {
            // A quad without a second level blends its first with itself at weight 0, which leaves it exact.
            __m256i next_a, next_b;
            fetch_samples8(f.next, next_a, next_b);
            tex_a = lerp16x(tex_a, next_a, weight16x(f.fraction_a));
            tex_b = lerp16x(tex_b, next_b, weight16x(f.fraction_b));
        }
    }

    __m256i diffuse_a, diffuse_b;
    if (DIFFUSE != Diffuse::VARYING) {
        diffuse_a = diffuse_b = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(draw.colour)));
    } else {
        const __m256 fx = f.fx, fy = f.fy, w = f.w;
        const __m256i a = to_channel8(_mm256_mul_ps(interpolate8(planes, ATTR_A, fx, fy), w));
        const __m256i r = to_channel8(_mm256_mul_ps(interpolate8(planes, ATTR_R, fx, fy), w));
        const __m256i g = to_channel8(_mm256_mul_ps(interpolate8(planes, ATTR_G, fx, fy), w));
        const __m256i b = to_channel8(_mm256_mul_ps(interpolate8(planes, ATTR_B, fx, fy), w));
        const __m256i packed = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(a, 24), _mm256_slli_epi32(r, 16)),
                                               _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
        diffuse_a = _mm256_unpacklo_epi8(packed, _mm256_setzero_si256());
        diffuse_b = _mm256_unpackhi_epi8(packed, _mm256_setzero_si256());
    }
    __m256i colour_a = tex_a, colour_b = tex_b;
    // Opaque white leaves the texel as it is: (t * 255 + 127) / 255 = t.
    if (DIFFUSE != Diffuse::WHITE) {
        colour_a = div255_16x(_mm256_mullo_epi16(tex_a, diffuse_a));
        colour_b = div255_16x(_mm256_mullo_epi16(tex_b, diffuse_b));
    }
    const int32_t* depth = draw.write_depth ? f.depth : nullptr;
    constexpr unsigned FULL = 0xFu;
    if (mask_a == FULL && mask_b == FULL && f.side_by_side &&
        finish_row_pair(BLEND, target, colour_a, colour_b, f.row_a, depth)) {
        return;
    }
    if (mask_a) {
        finish_quad(BLEND, target, colour_a, f.row_a, mask_a, depth);
    }
    if (mask_b) {
        finish_quad(BLEND, target, colour_b, f.row_b, mask_b, depth != nullptr ? depth + 2 : nullptr);
    }
}

// The batch's pairs, each pair's front one pair ahead of its back.
template <bool TEXTURED, Diffuse DIFFUSE, bool BLEND>
void shade_pairs(const DrawState& state, const PairDraw& draw, const Planes8& planes, const QuadBatch& quads)
{
    const LevelRule rule{state.base_level, state.texture != nullptr ? state.texture->level_count - 1 : 0,
                         state.mip_filter};
    LodMemo memo{rule, NO_LOD, {}, {}, {}};
    const int pairs = quads.count / 2;
    // Always inlined, like the fronts and backs themselves: a call would keep their results in memory.
    const auto front = [&](int pair, PairFront& f) __attribute__((always_inline)) {
        const int q = 2 * pair;
        pair_front<TEXTURED, DIFFUSE>(state, draw, planes, memo, quads, q, f);
    };
    PairFront even, odd;
    if (pairs > 0) {
        front(0, even);
    }
    // Two pairs a step, so that each front has a place of its own.
    int pair = 0;
    for (; pair + 1 < pairs; pair += 2) {
        front(pair + 1, odd);
        pair_back<TEXTURED, DIFFUSE, BLEND>(draw, planes, even);
        if (pair + 2 < pairs) {
            front(pair + 2, even);
        }
        pair_back<TEXTURED, DIFFUSE, BLEND>(draw, planes, odd);
    }
    if (pair < pairs) {
        pair_back<TEXTURED, DIFFUSE, BLEND>(draw, planes, even);
    }
}

template <bool TEXTURED, Diffuse DIFFUSE>
void shade_pairs_blended(bool blend, const DrawState& state, const PairDraw& draw, const Planes8& planes,
                         const QuadBatch& quads)
{
    if (blend) {
        shade_pairs<TEXTURED, DIFFUSE, true>(state, draw, planes, quads);
    } else {
        shade_pairs<TEXTURED, DIFFUSE, false>(state, draw, planes, quads);
    }
}

template <bool TEXTURED>
void shade_pairs_for(Diffuse diffuse, bool blend, const DrawState& state, const PairDraw& draw,
                     const Planes8& planes, const QuadBatch& quads)
{
    switch (diffuse) {
    case Diffuse::WHITE: shade_pairs_blended<TEXTURED, Diffuse::WHITE>(blend, state, draw, planes, quads); break;
    case Diffuse::CONSTANT: shade_pairs_blended<TEXTURED, Diffuse::CONSTANT>(blend, state, draw, planes, quads); break;
    case Diffuse::VARYING: shade_pairs_blended<TEXTURED, Diffuse::VARYING>(blend, state, draw, planes, quads); break;
    }
}

}  // namespace

void detail::shade_quads_avx2(const DrawState& state, const RenderTarget& target, const TriangleSetup& t,
                              const QuadBatch& quads)
{
    Planes8 planes;
    for (int a = 0; a < ATTR_COUNT; ++a) {
        planes.a0[a] = _mm256_set1_ps(t.planes[a].a0);
        planes.dadx[a] = _mm256_set1_ps(t.planes[a].dadx);
        planes.dady[a] = _mm256_set1_ps(t.planes[a].dady);
    }
    const bool depth_buffer = state.z_test && target.depth != nullptr;
    const float level0_width = state.texture != nullptr ? static_cast<float>(state.texture->levels[0].width) : 0.0f;
    const float level0_height = state.texture != nullptr ? static_cast<float>(state.texture->levels[0].height) : 0.0f;
    const PairDraw draw{target,
                        state.texture,
                        depth_buffer,
                        depth_buffer && state.z_write,
                        state.blend,
                        t.constant_colour,
                        t.colour,
                        _mm_setr_ps(t.x0, t.x0, t.y0, t.y0),
                        _mm256_set1_ps(level0_width),
                        _mm256_set1_ps(level0_height)};
    constexpr uint32_t WHITE = 0xFFFFFFFFu;
    const Diffuse diffuse = !t.constant_colour ? Diffuse::VARYING
                                               : (t.colour == WHITE ? Diffuse::WHITE : Diffuse::CONSTANT);
    if (state.texture != nullptr) {
        shade_pairs_for<true>(diffuse, state.blend, state, draw, planes, quads);
    } else {
        shade_pairs_for<false>(diffuse, state.blend, state, draw, planes, quads);
    }
    const int pairs = quads.count / 2;
    const int i = 2 * pairs;
    if (i < quads.count) {
        // The odd quad at the end goes through the one-quad path.
        shade_quad_sse2(state, target, t, quads.x[i], quads.y[i], quads.mask[i]);
    }
}

}  // namespace qv::d3d8::pipeline
#endif
