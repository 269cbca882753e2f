// S3TC block compressor and decompressor. Colour: a principal-axis endpoint fit refined by least squares on
// the chosen indices, every candidate scored on the colours a decoder really produces; exact single colours by
// table. DXT5 alpha: the better of the 8-value and the 6-value (with 0 and 255) modes.
#include "dxt_encode.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int BLOCK_PIXEL_COUNT = 16;
constexpr int CHANNELS = 4;
constexpr int TRANSPARENT_BELOW = 128;  // DXT1 keeps alpha 0 (and anything under one half) transparent
constexpr int REFINE_PASSES = 3;
constexpr int POWER_ITERATIONS = 6;
constexpr size_t DXT1_BLOCK_BYTES = 8;
constexpr size_t DXT_ALPHA_BLOCK_BYTES = 16;

inline int widen5(int v) { return (v << 3) | (v >> 2); }
inline int widen6(int v) { return (v << 2) | (v >> 4); }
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
        if (c0 > c1) {
            palette[2][c] = (2 * a + b + 1) / 3;
            palette[3][c] = (a + 2 * b + 1) / 3;
        } else {
            palette[2][c] = (a + b) / 2;
            palette[3][c] = 0;
        }
    }
}

// Picks the nearest of `choices` palette colours for every used pixel; returns the summed squared error.
int assign_indices(const int pixels[BLOCK_PIXEL_COUNT][3], const bool used[BLOCK_PIXEL_COUNT],
                   const int palette[4][3], int choices, uint8_t indices[BLOCK_PIXEL_COUNT])
{
    int total = 0;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        if (!used[i]) continue;
        int best = 0;
        int best_error = 0x7FFFFFFF;
        for (int k = 0; k < choices; ++k) {
            const int dr = pixels[i][0] - palette[k][0];
            const int dg = pixels[i][1] - palette[k][1];
            const int db = pixels[i][2] - palette[k][2];
            const int e = dr * dr + dg * dg + db * db;
            if (e < best_error) {
                best_error = e;
                best = k;
            }
        }
        indices[i] = static_cast<uint8_t>(best);
        total += best_error;
    }
    return total;
}

inline int quantise_channel(float v, int max_code)
{
    int q = static_cast<int>(v * static_cast<float>(max_code) / 255.0f + 0.5f);
    return q < 0 ? 0 : (q > max_code ? max_code : q);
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
    static const SingleColourTables tables;
    return tables;
}

void write_colour_block(uint16_t c0, uint16_t c1, const uint8_t indices[BLOCK_PIXEL_COUNT], uint8_t* out)
{
    store16(out, c0);
    store16(out + 2, c1);
    uint32_t bits = 0;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) bits |= static_cast<uint32_t>(indices[i] & 3) << (2 * i);
    store32(out + 4, bits);
}

// Solves for the two endpoints that best give the pixels with weights w (for endpoint 0) and 1 - w.
bool least_squares_endpoints(const int pixels[BLOCK_PIXEL_COUNT][3], const bool used[BLOCK_PIXEL_COUNT],
                             const uint8_t indices[BLOCK_PIXEL_COUNT], const float weight_of_index[4],
                             float e0[3], float e1[3])
{
    float aa = 0, ab = 0, bb = 0;
    float ax[3] = {}, bx[3] = {};
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        if (!used[i]) continue;
        const float a = weight_of_index[indices[i]];
        const float b = 1.0f - a;
        aa += a * a;
        ab += a * b;
        bb += b * b;
        for (int c = 0; c < 3; ++c) {
            ax[c] += a * static_cast<float>(pixels[i][c]);
            bx[c] += b * static_cast<float>(pixels[i][c]);
        }
    }
    const float det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-6f) return false;
    const float inv = 1.0f / det;
    for (int c = 0; c < 3; ++c) {
        e0[c] = (bb * ax[c] - ab * bx[c]) * inv;
        e1[c] = (aa * bx[c] - ab * ax[c]) * inv;
    }
    return true;
}

