// S3TC block compressor and decompressor. Colour: a principal-axis endpoint fit refined by least squares on
// the chosen indices, every candidate scored on the colours a decoder really produces; exact single colours by
// table. DXT5 alpha: the better of the 8-value and the 6-value (with 0 and 255) modes. Same bytes on every path.
#include "dxt_encode.h"

#include <cmath>
#include <cstring>

#include "simd_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using qv::texture::simd_path;
using qv::texture::SIMD_SSE2;

// Turns 16 RGBA pixels into a DXT block and back. compress_dxt_block multiplies by alpha where the
// format wants it, then writes an alpha half, if the format has one, and a colour half. Colour and
// interpolated alpha work by trial: endpoints are proposed, the decoder's own palette is built
// from them, and the candidate with the least squared error is kept. colour_palette and
// alpha_palette serve both directions, so a change to their rounding alters the decoding and the
// scoring alike. An error of 0 ends the search early.
constexpr int BLOCK_PIXEL_COUNT = 16;
constexpr int CHANNELS = 4;
constexpr int TRANSPARENT_BELOW = 128;  // DXT1 keeps alpha 0 (and anything under one half) transparent
// Passes after the first, so up to three endpoint pairs are tried.
constexpr int REFINE_PASSES = 2;
constexpr int POWER_ITERATIONS = 6;
constexpr size_t DXT1_BLOCK_BYTES = 8;
constexpr size_t DXT_ALPHA_BLOCK_BYTES = 16;

// Repeats the top bits at the bottom so that the range is filled: 0 stays 0, 16 becomes 132 and 31
// becomes 255.
inline int widen5(int v) { return (v << 3) | (v >> 2); }
inline int widen6(int v) { return (v << 2) | (v >> 4); }
// Expects codes already in range (31, 63, 31); a larger one would spill into the next field.
inline uint16_t pack565(int r, int g, int b) { return static_cast<uint16_t>((r << 11) | (g << 5) | b); }

inline void unpack565(uint16_t c, int out[3])
{
    out[0] = widen5((c >> 11) & 31);
    out[1] = widen6((c >> 5) & 63);
    out[2] = widen5(c & 31);
}

inline void store16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t load32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline void store32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The decoded palette of a colour block, by the decoder's own integer rules.
void colour_palette(uint16_t c0, uint16_t c1, int palette[4][3])
{
    unpack565(c0, palette[0]);
    unpack565(c1, palette[1]);
    for (int c = 0; c < 3; ++c) {
        const int a = palette[0][c];
        const int b = palette[1][c];
        // The order of the packed values selects the mode. With channel ends 255 and 0, four
        // colours give 170 and 85, while three colours give 127 and leave index 3 black.
        if (c0 > c1) {
            palette[2][c] = (2 * a + b + 1) / 3;
            palette[3][c] = (a + 2 * b + 1) / 3;
        } else {
            palette[2][c] = (a + b) / 2;
            palette[3][c] = 0;
        }
    }
}

// The pixels of one block as rows of floats (exact: every value and squared distance is a small integer).
struct BlockPixels {
    // Aligned because _mm_load_ps reads four lanes at a time and requires 16-byte addresses.
    alignas(16) float r[BLOCK_PIXEL_COUNT];
    alignas(16) float g[BLOCK_PIXEL_COUNT];
    alignas(16) float b[BLOCK_PIXEL_COUNT];
    alignas(16) float weight[BLOCK_PIXEL_COUNT];  // 1 for pixels that count, 0 for transparent ones
    int count = 0;
};

// A sum over a block's pixels in the one order every path keeps: four running sums, sum k taking pixels k,
// k + 4, k + 8 and k + 12 in turn (the lanes of a four-wide vector), added as (s0 + s1) + (s2 + s3). Terms
// weighted by thirds are not whole numbers, so another order rounds differently; a least-squares endpoint on a
// half step of the 5:6:5 grid then rounds to the other code.
struct BlockSum {
    float lane[4] = {};
    void add(int pixel, float term) { lane[pixel % 4] += term; }
    float total() const { return (lane[0] + lane[1]) + (lane[2] + lane[3]); }
};

#if defined(__SSE2__)
// The BlockSum of a vector's lanes.
inline float horizontal_sum(__m128 v)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

