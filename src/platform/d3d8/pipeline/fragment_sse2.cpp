// Fragment stage, the vector path (SSE2, part of every x86-64 processor): a whole 2 x 2 quad per call for the
// game's state, computing exactly what the scalar reference computes. In: a covered quad; out: pixels, depths.
#include "d3d8/pipeline/fragment_detail.h"
#include "d3d8/pipeline/sampler_detail.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace qv::d3d8::pipeline {

namespace {

using namespace detail;

// The 16-byte alignment is required: _mm_store_si128 faults on an unaligned address.
struct alignas(16) LaneInts {
    int32_t v[QUAD_LANES];
};

// Indexed by a coverage mask: bit i set makes lane i all ones. _mm_set_epi32 takes its highest
// lane first, hence bit 8 leads; mask 5 keeps lanes 0 and 2.
const __m128i LANE_MASKS[16] = {
#define QV_LANE_MASK(m) \
    _mm_set_epi32((m) & 8 ? -1 : 0, (m) & 4 ? -1 : 0, (m) & 2 ? -1 : 0, (m) & 1 ? -1 : 0)
    QV_LANE_MASK(0),  QV_LANE_MASK(1),  QV_LANE_MASK(2),  QV_LANE_MASK(3),  QV_LANE_MASK(4),  QV_LANE_MASK(5),
    QV_LANE_MASK(6),  QV_LANE_MASK(7),  QV_LANE_MASK(8),  QV_LANE_MASK(9),  QV_LANE_MASK(10), QV_LANE_MASK(11),
    QV_LANE_MASK(12), QV_LANE_MASK(13), QV_LANE_MASK(14), QV_LANE_MASK(15),
#undef QV_LANE_MASK
};

// Evaluates the plane as (a0 + dadx * fx) + dady * fy. Float addition is not associative, so
// regrouping the terms could change the last bit and break the match with the scalar path.
inline __m128 interpolate4(const Plane& p, __m128 fx, __m128 fy)
{
    return _mm_add_ps(_mm_add_ps(_mm_set1_ps(p.a0), _mm_mul_ps(_mm_set1_ps(p.dadx), fx)),
                      _mm_mul_ps(_mm_set1_ps(p.dady), fy));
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

// Widens texels a and b to 16-bit channels, a in the low four words and b in the high four, each
// in memory order with the top byte (alpha) last.
inline __m128i texel_pair(const uint32_t* texels, int32_t a, int32_t b)
{
    const __m128i lo = _mm_cvtsi32_si128(static_cast<int>(texels[a]));
    const __m128i hi = _mm_cvtsi32_si128(static_cast<int>(texels[b]));
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(lo, hi), _mm_setzero_si128());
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

// Bilinear samples of one wrapped power-of-two level for the four lanes, as 16-bit channels (lo: lanes 0-1).
inline void sample_level4(const SampleLevel& level, __m128 u, __m128 v, __m128i& lo, __m128i& hi)
{
    // Taking off the centre offset before the floor makes the whole part name the left or upper
    // neighbour and the fraction the distance from that texel's centre.
    const __m128 centre = _mm_set1_ps(TEXEL_CENTRE);
    const __m128i sx = fixed_floor4(_mm_sub_ps(_mm_mul_ps(u, _mm_set1_ps(level_scale(level.width))), centre));
    const __m128i sy = fixed_floor4(_mm_sub_ps(_mm_mul_ps(v, _mm_set1_ps(level_scale(level.height))), centre));
    const __m128i fraction = _mm_set1_epi32(TEXEL_FRACTION_MASK);
    const __m128i fx = _mm_and_si128(sx, fraction), fy = _mm_and_si128(sy, fraction);
    const __m128i wrap_x = _mm_set1_epi32(level.width - 1), wrap_y = _mm_set1_epi32(level.height - 1);
    const __m128i one = _mm_set1_epi32(1);
    // The arithmetic shift and the mask wrap negative positions too: sx = -64 is texel -1 with
    // fraction 192, which in a level 8 wide becomes x0 = 7, and x1 wraps round to 0. This holds
    // only for power-of-two sizes.
    const __m128i x0 = _mm_and_si128(_mm_srai_epi32(sx, TEXEL_FRACTION_BITS), wrap_x);
    const __m128i x1 = _mm_and_si128(_mm_add_epi32(x0, one), wrap_x);
    const __m128i y0i = _mm_and_si128(_mm_srai_epi32(sy, TEXEL_FRACTION_BITS), wrap_y);
    const __m128i y1i = _mm_and_si128(_mm_add_epi32(y0i, one), wrap_y);
    // Shifting a row number by width_log2 multiplies it by the width, so width_log2 must agree
    // with level.width.
    const __m128i row_shift = _mm_cvtsi32_si128(level.width_log2);
    const __m128i y0 = _mm_sll_epi32(y0i, row_shift), y1 = _mm_sll_epi32(y1i, row_shift);
    LaneInts i00, i10, i01, i11;
    // SSE2 has no gather instruction, so the four lanes' indices go through memory and the texels
    // are loaded one at a time.
    _mm_store_si128(reinterpret_cast<__m128i*>(i00.v), _mm_add_epi32(y0, x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(i10.v), _mm_add_epi32(y0, x1));
    _mm_store_si128(reinterpret_cast<__m128i*>(i01.v), _mm_add_epi32(y1, x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(i11.v), _mm_add_epi32(y1, x1));
    const uint32_t* t = level.texels;
    __m128i wx_lo, wx_hi, wy_lo, wy_hi;
    spread_weights(fx, wx_lo, wx_hi);
    spread_weights(fy, wy_lo, wy_hi);
    // Blends along x first, then along y. Each lerp rounds, so swapping the order could change a
    // result by one.
    const __m128i top_lo = lerp16(texel_pair(t, i00.v[0], i00.v[1]), texel_pair(t, i10.v[0], i10.v[1]), wx_lo);
    const __m128i bottom_lo = lerp16(texel_pair(t, i01.v[0], i01.v[1]), texel_pair(t, i11.v[0], i11.v[1]), wx_lo);
    const __m128i top_hi = lerp16(texel_pair(t, i00.v[2], i00.v[3]), texel_pair(t, i10.v[2], i10.v[3]), wx_hi);
    const __m128i bottom_hi = lerp16(texel_pair(t, i01.v[2], i01.v[3]), texel_pair(t, i11.v[2], i11.v[3]), wx_hi);
    lo = lerp16(top_lo, bottom_lo, wy_lo);
    hi = lerp16(top_hi, bottom_hi, wy_hi);
}

// Clamps, then rounds half up by adding 0.5 and truncating: 127.5 becomes 128. Zero is the second
// operand of the max, so a NaN turns into 0.
inline __m128i to_channel4(__m128 c)
{
    c = _mm_max_ps(c, _mm_setzero_ps());
    c = _mm_min_ps(c, _mm_set1_ps(CHANNEL_LIMIT));
    return _mm_cvttps_epi32(_mm_add_ps(c, _mm_set1_ps(0.5f)));
}

// Lanes 0 to 3 are (x, y), (x+1, y), (x, y+1), (x+1, y+1), and bit i of mask, which must be below
// 16, covers lane i. All four pixels are read and written back whatever the mask, so the whole
// quad must lie inside the target. A quad that gets past the depth test needs a non-null
// state.texture.
void shade_quad_sse2(const DrawState& state, const RenderTarget& target, const TriangleSetup& t, int x, int y,
                     unsigned mask)
{
    const __m128 fx = _mm_add_ps(_mm_set1_ps(static_cast<float>(x) - t.x0), _mm_setr_ps(0.0f, 1.0f, 0.0f, 1.0f));
    const __m128 fy = _mm_add_ps(_mm_set1_ps(static_cast<float>(y) - t.y0), _mm_setr_ps(0.0f, 0.0f, 1.0f, 1.0f));
    // The pitch counts elements, not bytes, and the same offsets index both the colour and the
    // depth buffer.
    const size_t row0 = static_cast<size_t>(y) * static_cast<size_t>(target.pitch) + static_cast<size_t>(x);
    const size_t row1 = row0 + static_cast<size_t>(target.pitch);

    // Depth first: a quad hidden behind what is drawn costs no sampling.
    __m128i depth = _mm_setzero_si128();
    const bool depth_buffer = state.z_test && target.depth != nullptr;
    if (depth_buffer) {
        __m128 z = interpolate4(t.planes[ATTR_Z], fx, fy);
        z = _mm_max_ps(z, _mm_setzero_ps());
        z = _mm_min_ps(z, _mm_set1_ps(1.0f));
        depth = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(z, _mm_set1_ps(DEPTH_SCALE)), _mm_set1_ps(0.5f)));
        uint32_t d0, d1;
        // Each copy fetches two neighbouring 16-bit depths; memcpy needs no 4-byte alignment.
        std::memcpy(&d0, target.depth + row0, sizeof d0);
        std::memcpy(&d1, target.depth + row1, sizeof d1);
        // Interleaving with zero extends the depths to 32 bits, so the signed comparison below is
        // also right for stored values above 32767.
        const __m128i stored = _mm_unpacklo_epi16(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(d0)), _mm_cvtsi32_si128(static_cast<int>(d1))),
            _mm_setzero_si128());
        // Only a strictly greater depth fails; an equal one passes. The sign bits give one bit per
        // lane: a failure in lane 1 alone turns mask 0xF into 0xD.
        const unsigned fails = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(depth, stored))));
        mask &= ~fails;
        if (mask == 0) {
            return;
        }
    }

    // The planes hold values that are linear on screen (1/w, u/w, v/w), so each is multiplied by
    // the recovered w. Lanes outside the mask are computed as well, because the level of detail
    // needs their differences.
    const __m128 w = _mm_div_ps(_mm_set1_ps(1.0f), interpolate4(t.planes[ATTR_WINV], fx, fy));
    const __m128 u = _mm_mul_ps(interpolate4(t.planes[ATTR_UW], fx, fy), w);
    const __m128 v = _mm_mul_ps(interpolate4(t.planes[ATTR_VW], fx, fy), w);

    // Level of detail from the quad's differences, as the scalar reference forms them.
    const SampleTexture& texture = *state.texture;
    // Subtracts lane 0 from every lane, so lane 1 holds the step along x and lane 2 the step along
    // y, scaled to texels of level 0.
    const __m128 du = _mm_mul_ps(_mm_sub_ps(u, _mm_shuffle_ps(u, u, 0)),
                                 _mm_set1_ps(static_cast<float>(texture.levels[0].width)));
    const __m128 dv = _mm_mul_ps(_mm_sub_ps(v, _mm_shuffle_ps(v, v, 0)),
                                 _mm_set1_ps(static_cast<float>(texture.levels[0].height)));
    alignas(16) float footprint[QUAD_LANES];
    _mm_store_ps(footprint, _mm_add_ps(_mm_mul_ps(du, du), _mm_mul_ps(dv, dv)));
    // Steps of 2 texels along x and 1 along y give squared lengths 4 and 1, so 4 decides. Lane 3,
    // the diagonal, is left out, and the whole quad shares one level choice.
    const float rho_squared = footprint[1] > footprint[2] ? footprint[1] : footprint[2];
    const LevelChoice choice = choose_levels_for_lod(state, lod_from_rho_squared(rho_squared) + state.lod_bias);
    __m128i tex_lo, tex_hi;
    sample_level4(texture.levels[choice.level], u, v, tex_lo, tex_hi);
    // A zero fraction would return the first level unchanged, so skipping the second sampling does
    // not alter the result.
    if (choice.fraction != 0) {
        __m128i next_lo, next_hi;
        sample_level4(texture.levels[choice.next], u, v, next_lo, next_hi);
        const __m128i f = _mm_set1_epi16(static_cast<int16_t>(choice.fraction));
        tex_lo = lerp16(tex_lo, next_lo, f);
        tex_hi = lerp16(tex_hi, next_hi, f);
    }

    __m128i diffuse_lo, diffuse_hi;
    if (t.constant_colour) {
        // The colour is the same in all lanes, so one widened half serves both pairs.
        diffuse_lo = diffuse_hi =
            _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(t.colour)), _mm_setzero_si128());
    } else {
        const __m128i a = to_channel4(_mm_mul_ps(interpolate4(t.planes[ATTR_A], fx, fy), w));
        const __m128i r = to_channel4(_mm_mul_ps(interpolate4(t.planes[ATTR_R], fx, fy), w));
        const __m128i g = to_channel4(_mm_mul_ps(interpolate4(t.planes[ATTR_G], fx, fy), w));
        const __m128i b = to_channel4(_mm_mul_ps(interpolate4(t.planes[ATTR_B], fx, fy), w));
        // Packs to the texels' byte order, alpha on top, so that widening lines each diffuse
        // channel up with its texture channel. Each channel must already fit in 8 bits or it would
        // spill into the next.
        const __m128i packed = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(a, 24), _mm_slli_epi32(r, 16)),
                                            _mm_or_si128(_mm_slli_epi32(g, 8), b));
        diffuse_lo = _mm_unpacklo_epi8(packed, _mm_setzero_si128());
        diffuse_hi = _mm_unpackhi_epi8(packed, _mm_setzero_si128());
    }
    // The largest product, 255 * 255 = 65025, still fits an unsigned 16-bit word; 128 * 128 =
    // 16384 comes out as 64.
    __m128i colour_lo = div255_16(_mm_mullo_epi16(tex_lo, diffuse_lo));
    __m128i colour_hi = div255_16(_mm_mullo_epi16(tex_hi, diffuse_hi));

    // The old pixels are needed even without blending, since lanes outside the mask are written
    // back from them.
    uint64_t old0, old1;
    std::memcpy(&old0, target.color + row0, sizeof old0);
    std::memcpy(&old1, target.color + row1, sizeof old1);
    const __m128i old = _mm_set_epi64x(static_cast<long long>(old1), static_cast<long long>(old0));
    if (state.blend) {
        const __m128i dst_lo = _mm_unpacklo_epi8(old, _mm_setzero_si128());
        const __m128i dst_hi = _mm_unpackhi_epi8(old, _mm_setzero_si128());
        const __m128i max = _mm_set1_epi16(255);
        // Selector 0xFF copies word 3, the alpha, over all four channels of each pixel.
        const __m128i alpha_lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(colour_lo, 0xFF), 0xFF);
        const __m128i alpha_hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(colour_hi, 0xFF), 0xFF);
        // The two weights add up to 255, so the sum never exceeds 65025. Source 200 at alpha 128
        // over 100: 25600 + 12700 = 38300, which divides to 150.
        colour_lo = div255_16(_mm_add_epi16(_mm_mullo_epi16(colour_lo, alpha_lo),
                                            _mm_mullo_epi16(dst_lo, _mm_sub_epi16(max, alpha_lo))));
        colour_hi = div255_16(_mm_add_epi16(_mm_mullo_epi16(colour_hi, alpha_hi),
                                            _mm_mullo_epi16(dst_hi, _mm_sub_epi16(max, alpha_hi))));
    }
    // OPAQUE_PIXEL is merged in only after the blend, which needs the fragment's own alpha.
    const __m128i pixels =
        _mm_or_si128(_mm_packus_epi16(colour_lo, colour_hi), _mm_set1_epi32(static_cast<int>(OPAQUE_PIXEL)));
    const __m128i keep = LANE_MASKS[mask];
    const __m128i written = _mm_or_si128(_mm_and_si128(keep, pixels), _mm_andnot_si128(keep, old));
    const uint64_t new0 = static_cast<uint64_t>(_mm_cvtsi128_si64(written));
    const uint64_t new1 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(written, written)));
    // Both rows are stored whole, so nothing else may change these four pixels between the load of
    // old and this store.
    std::memcpy(target.color + row0, &new0, sizeof new0);
    std::memcpy(target.color + row1, &new1, sizeof new1);

    // By now mask has lost the lanes that failed the depth test, so only pixels that were drawn
    // update their depth. Storing lane by lane leaves the other depths untouched.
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

}  // namespace

// Hands out the quad function by value; shade_quad_sse2 itself is local to this file and reachable
// only through here.
QuadShader detail::vector_quad_shader()
{
    return {shade_quad_sse2};
}

}  // namespace qv::d3d8::pipeline

#else

namespace qv::d3d8::pipeline {

// Without SSE2 the same entry point returns the scalar shader, so callers need no conditional code
// of their own.
QuadShader detail::vector_quad_shader()
{
    return {shade_quad_scalar};
}

}  // namespace qv::d3d8::pipeline

#endif