// The principal axis of the used pixels and their extreme projections on it, as two float endpoints.
void principal_endpoints(const int pixels[BLOCK_PIXEL_COUNT][3], const bool used[BLOCK_PIXEL_COUNT], int count,
                         float e0[3], float e1[3])
{
    float mean[3] = {};
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i)
        if (used[i])
            for (int c = 0; c < 3; ++c) mean[c] += static_cast<float>(pixels[i][c]);
    for (float& m : mean) m /= static_cast<float>(count);

    float cov[6] = {};  // rr rg rb gg gb bb
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        if (!used[i]) continue;
        const float r = static_cast<float>(pixels[i][0]) - mean[0];
        const float g = static_cast<float>(pixels[i][1]) - mean[1];
        const float b = static_cast<float>(pixels[i][2]) - mean[2];
        cov[0] += r * r;
        cov[1] += r * g;
        cov[2] += r * b;
        cov[3] += g * g;
        cov[4] += g * b;
        cov[5] += b * b;
    }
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
        const float m = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
        if (m <= 0.0f) break;
        axis[0] = x / m;
        axis[1] = y / m;
        axis[2] = z / m;
    }
    const float length2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    if (length2 <= 0.0f) {
        for (int c = 0; c < 3; ++c) e0[c] = e1[c] = mean[c];
        return;
    }
    float tmin = 1e30f, tmax = -1e30f;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        if (!used[i]) continue;
        float t = 0.0f;
        for (int c = 0; c < 3; ++c) t += (static_cast<float>(pixels[i][c]) - mean[c]) * axis[c];
        tmin = std::fmin(tmin, t);
        tmax = std::fmax(tmax, t);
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
void try_endpoints(const int pixels[BLOCK_PIXEL_COUNT][3], const bool used[BLOCK_PIXEL_COUNT], uint16_t a,
                   uint16_t b, bool four_colours, ColourCandidate& best)
{
    ColourCandidate candidate;
    if (four_colours ? a < b : a > b) {
        const uint16_t t = a;
        a = b;
        b = t;
    }
    candidate.c0 = a;
    candidate.c1 = b;
    int palette[4][3];
    colour_palette(a, b, palette);
    if (a == b) {
        // Equal endpoints read as three-colour blocks; index 0 is the one colour in either reading.
        candidate.error = assign_indices(pixels, used, palette, 1, candidate.indices);
    } else {
        candidate.error = assign_indices(pixels, used, palette, four_colours ? 4 : 3, candidate.indices);
    }
    if (candidate.error < best.error) best = candidate;
}

// Fits one colour block. Transparent pixels (DXT1 only) take index 3 of a three-colour block.
void compress_colour(const uint8_t rgba[64], bool dxt1, uint8_t* out)
{
    int pixels[BLOCK_PIXEL_COUNT][3];
    bool used[BLOCK_PIXEL_COUNT];
    int count = 0;
    int first = -1;
    bool single = true;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        for (int c = 0; c < 3; ++c) pixels[i][c] = rgba[CHANNELS * i + c];
        used[i] = !dxt1 || rgba[CHANNELS * i + 3] >= TRANSPARENT_BELOW;
        if (!used[i]) continue;
        if (first < 0)
            first = i;
        else if (pixels[i][0] != pixels[first][0] || pixels[i][1] != pixels[first][1] ||
                 pixels[i][2] != pixels[first][2])
            single = false;
        ++count;
    }
    uint8_t indices[BLOCK_PIXEL_COUNT];
    if (count == 0) {
        std::memset(indices, 3, sizeof indices);
        write_colour_block(0, 0, indices, out);  // c0 <= c1: three colours, index 3 transparent black
        return;
    }
    const bool four_colours = count == BLOCK_PIXEL_COUNT;
    ColourCandidate best;
    if (single && four_colours) {
        // An exact blend of two endpoints usually beats the nearest 5:6:5 colour.
        const SingleColourTables& t = single_colour_tables();
        const int* p = pixels[first];
        try_endpoints(pixels, used, pack565(t.five[p[0]].e0, t.six[p[1]].e0, t.five[p[2]].e0),
                      pack565(t.five[p[0]].e1, t.six[p[1]].e1, t.five[p[2]].e1), true, best);
    }
    static constexpr float WEIGHTS_FOUR[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    static constexpr float WEIGHTS_THREE[4] = {1.0f, 0.0f, 0.5f, 0.0f};
    float e0[3], e1[3];
    principal_endpoints(pixels, used, count, e0, e1);
    for (int pass = 0; pass <= REFINE_PASSES; ++pass) {
        const uint16_t a = quantise565(e0);
        const uint16_t b = quantise565(e1);
        ColourCandidate candidate;
        try_endpoints(pixels, used, a, b, four_colours, candidate);
        if (dxt1 && four_colours) {
            // An opaque DXT1 block may also use the three-colour reading (its index 3 is never chosen).
            try_endpoints(pixels, used, a, b, false, best);
        }
        if (candidate.error < best.error) best = candidate;
        if (best.error == 0 || pass == REFINE_PASSES || candidate.c0 == candidate.c1) break;
        const bool candidate_four = candidate.c0 > candidate.c1;
        if (!least_squares_endpoints(pixels, used, candidate.indices, candidate_four ? WEIGHTS_FOUR : WEIGHTS_THREE,
                                     e0, e1))
            break;
    }
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i)
        if (!used[i]) best.indices[i] = 3;
    write_colour_block(best.c0, best.c1, best.indices, out);
}