int assign_indices_sse2(const BlockPixels& px, const int palette[4][3], int choices,
                        uint8_t indices[BLOCK_PIXEL_COUNT])
{
    __m128 pr[4], pg[4], pb[4];
    for (int k = 0; k < choices; ++k) {
        pr[k] = _mm_set1_ps(static_cast<float>(palette[k][0]));
        pg[k] = _mm_set1_ps(static_cast<float>(palette[k][1]));
        pb[k] = _mm_set1_ps(static_cast<float>(palette[k][2]));
    }
    __m128 error_sum = _mm_setzero_ps();
    for (int q = 0; q < BLOCK_PIXEL_COUNT; q += 4) {
        const __m128 r = _mm_load_ps(px.r + q), g = _mm_load_ps(px.g + q), b = _mm_load_ps(px.b + q);
        __m128 best = _mm_set1_ps(1e30f);
        __m128i best_index = _mm_setzero_si128();
        for (int k = 0; k < choices; ++k) {
            const __m128 dr = _mm_sub_ps(r, pr[k]);
            const __m128 dg = _mm_sub_ps(g, pg[k]);
            const __m128 db = _mm_sub_ps(b, pb[k]);
            const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
            const __m128 closer = _mm_cmplt_ps(d, best);
            best = _mm_min_ps(d, best);
            const __m128i c = _mm_castps_si128(closer);
            best_index = _mm_or_si128(_mm_and_si128(c, _mm_set1_epi32(k)), _mm_andnot_si128(c, best_index));
        }
        error_sum = _mm_add_ps(error_sum, _mm_mul_ps(best, _mm_load_ps(px.weight + q)));
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), best_index);
        for (int i = 0; i < 4; ++i) indices[q + i] = static_cast<uint8_t>(lanes[i]);
    }
    return static_cast<int>(horizontal_sum(error_sum));
}
#endif

// Picks the nearest of the first `choices` palette colours for every pixel (the first of equal distances);
// returns the summed squared error of the pixels that count (whole numbers below 2^24: exact in any order).
int assign_indices(const BlockPixels& px, const int palette[4][3], int choices, uint8_t indices[BLOCK_PIXEL_COUNT])
{
#if defined(__SSE2__)
    if (simd_path() >= SIMD_SSE2) return assign_indices_sse2(px, palette, choices, indices);
#endif
    float total = 0;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        int best = 0;
        float best_error = 1e30f;
        for (int k = 0; k < choices; ++k) {
            const float dr = px.r[i] - palette[k][0], dg = px.g[i] - palette[k][1], db = px.b[i] - palette[k][2];
            const float e = dr * dr + dg * dg + db * db;
            if (e < best_error) {
                best_error = e;
                best = k;
            }
        }
        indices[i] = static_cast<uint8_t>(best);
        total += best_error * px.weight[i];
    }
    return static_cast<int>(total);
}

// Held in range as a float first: a nearly singular least-squares fit can give any value, even NaN.
inline int quantise_channel(float v, int max_code)
{
    // Rounds to the nearest code: 200 in five bits is 24.3 + 0.5, cut to 24.
    const float q = v * static_cast<float>(max_code) / 255.0f + 0.5f;
    // Written as a negated test so that NaN lands here too and never reaches the cast, which would
    // be undefined for it.
    if (!(q > 0.0f)) return 0;
    return q >= static_cast<float>(max_code) ? max_code : static_cast<int>(q);
}

inline uint16_t quantise565(const float e[3])
{
    return pack565(quantise_channel(e[0], 31), quantise_channel(e[1], 63), quantise_channel(e[2], 31));
}

// For every 8-bit value, the endpoint pair whose 2:1 blend comes closest, per channel width.
struct SingleColourEntry {
    uint8_t e0;
    uint8_t e1;
};

// A blend of two endpoints can hit values that no single code reaches. The tables are found by
// trying each pair of codes for each byte value, about 1.3 million steps, which is why they are
// worth building only once.
struct SingleColourTables {
    SingleColourEntry five[256];
    SingleColourEntry six[256];
    SingleColourTables()
    {
        build(five, 31, widen5);
        build(six, 63, widen6);
    }
    static void build(SingleColourEntry* table, int max_code, int (*widen)(int))
    {
        for (int v = 0; v < 256; ++v) {
            int best_error = 1 << 30;
            for (int a = 0; a <= max_code; ++a)
                for (int b = 0; b <= max_code; ++b) {
                    // Must match the rounding in colour_palette. If evaluate_endpoints later swaps
                    // the pair, the same blend comes back as index 3, because that entry gives the
                    // double share to the second endpoint.
                    const int blend = (2 * widen(a) + widen(b) + 1) / 3;
                    const int e = std::abs(blend - v);
                    if (e < best_error) {
                        best_error = e;
                        table[v] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
                    }
                }
        }
    }
};

