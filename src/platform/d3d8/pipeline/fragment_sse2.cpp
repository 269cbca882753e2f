// Fragment stage, the SSE2 path for the game's state (every x86-64 processor, and the browser's WebAssembly
// SIMD): one 2 x 2 quad at a time, computing exactly what the scalar reference computes.
#if defined(__SSE2__)
#include "d3d8/pipeline/fragment_vector.h"
#include "d3d8/pipeline/sampler_detail.h"

namespace qv::d3d8::pipeline {

namespace {

using namespace detail;

// The 16-byte alignment is required: _mm_store_si128 faults on an unaligned address.
struct alignas(16) LaneInts {
    int32_t v[QUAD_LANES];
};

// A triangle's planes spread over the lanes once per batch.
struct Planes4 {
    __m128 a0[ATTR_COUNT];
    __m128 dadx[ATTR_COUNT];
    __m128 dady[ATTR_COUNT];
};

inline __m128 interpolate4(const Planes4& p, int attr, __m128 fx, __m128 fy)
{
    return _mm_add_ps(_mm_add_ps(p.a0[attr], _mm_mul_ps(p.dadx[attr], fx)), _mm_mul_ps(p.dady[attr], fy));
}

// floor() in 1/256 texel units after the same clamps as fixed_floor.
inline __m128i fixed_floor4(__m128 value)
{
    // The operand order matters: _mm_max_ps returns its second operand when either is NaN, so a
    // NaN coordinate becomes the lower limit instead of reaching the integer conversion.
    value = _mm_max_ps(value, _mm_set1_ps(-COORDINATE_LIMIT));
    value = _mm_min_ps(value, _mm_set1_ps(COORDINATE_LIMIT));
    const __m128i truncated = _mm_cvttps_epi32(value);
    const __m128 back = _mm_cvtepi32_ps(truncated);
    // Truncation rounds negative fractions up, and the comparison is then all ones, which is -1 as
    // an integer. For example, -1.25 truncates to -1, -1 > -1.25 holds, and the sum is -2.
    return _mm_add_epi32(truncated, _mm_castps_si128(_mm_cmpgt_ps(back, value)));
}

// Each lane's 16-bit weight repeated over the four channels: lanes 0-1 and lanes 2-3.
inline void spread_weights(__m128i w, __m128i& lo, __m128i& hi)
{
    const __m128i words = _mm_packs_epi32(w, w);             // w0 w1 w2 w3 w0 w1 w2 w3
    const __m128i pairs = _mm_unpacklo_epi16(words, words);  // w0 w0 w1 w1 w2 w2 w3 w3
    lo = _mm_unpacklo_epi32(pairs, pairs);                   // w0 x4, w1 x4
    hi = _mm_unpackhi_epi32(pairs, pairs);                   // w2 x4, w3 x4
}

// (a * (256 - f) + b * f + 128) >> 8 on 16-bit channels; every intermediate stays below 65536.
inline __m128i lerp16(__m128i a, __m128i b, __m128i f)
{
    // With a = 100, b = 200, f = 64: 19200 + 12800 + 128 = 32128, and >> 8 gives 125. Sums can
    // pass 32767, so the shift must be the logical one. A weight of 0 returns a exactly.
    const __m128i one = _mm_set1_epi16(TEXEL_FRACTION_ONE);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(one, f)), _mm_mullo_epi16(b, f));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(TEXEL_FRACTION_ONE / 2)), TEXEL_FRACTION_BITS);
}