void compress_explicit_alpha(const uint8_t rgba[64], uint8_t* out)
{
    constexpr int STEP = 17;  // 4-bit alpha decodes as a x 17
    uint64_t bits = 0;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        const uint64_t a = static_cast<uint64_t>((rgba[CHANNELS * i + 3] + STEP / 2) / STEP);
        bits |= a << (4 * i);
    }
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void alpha_palette(int a0, int a1, int palette[8])
{
    palette[0] = a0;
    palette[1] = a1;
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

void try_alpha(const int alpha[BLOCK_PIXEL_COUNT], int a0, int a1, AlphaCandidate& best)
{
    AlphaCandidate candidate;
    candidate.a0 = a0;
    candidate.a1 = a1;
    candidate.error = 0;
    int palette[8];
    alpha_palette(a0, a1, palette);
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        int best_k = 0;
        int best_e = 1 << 30;
        for (int k = 0; k < 8; ++k) {
            const int d = alpha[i] - palette[k];
            if (d * d < best_e) {
                best_e = d * d;
                best_k = k;
            }
        }
        candidate.indices[i] = static_cast<uint8_t>(best_k);
        candidate.error += best_e;
    }
    if (candidate.error < best.error) best = candidate;
}

void compress_interpolated_alpha(const uint8_t rgba[64], uint8_t* out)
{
    constexpr int ALPHA_MAX = 255;
    int alpha[BLOCK_PIXEL_COUNT];
    int lo = ALPHA_MAX, hi = 0, inner_lo = ALPHA_MAX, inner_hi = 0;
    for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i) {
        const int a = rgba[CHANNELS * i + 3];
        alpha[i] = a;
        lo = a < lo ? a : lo;
        hi = a > hi ? a : hi;
        if (a != 0 && a != ALPHA_MAX) {
            inner_lo = a < inner_lo ? a : inner_lo;
            inner_hi = a > inner_hi ? a : inner_hi;
        }
    }
    AlphaCandidate best;
    // Eight values between the extremes (a0 > a1), with a pass narrowing each end by a step.
    if (hi > lo) {
        try_alpha(alpha, hi, lo, best);
        for (int shrink_hi = 0; shrink_hi <= 2; ++shrink_hi)
            for (int shrink_lo = 0; shrink_lo <= 2; ++shrink_lo) {
                const int a0 = hi - shrink_hi * (hi - lo) / 14;
                const int a1 = lo + shrink_lo * (hi - lo) / 14;
                if (a0 > a1) try_alpha(alpha, a0, a1, best);
            }
    } else {
        try_alpha(alpha, hi, lo, best);  // a single value: index 0 of either reading
    }
    // Six values between the inner extremes, with 0 and 255 exact (a0 <= a1).
    if (inner_lo > inner_hi) inner_lo = inner_hi = 0;
    try_alpha(alpha, inner_lo, inner_hi, best);

    out[0] = static_cast<uint8_t>(best.a0);
    out[1] = static_cast<uint8_t>(best.a1);
    uint64_t bits = 0;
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
        if (dxt1) rgba[CHANNELS * i + 3] = transparent ? 0 : 255;
    }
}

}  // namespace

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
        for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
        for (int i = 0; i < BLOCK_PIXEL_COUNT; ++i)
            rgba[CHANNELS * i + 3] = static_cast<uint8_t>(palette[(bits >> (3 * i)) & 7]);
        break;
    }
    default:
        std::memset(rgba, 0, 64);
        break;
    }
}