const SingleColourTables& single_colour_tables()
{
    // Built on first use; the language makes the initialisation of a local static happen once,
    // even with several threads.
    static const SingleColourTables tables;
    return tables;
}

void write_colour_block(uint16_t c0, uint16_t c1, const uint8_t indices[BLOCK_PIXEL_COUNT], uint8_t* out)
{
    store16(out, c0);
    store16(out + 2, c1);
    uint32_t bits = 0;
    // Two bits per pixel with pixel 0 lowest, the order that decompress_colour reads.
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) bits |= static_cast<uint32_t>(indices[i] & 3) << (2 * i);
    store32(out + 4, bits);
}

// The sums of a least-squares endpoint fit: pixel weights a (for endpoint 0) and b = 1 - a, pixels that do not
// count weighted 0.
struct FitSums {
    float aa = 0, ab = 0, bb = 0;
    float ax[3] = {}, bx[3] = {};
};

#if defined(__SSE2__)
FitSums fit_sums_sse2(const BlockPixels& px, const float wa[BLOCK_PIXEL_COUNT])
{
    __m128 saa = _mm_setzero_ps(), sab = saa, sbb = saa, sax[3] = {saa, saa, saa}, sbx[3] = {saa, saa, saa};
    for (int q = 0; q < BLOCK_PIXEL_COUNT; q += 4) {
        const __m128 used = _mm_load_ps(px.weight + q);
        const __m128 a = _mm_mul_ps(_mm_load_ps(wa + q), used);
        const __m128 b = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_load_ps(wa + q)), used);
        saa = _mm_add_ps(saa, _mm_mul_ps(a, a));
        sab = _mm_add_ps(sab, _mm_mul_ps(a, b));
        sbb = _mm_add_ps(sbb, _mm_mul_ps(b, b));
        const __m128 ch[3] = {_mm_load_ps(px.r + q), _mm_load_ps(px.g + q), _mm_load_ps(px.b + q)};
        for (int c = 0; c < 3; ++c) {
            sax[c] = _mm_add_ps(sax[c], _mm_mul_ps(a, ch[c]));
            sbx[c] = _mm_add_ps(sbx[c], _mm_mul_ps(b, ch[c]));
        }
    }
    FitSums sums;
    sums.aa = horizontal_sum(saa);
    sums.ab = horizontal_sum(sab);
    sums.bb = horizontal_sum(sbb);
    for (int c = 0; c < 3; ++c) {
        sums.ax[c] = horizontal_sum(sax[c]);
        sums.bx[c] = horizontal_sum(sbx[c]);
    }
    return sums;
}
#endif

FitSums fit_sums(const BlockPixels& px, const float wa[BLOCK_PIXEL_COUNT])
{
#if defined(__SSE2__)
    if (simd_path() >= SIMD_SSE2) return fit_sums_sse2(px, wa);
#endif
    BlockSum aa, ab, bb, ax[3], bx[3];
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        const float a = wa[i] * px.weight[i];
        const float b = (1.0f - wa[i]) * px.weight[i];
        aa.add(i, a * a);
        ab.add(i, a * b);
        bb.add(i, b * b);
        const float ch[3] = {px.r[i], px.g[i], px.b[i]};
        for (int c = 0; c < 3; ++c) {
            ax[c].add(i, a * ch[c]);
            bx[c].add(i, b * ch[c]);
        }
    }
    FitSums sums;
    sums.aa = aa.total();
    sums.ab = ab.total();
    sums.bb = bb.total();
    for (int c = 0; c < 3; ++c) {
        sums.ax[c] = ax[c].total();
        sums.bx[c] = bx[c].total();
    }
    return sums;
}