// Rounded x / 255 for 16-bit x up to 65025: (x + 128 + ((x + 128) >> 8)) >> 8 equals (x + 127) / 255.
inline __m128i div255_16(__m128i x)
{
    // At the upper end, x = 65025 gives t = 65153, then 65153 + 254 = 65407, and >> 8 is 255, all
    // within 16 unsigned bits.
    const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// A lane pair's bilinear neighbourhoods (one load each from the level's blocks), spread to 16-bit channels:
// top-left texels of both lanes in `a`, top-right in `b`, bottom-left in `c`, bottom-right in `d`.
inline void block_pairs(const uint32_t* blocks, int32_t lane0, int32_t lane1, __m128i& a, __m128i& b, __m128i& c,
                        __m128i& d)
{
    const __m128i b0 = _mm_loadu_si128(block_at(blocks, lane0));
    const __m128i b1 = _mm_loadu_si128(block_at(blocks, lane1));
    const __m128i left = _mm_unpacklo_epi32(b0, b1);    // top0 top1 bottom0 bottom1
    const __m128i right = _mm_unpackhi_epi32(b0, b1);
    a = _mm_unpacklo_epi8(left, _mm_setzero_si128());
    c = _mm_unpackhi_epi8(left, _mm_setzero_si128());
    b = _mm_unpacklo_epi8(right, _mm_setzero_si128());
    d = _mm_unpackhi_epi8(right, _mm_setzero_si128());
}

// Bilinear samples of one wrapped power-of-two level for the four lanes, as 16-bit channels (lo: lanes 0-1).
inline void sample_level4(const SampleLevel& level, __m128 u, __m128 v, __m128i& lo, __m128i& hi)
{
    const __m128 centre = _mm_set1_ps(TEXEL_CENTRE);
    const __m128i sx = fixed_floor4(_mm_sub_ps(_mm_mul_ps(u, _mm_set1_ps(level_scale(level.width))), centre));
    const __m128i sy = fixed_floor4(_mm_sub_ps(_mm_mul_ps(v, _mm_set1_ps(level_scale(level.height))), centre));
    const __m128i fraction = _mm_set1_epi32(TEXEL_FRACTION_MASK);
    const __m128i fx = _mm_and_si128(sx, fraction), fy = _mm_and_si128(sy, fraction);
    const __m128i x0 = _mm_and_si128(_mm_srai_epi32(sx, TEXEL_FRACTION_BITS), _mm_set1_epi32(level.width - 1));
    const __m128i y0 = _mm_and_si128(_mm_srai_epi32(sy, TEXEL_FRACTION_BITS), _mm_set1_epi32(level.height - 1));
    LaneInts at;
    // Entry y * (width + 1) + x: each row of blocks has one entry more than the level has texels.
    _mm_store_si128(reinterpret_cast<__m128i*>(at.v),
                    _mm_add_epi32(_mm_add_epi32(_mm_sll_epi32(y0, _mm_cvtsi32_si128(level.width_log2)), y0), x0));
    __m128i wx_lo, wx_hi, wy_lo, wy_hi;
    spread_weights(fx, wx_lo, wx_hi);
    spread_weights(fy, wy_lo, wy_hi);
    __m128i a, b, c, d;
    block_pairs(level.blocks, at.v[0], at.v[1], a, b, c, d);
    lo = lerp16(lerp16(a, b, wx_lo), lerp16(c, d, wx_lo), wy_lo);
    block_pairs(level.blocks, at.v[2], at.v[3], a, b, c, d);
    hi = lerp16(lerp16(a, b, wx_hi), lerp16(c, d, wx_hi), wy_hi);
}

// Clamps, then rounds half up by adding 0.5 and truncating: 127.5 becomes 128. Zero is the second
// operand of the max, so a NaN turns into 0.
inline __m128i to_channel4(__m128 c)
{
    c = _mm_max_ps(c, _mm_setzero_ps());
    c = _mm_min_ps(c, _mm_set1_ps(CHANNEL_LIMIT));
    return _mm_cvttps_epi32(_mm_add_ps(c, _mm_set1_ps(0.5f)));
}

inline void shade_quad(const DrawState& state, const RenderTarget& target, const TriangleSetup& t,
                       const Planes4& planes, int x, int y, unsigned mask)
{
    const __m128 fx = _mm_add_ps(_mm_set1_ps(static_cast<float>(x) - t.x0), _mm_setr_ps(0.0f, 1.0f, 0.0f, 1.0f));
    const __m128 fy = _mm_add_ps(_mm_set1_ps(static_cast<float>(y) - t.y0), _mm_setr_ps(0.0f, 0.0f, 1.0f, 1.0f));
    const size_t row0 = static_cast<size_t>(y) * static_cast<size_t>(target.pitch) + static_cast<size_t>(x);
    const size_t row1 = row0 + static_cast<size_t>(target.pitch);

    // Depth first: a quad hidden behind what is drawn costs no sampling.
    __m128i depth = _mm_setzero_si128();
    const bool depth_buffer = state.z_test && target.depth != nullptr;
    if (depth_buffer) {
        __m128 z = interpolate4(planes, ATTR_Z, fx, fy);
        z = _mm_max_ps(z, _mm_setzero_ps());
        z = _mm_min_ps(z, _mm_set1_ps(1.0f));
        depth = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(z, _mm_set1_ps(DEPTH_SCALE)), _mm_set1_ps(0.5f)));
        uint32_t d0, d1;
        std::memcpy(&d0, target.depth + row0, sizeof d0);
        std::memcpy(&d1, target.depth + row1, sizeof d1);
        const __m128i stored = _mm_unpacklo_epi16(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(d0)), _mm_cvtsi32_si128(static_cast<int>(d1))),
            _mm_setzero_si128());
        const unsigned fails = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(depth, stored))));
        mask &= ~fails;
        if (mask == 0) {
            return;
        }
    }

    const __m128 w = _mm_div_ps(_mm_set1_ps(1.0f), interpolate4(planes, ATTR_WINV, fx, fy));
    // Without a texture the stage passes the diffuse colour: a white texel times diffuse is diffuse exactly.
    __m128i tex_lo = _mm_set1_epi16(255), tex_hi = tex_lo;
    if (state.texture != nullptr) {
        const __m128 u = _mm_mul_ps(interpolate4(planes, ATTR_UW, fx, fy), w);
        const __m128 v = _mm_mul_ps(interpolate4(planes, ATTR_VW, fx, fy), w);

        // Level of detail from the quad's differences, as the scalar reference forms them.
        const SampleTexture& texture = *state.texture;
        const __m128 du = _mm_mul_ps(_mm_sub_ps(u, _mm_shuffle_ps(u, u, 0)),
                                     _mm_set1_ps(static_cast<float>(texture.levels[0].width)));
        const __m128 dv = _mm_mul_ps(_mm_sub_ps(v, _mm_shuffle_ps(v, v, 0)),
                                     _mm_set1_ps(static_cast<float>(texture.levels[0].height)));
        alignas(16) float footprint[QUAD_LANES];
        _mm_store_ps(footprint, _mm_add_ps(_mm_mul_ps(du, du), _mm_mul_ps(dv, dv)));
        const float rho_squared = footprint[1] > footprint[2] ? footprint[1] : footprint[2];
        const LevelChoice choice = choose_levels_for_lod(state, lod_fixed(rho_squared) + state.lod_bias);
        sample_level4(texture.levels[choice.level], u, v, tex_lo, tex_hi);
        if (choice.fraction != 0) {
            __m128i next_lo, next_hi;
            sample_level4(texture.levels[choice.next], u, v, next_lo, next_hi);
            const __m128i f = _mm_set1_epi16(static_cast<int16_t>(choice.fraction));
            tex_lo = lerp16(tex_lo, next_lo, f);
            tex_hi = lerp16(tex_hi, next_hi, f);
        }
    }

    __m128i diffuse_lo, diffuse_hi;
    if (t.constant_colour) {
        diffuse_lo = diffuse_hi =
            _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(t.colour)), _mm_setzero_si128());
    } else {
        const __m128i a = to_channel4(_mm_mul_ps(interpolate4(planes, ATTR_A, fx, fy), w));
        const __m128i r = to_channel4(_mm_mul_ps(interpolate4(planes, ATTR_R, fx, fy), w));
        const __m128i g = to_channel4(_mm_mul_ps(interpolate4(planes, ATTR_G, fx, fy), w));
        const __m128i b = to_channel4(_mm_mul_ps(interpolate4(planes, ATTR_B, fx, fy), w));
        const __m128i packed = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(a, 24), _mm_slli_epi32(r, 16)),
                                            _mm_or_si128(_mm_slli_epi32(g, 8), b));
        diffuse_lo = _mm_unpacklo_epi8(packed, _mm_setzero_si128());
        diffuse_hi = _mm_unpackhi_epi8(packed, _mm_setzero_si128());
    }
    __m128i colour_lo = tex_lo, colour_hi = tex_hi;
    // Opaque white leaves the texel as it is: (t * 255 + 127) / 255 = t.
    if (!t.constant_colour || t.colour != 0xFFFFFFFFu) {
        colour_lo = div255_16(_mm_mullo_epi16(tex_lo, diffuse_lo));
        colour_hi = div255_16(_mm_mullo_epi16(tex_hi, diffuse_hi));
    }

    uint64_t old0, old1;
    std::memcpy(&old0, target.color + row0, sizeof old0);
    std::memcpy(&old1, target.color + row1, sizeof old1);
    const __m128i old = _mm_set_epi64x(static_cast<long long>(old1), static_cast<long long>(old0));
    // Opaque sources replace the destination exactly: (s * 255 + d * 0) / 255 = s.
    const __m128i opaque_alpha = _mm_set1_epi32(static_cast<int>(OPAQUE_PIXEL));
    const bool all_opaque =
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_packus_epi16(colour_lo, colour_hi), opaque_alpha),
                                          opaque_alpha)) == 0xFFFF;
    if (state.blend && !all_opaque) {
        const __m128i dst_lo = _mm_unpacklo_epi8(old, _mm_setzero_si128());
        const __m128i dst_hi = _mm_unpackhi_epi8(old, _mm_setzero_si128());
        const __m128i max = _mm_set1_epi16(255);
        const __m128i alpha_lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(colour_lo, 0xFF), 0xFF);
        const __m128i alpha_hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(colour_hi, 0xFF), 0xFF);
        colour_lo = div255_16(_mm_add_epi16(_mm_mullo_epi16(colour_lo, alpha_lo),
                                            _mm_mullo_epi16(dst_lo, _mm_sub_epi16(max, alpha_lo))));
        colour_hi = div255_16(_mm_add_epi16(_mm_mullo_epi16(colour_hi, alpha_hi),
                                            _mm_mullo_epi16(dst_hi, _mm_sub_epi16(max, alpha_hi))));
    }
    const __m128i pixels =
        _mm_or_si128(_mm_packus_epi16(colour_lo, colour_hi), _mm_set1_epi32(static_cast<int>(OPAQUE_PIXEL)));
    const __m128i keep = lane_mask(mask);
    const __m128i written =
        mask == 0xFu ? pixels : _mm_or_si128(_mm_and_si128(keep, pixels), _mm_andnot_si128(keep, old));
    const uint64_t new0 = static_cast<uint64_t>(_mm_cvtsi128_si64(written));
    const uint64_t new1 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(written, written)));
    std::memcpy(target.color + row0, &new0, sizeof new0);
    std::memcpy(target.color + row1, &new1, sizeof new1);

    if (depth_buffer && state.z_write) {
        LaneInts z;
        _mm_store_si128(reinterpret_cast<__m128i*>(z.v), depth);
        uint16_t* d = target.depth;
        if (mask & 1) d[row0] = static_cast<uint16_t>(z.v[0]);
        if (mask & 2) d[row0 + 1] = static_cast<uint16_t>(z.v[1]);
        if (mask & 4) d[row1] = static_cast<uint16_t>(z.v[2]);
        if (mask & 8) d[row1 + 1] = static_cast<uint16_t>(z.v[3]);
    }
}

Planes4 spread_planes(const TriangleSetup& t)
{
    Planes4 planes;
    for (int a = 0; a < ATTR_COUNT; ++a) {
        planes.a0[a] = _mm_set1_ps(t.planes[a].a0);
        planes.dadx[a] = _mm_set1_ps(t.planes[a].dadx);
        planes.dady[a] = _mm_set1_ps(t.planes[a].dady);
    }
    return planes;
}

}  // namespace

void detail::shade_quads_sse2(const DrawState& state, const RenderTarget& target, const TriangleSetup& t,
                              const QuadBatch& quads)
{
    const Planes4 planes = spread_planes(t);
    for (int i = 0; i < quads.count; ++i) {
        shade_quad(state, target, t, planes, quads.x[i], quads.y[i], quads.mask[i]);
    }
}

void detail::shade_quad_sse2(const DrawState& state, const RenderTarget& target, const TriangleSetup& t, int x,
                             int y, unsigned mask)
{
    shade_quad(state, target, t, spread_planes(t), x, y, mask);
}

}  // namespace qv::d3d8::pipeline
#endif