// Solves for the two endpoints that best give the pixels with weights w (for endpoint 0) and 1 - w.
bool least_squares_endpoints(const BlockPixels& px, const uint8_t indices[BLOCK_PIXEL_COUNT],
                             const float weight_of_index[4], float e0[3], float e1[3])
{
    alignas(16) float wa[BLOCK_PIXEL_COUNT];
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) wa[i] = weight_of_index[indices[i]];
    const FitSums s = fit_sums(px, wa);
    const float det = s.aa * s.bb - s.ab * s.ab;
    if (det < 1e-6f && det > -1e-6f) return false;
    const float inv = 1.0f / det;
    for (int c = 0; c < 3; ++c) {
        e0[c] = (s.bb * s.ax[c] - s.ab * s.bx[c]) * inv;
        e1[c] = (s.aa * s.bx[c] - s.ab * s.ax[c]) * inv;
    }
    return true;
}

inline float absolute(float v) { return v < 0.0f ? -v : v; }

// The covariance of the pixels that count about their mean: rr rg rb gg gb bb.
#if defined(__SSE2__)
void covariance_sse2(const BlockPixels& px, const float mean[3], float cov[6])
{
    __m128 sums[6] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(),
                      _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    for (int q = 0; q < BLOCK_PIXEL_COUNT; q += 4) {
        const __m128 w = _mm_load_ps(px.weight + q);
        const __m128 r = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(px.r + q), _mm_set1_ps(mean[0])), w);
        const __m128 g = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(px.g + q), _mm_set1_ps(mean[1])), w);
        const __m128 b = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(px.b + q), _mm_set1_ps(mean[2])), w);
        sums[0] = _mm_add_ps(sums[0], _mm_mul_ps(r, r));
        sums[1] = _mm_add_ps(sums[1], _mm_mul_ps(r, g));
        sums[2] = _mm_add_ps(sums[2], _mm_mul_ps(r, b));
        sums[3] = _mm_add_ps(sums[3], _mm_mul_ps(g, g));
        sums[4] = _mm_add_ps(sums[4], _mm_mul_ps(g, b));
        sums[5] = _mm_add_ps(sums[5], _mm_mul_ps(b, b));
    }
    for (int k = 0; k < 6; ++k) cov[k] = horizontal_sum(sums[k]);
}
#endif

void covariance(const BlockPixels& px, const float mean[3], float cov[6])
{
#if defined(__SSE2__)
    if (simd_path() >= SIMD_SSE2) {
        covariance_sse2(px, mean, cov);
        return;
    }
#endif
    BlockSum sums[6];
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        const float w = px.weight[i];
        const float r = (px.r[i] - mean[0]) * w;
        const float g = (px.g[i] - mean[1]) * w;
        const float b = (px.b[i] - mean[2]) * w;
        sums[0].add(i, r * r);
        sums[1].add(i, r * g);
        sums[2].add(i, r * b);
        sums[3].add(i, g * g);
        sums[4].add(i, g * b);
        sums[5].add(i, b * b);
    }
    for (int k = 0; k < 6; ++k) cov[k] = sums[k].total();
}

// The principal axis of the pixels that count and their extreme projections on it, as two float endpoints.
void principal_endpoints(const BlockPixels& px, float e0[3], float e1[3])
{
    float mean[3] = {};
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        mean[0] += px.weight[i] * px.r[i];
        mean[1] += px.weight[i] * px.g[i];
        mean[2] += px.weight[i] * px.b[i];
    }
    for (float& m : mean) m /= static_cast<float>(px.count);

    float cov[6];
    covariance(px, mean, cov);
    // Start from the covariance row of the widest channel: never orthogonal to the principal axis.
    float axis[3];
    if (cov[0] >= cov[3] && cov[0] >= cov[5]) {
        axis[0] = cov[0]; axis[1] = cov[1]; axis[2] = cov[2];
    } else if (cov[3] >= cov[5]) {
        axis[0] = cov[1]; axis[1] = cov[3]; axis[2] = cov[4];
    } else {
        axis[0] = cov[2]; axis[1] = cov[4]; axis[2] = cov[5];
    }
    for (int k = 0; k < POWER_ITERATIONS; ++k) {
        const float x = cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2];
        const float y = cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2];
        const float z = cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2];
        float m = absolute(x);
        m = absolute(y) > m ? absolute(y) : m;
        m = absolute(z) > m ? absolute(z) : m;
        if (!(m > 0.0f)) break;
        const float inv = 1.0f / m;
        axis[0] = x * inv;
        axis[1] = y * inv;
        axis[2] = z * inv;
    }
    const float length2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    if (!(length2 > 0.0f)) {
        for (int c = 0; c < 3; ++c) e0[c] = e1[c] = mean[c];
        return;
    }
    float tmin = 1e30f, tmax = -1e30f;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        if (px.weight[i] == 0.0f) continue;
        const float t = (px.r[i] - mean[0]) * axis[0] + (px.g[i] - mean[1]) * axis[1] + (px.b[i] - mean[2]) * axis[2];
        tmin = t < tmin ? t : tmin;
        tmax = t > tmax ? t : tmax;
    }
    for (int c = 0; c < 3; ++c) {
        e0[c] = mean[c] + axis[c] * tmax / length2;
        e1[c] = mean[c] + axis[c] * tmin / length2;
    }
}

struct ColourCandidate {
    uint16_t c0 = 0;
    uint16_t c1 = 0;
    uint8_t indices[BLOCK_PIXEL_COUNT] = {};
    int error = 0x7FFFFFFF;
};

// Scores one endpoint pair in the wanted mode (four colours: c0 > c1; three colours: c0 <= c1).
ColourCandidate evaluate_endpoints(const BlockPixels& px, uint16_t a, uint16_t b, bool four_colours)
{
    ColourCandidate candidate;
    // The block has no mode bit: the order of the endpoints is the mode, so the pair is swapped
    // when it says the wrong one. The indices are chosen afterwards and fit the new order.
    if (four_colours ? a < b : a > b) {
        const uint16_t t = a;
        a = b;
        b = t;
    }
    candidate.c0 = a;
    candidate.c1 = b;
    int palette[4][3];
    colour_palette(a, b, palette);
    // Equal endpoints read as three-colour blocks; index 0 is the one colour in either reading.
    const int choices = a == b ? 1 : (four_colours ? 4 : 3);
    candidate.error = assign_indices(px, palette, choices, candidate.indices);
    return candidate;
}

// Fits one colour block. Transparent pixels (DXT1 only) take index 3 of a three-colour block.
void compress_colour(const uint8_t rgba[64], bool dxt1, uint8_t* out)
{
    BlockPixels px;
    bool single = true;
    int first = -1;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        px.r[i] = rgba[CHANNELS * i + 0];
        px.g[i] = rgba[CHANNELS * i + 1];
        px.b[i] = rgba[CHANNELS * i + 2];
        // Pixels of the other formats count whatever their alpha, because alpha has its own half
        // of the block.
        const bool used = !dxt1 || rgba[CHANNELS * i + 3] >= TRANSPARENT_BELOW;
        px.weight[i] = used ? 1.0f : 0.0f;
        if (!used) continue;
        if (first < 0)
            first = i;
        else if (rgba[CHANNELS * i] != rgba[CHANNELS * first] || rgba[CHANNELS * i + 1] != rgba[CHANNELS * first + 1] ||
                 rgba[CHANNELS * i + 2] != rgba[CHANNELS * first + 2])
            single = false;
        ++px.count;
    }
    uint8_t indices[BLOCK_PIXEL_COUNT];
    if (px.count == 0) {
        std::memset(indices, 3, sizeof indices);
        write_colour_block(0, 0, indices, out);  // c0 <= c1: three colours, index 3 transparent black
        return;
    }
    // Transparent pixels take the colour of one that counts, so that they cannot pull the fit.
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i)
        if (px.weight[i] == 0.0f) {
            px.r[i] = px.r[first];
            px.g[i] = px.g[first];
            px.b[i] = px.b[first];
        }
    // One transparent pixel forces the three-colour mode, the one that has a transparent index.
    // Formats other than DXT1 have 16 counted pixels here and are thus stored with c0 >= c1.
    const bool four_colours = px.count == BLOCK_PIXEL_COUNT;
    ColourCandidate best;
    if (single && four_colours) {
        // An exact blend of two endpoints usually beats the nearest 5:6:5 colour.
        const SingleColourTables& t = single_colour_tables();
        const uint8_t* p = &rgba[CHANNELS * first];
        best = evaluate_endpoints(px, pack565(t.five[p[0]].e0, t.six[p[1]].e0, t.five[p[2]].e0),
                                  pack565(t.five[p[0]].e1, t.six[p[1]].e1, t.five[p[2]].e1), true);
    }
    // Share of endpoint 0 in each index, in the order of colour_palette. The last three-colour
    // entry is a filler, as scoring does not choose index 3 in that mode.
    static constexpr float WEIGHTS_FOUR[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    static constexpr float WEIGHTS_THREE[4] = {1.0f, 0.0f, 0.5f, 0.0f};
    float e0[3], e1[3];
    principal_endpoints(px, e0, e1);
    uint16_t previous_a = 0, previous_b = 0;
    // Each pass rounds the endpoints to 5:6:5, scores them and fits new ones to the indices just
    // chosen. A pass can come out worse, so best is kept apart from the current candidate.
    for (int pass = 0; pass <= REFINE_PASSES && best.error > 0; ++pass) {
        const uint16_t a = quantise565(e0);
        const uint16_t b = quantise565(e1);
        if (pass > 0 && a == previous_a && b == previous_b) break;  // the refinement has settled
        previous_a = a;
        previous_b = b;
        const ColourCandidate candidate = evaluate_endpoints(px, a, b, four_colours);
        if (candidate.error < best.error) best = candidate;
        // With equal endpoints the pixels share index 0, and the fit would have nothing to solve.
        if (candidate.c0 == candidate.c1) break;
        if (!least_squares_endpoints(px, candidate.indices, candidate.c0 > candidate.c1 ? WEIGHTS_FOUR : WEIGHTS_THREE,
                                     e0, e1))
            break;
    }
    // The midpoint may lie nearer than the thirds: black, white and a grey of 127 fit exactly in
    // the three-colour reading.
    if (dxt1 && four_colours && best.error > 0 && best.c0 != best.c1) {
        // An opaque DXT1 block may also use the three-colour reading (its index 3 is never chosen).
        const ColourCandidate three = evaluate_endpoints(px, best.c0, best.c1, false);
        if (three.error < best.error) best = three;
    }
    // Done last, after the choice, since scoring gives these pixels an ordinary index with no
    // weight.
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i)
        if (px.weight[i] == 0.0f) best.indices[i] = 3;
    write_colour_block(best.c0, best.c1, best.indices, out);
}

void compress_explicit_alpha(const uint8_t rgba[64], uint8_t* out)
{
    constexpr int STEP = 17;  // 4-bit alpha decodes as a x 17
    uint64_t bits = 0;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        // Rounds to the nearest step: 200 becomes (200 + 8) / 17 = 12, which decodes as 204.
        const uint64_t a = static_cast<uint64_t>((rgba[CHANNELS * i + 3] + STEP / 2) / STEP);
        bits |= a << (4 * i);
    }
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void alpha_palette(int a0, int a1, int palette[8])
{
    palette[0] = a0;
    palette[1] = a1;
    // As with colour, the order of the endpoints is the mode. 255 and 0 give 218 down to 36
    // between them; 50 and 100 give 60, 70, 80 and 90 beside the fixed 0 and 255.
    if (a0 > a1) {
        for (int i = 2; i < 8; ++i) palette[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    } else {
        for (int i = 2; i < 6; ++i) palette[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
}

struct AlphaCandidate {
    int a0 = 0;
    int a1 = 0;
    uint8_t indices[BLOCK_PIXEL_COUNT] = {};
    int error = 0x7FFFFFFF;
};

// Scores one alpha endpoint pair: the nearest of its eight values for every pixel (the first of equal ones). The
// error is a sum of whole numbers below 2^24, exact in any order.
AlphaCandidate evaluate_alpha(const float alpha[BLOCK_PIXEL_COUNT], int a0, int a1)
{
    AlphaCandidate candidate;
    candidate.a0 = a0;
    candidate.a1 = a1;
    int palette[8];
    alpha_palette(a0, a1, palette);
#if defined(__SSE2__)
    if (simd_path() >= SIMD_SSE2) {
        __m128 error_sum = _mm_setzero_ps();
        for (int q = 0; q < BLOCK_PIXEL_COUNT; q += 4) {
            const __m128 a = _mm_load_ps(alpha + q);
            __m128 best = _mm_set1_ps(1e30f);
            __m128i best_index = _mm_setzero_si128();
            for (int k = 0; k < 8; ++k) {
                const __m128 d = _mm_sub_ps(a, _mm_set1_ps(static_cast<float>(palette[k])));
                const __m128 e = _mm_mul_ps(d, d);
                const __m128 closer = _mm_cmplt_ps(e, best);
                best = _mm_or_ps(_mm_and_ps(closer, e), _mm_andnot_ps(closer, best));
                const __m128i c = _mm_castps_si128(closer);
                best_index = _mm_or_si128(_mm_and_si128(c, _mm_set1_epi32(k)), _mm_andnot_si128(c, best_index));
            }
            error_sum = _mm_add_ps(error_sum, best);
            alignas(16) int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), best_index);
            for (int i = 0; i < 4; ++i) candidate.indices[q + i] = static_cast<uint8_t>(lanes[i]);
        }
        alignas(16) float sums[4];
        _mm_store_ps(sums, error_sum);
        candidate.error = static_cast<int>(sums[0] + sums[1] + sums[2] + sums[3]);
        return candidate;
    }
#endif
    candidate.error = 0;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        int best_k = 0;
        float best_e = 1e30f;
        for (int k = 0; k < 8; ++k) {
            const float d = alpha[i] - static_cast<float>(palette[k]);
            if (d * d < best_e) {
                best_e = d * d;
                best_k = k;
            }
        }
        candidate.indices[i] = static_cast<uint8_t>(best_k);
        candidate.error += static_cast<int>(best_e);
    }
    return candidate;
}

// Least-squares endpoints for the indices of a candidate (the fixed 0 and 255 of the six-value mode left out);
// false when the indices do not determine two endpoints.
bool refine_alpha(const float alpha[BLOCK_PIXEL_COUNT], const AlphaCandidate& c, int* a0, int* a1)
{
    // The mode is read back from the endpoint order, so the weights agree with the palette the
    // indices were chosen from.
    const bool eight = c.a0 > c.a1;
    float aa = 0, ab = 0, bb = 0, ax = 0, bx = 0;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        const int k = c.indices[i];
        float w;
        if (k == 0) {
            w = 1.0f;
        } else if (k == 1) {
            w = 0.0f;
        } else if (eight) {
            w = static_cast<float>(8 - k) / 7.0f;
        } else if (k < 6) {
            w = static_cast<float>(6 - k) / 5.0f;
        } else {
            // Indices 6 and 7 do not depend on the endpoints here, so their pixels say nothing
            // about them.
            continue;
        }
        const float v = 1.0f - w;
        aa += w * w;
        ab += w * v;
        bb += v * v;
        ax += w * alpha[i];
        bx += v * alpha[i];
    }
    const float det = aa * bb - ab * ab;
    if (det < 1e-6f && det > -1e-6f) return false;
    // Rounds and clamps; NaN fails the first test and becomes 0.
    auto to_byte = [](float x) {
        const float q = x + 0.5f;
        if (!(q > 0.0f)) return 0;
        return q >= 255.0f ? 255 : static_cast<int>(q);
    };
    *a0 = to_byte((bb * ax - ab * bx) / det);
    *a1 = to_byte((aa * bx - ab * ax) / det);
    return true;
}

void compress_interpolated_alpha(const uint8_t rgba[64], uint8_t* out)
{
    constexpr int ALPHA_MAX = 255;
    alignas(16) float alpha[BLOCK_PIXEL_COUNT];
    int lo = ALPHA_MAX, hi = 0, inner_lo = ALPHA_MAX, inner_hi = 0;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        const int a = rgba[CHANNELS * i + 3];
        alpha[i] = static_cast<float>(a);
        lo = a < lo ? a : lo;
        hi = a > hi ? a : hi;
        // The inner range leaves out 0 and 255, which the six-value mode supplies itself.
        if (a != 0 && a != ALPHA_MAX) {
            inner_lo = a < inner_lo ? a : inner_lo;
            inner_hi = a > inner_hi ? a : inner_hi;
        }
    }
    // Eight values between the extremes (a0 > a1); a single value is index 0 of either reading.
    AlphaCandidate best = evaluate_alpha(alpha, hi, lo);
    if (best.error > 0 && hi > lo) {
        int a0, a1;
        // A refined pair that is not in falling order would be read as the six-value mode, so it
        // is dropped.
        if (refine_alpha(alpha, best, &a0, &a1) && a0 > a1) {
            const AlphaCandidate refined = evaluate_alpha(alpha, a0, a1);
            if (refined.error < best.error) best = refined;
        }
    }
    // Six values between the inner extremes, with 0 and 255 exact (a0 <= a1).
    if (best.error > 0 && (lo == 0 || hi == ALPHA_MAX)) {
        if (inner_lo > inner_hi) inner_lo = inner_hi = 0;
        // For alphas 0, 100 to 110 and 255, the eight-value steps are about 36 apart, while this
        // mode offers 100, 102, 104, 106, 108 and 110 plus both extremes.
        const AlphaCandidate six = evaluate_alpha(alpha, inner_lo, inner_hi);
        if (six.error < best.error) best = six;
    }

    out[0] = static_cast<uint8_t>(best.a0);
    out[1] = static_cast<uint8_t>(best.a1);
    uint64_t bits = 0;
    // Three bits per pixel, 48 in all, stored lowest byte first after the two endpoints.
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) bits |= static_cast<uint64_t>(best.indices[i]) << (3 * i);
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void decompress_colour(const uint8_t* block, bool dxt1, uint8_t rgba[64])
{
    const uint16_t c0 = load16(block);
    const uint16_t c1 = load16(block + 2);
    const uint32_t bits = load32(block + 4);
    int palette[4][3];
    colour_palette(c0, c1, palette);
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        const int k = (bits >> (2 * i)) & 3;
        for (int c = 0; c < 3; ++c) rgba[CHANNELS * i + c] = static_cast<uint8_t>(palette[k][c]);
        const bool transparent = c0 <= c1 && k == 3;
        // For the other formats alpha is left unwritten; decompress_dxt_block fills it in after
        // this call.
        if (dxt1) rgba[CHANNELS * i + 3] = transparent ? 0 : 255;
    }
}

}  // namespace

// Zero means that the format is not a DXT format, which make_dxt_codec relies on to refuse it.
size_t dxt_block_bytes(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_DXT1: return DXT1_BLOCK_BYTES;
    case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: return DXT_ALPHA_BLOCK_BYTES;
    default: return 0;
    }
}

void compress_dxt_block(const uint8_t rgba[64], D3DFORMAT format, uint8_t* out)
{
    constexpr int ALPHA_MAX = 255;
    uint8_t premultiplied[64];
    const uint8_t* colour = rgba;
    // DXT2 and DXT4 differ from DXT3 and DXT5 in this step alone: 200 at alpha 128 is stored as
    // 100. Decompression does not undo it; DxtCodec divides when it converts to floats.
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT4) {
        for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
            const int a = rgba[CHANNELS * i + 3];
            for (int c = 0; c < 3; ++c)
                premultiplied[CHANNELS * i + c] =
                    static_cast<uint8_t>((rgba[CHANNELS * i + c] * a + ALPHA_MAX / 2) / ALPHA_MAX);
            premultiplied[CHANNELS * i + 3] = static_cast<uint8_t>(a);
        }
        colour = premultiplied;
    }
    switch (format) {
    case D3DFMT_DXT1:
        compress_colour(colour, true, out);
        break;
    case D3DFMT_DXT2: case D3DFMT_DXT3:
        // The alpha half comes first; the colour half follows at byte 8.
        compress_explicit_alpha(colour, out);
        compress_colour(colour, false, out + 8);
        break;
    case D3DFMT_DXT4: case D3DFMT_DXT5:
        compress_interpolated_alpha(colour, out);
        compress_colour(colour, false, out + 8);
        break;
    default:
        break;
    }
}

void decompress_dxt_block(const uint8_t* block, D3DFORMAT format, uint8_t rgba[64])
{
    switch (format) {
    case D3DFMT_DXT1:
        decompress_colour(block, true, rgba);
        break;
    case D3DFMT_DXT2: case D3DFMT_DXT3: {
        decompress_colour(block + 8, false, rgba);
        for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
            // Two pixels share a byte, the even one in the low four bits; times 17 spreads 0..15
            // over 0..255.
            const int a = (block[i / 2] >> (4 * (i % 2))) & 15;
            rgba[CHANNELS * i + 3] = static_cast<uint8_t>(a * 17);
        }
        break;
    }
    case D3DFMT_DXT4: case D3DFMT_DXT5: {
        decompress_colour(block + 8, false, rgba);
        int palette[8];
        alpha_palette(block[0], block[1], palette);
        uint64_t bits = 0;
        // Index fields cross byte borders, so the six bytes are joined into one number first.
        for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
        for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i)
            rgba[CHANNELS * i + 3] = static_cast<uint8_t>(palette[(bits >> (3 * i)) & 7]);
        break;
    }
    default:
        // An unknown format decodes to transparent black, whereas compress_dxt_block leaves its
        // output untouched.
        std::memset(rgba, 0, 64);
        break;
    }
}
