// The resampling filters: point (16.16 steps), box (2 x 2 or 2 x 2 x 2 means, integer paths for the packed
// formats), linear (two taps per axis from a = i x ratio - 0.5) and triangle (tent integrals), 2-D and 3-D.
#include "filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "blit.h"
#include "texture.h"

#include "codecs/cpu_features.h"
#include "codecs/simd_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(QV_TEXTURE_AVX2)
#include <immintrin.h>
#endif

namespace filter_detail {
namespace {

using qv::texture::simd_path;
using qv::texture::SIMD_AVX2;
using qv::texture::SIMD_SSE2;

constexpr uint64_t FIXED_SHIFT = 16;  // 16.16 fixed point of the point filter
// Marks an empty slot. A real row or slice index is below the source's height or depth, so it can
// never equal this value.
constexpr UINT NOT_HELD = 0xFFFFFFFFu;
constexpr float BOX_2D_SCALE = 0.25f;
constexpr float BOX_3D_SCALE = 0.125f;
constexpr UINT BOX_ROUNDING = 2;  // (sum of four + 2) / 4
// Weights at or below this are dropped once a destination index's list is complete. The rest are
// not rescaled, so a list's sum may fall a trace short of 1.
constexpr double TRIANGLE_MIN_WEIGHT = 0.00001;
// With a side enlarged or kept, at most three source tents overlap one destination row, so in 2-D
// the rows shared with the next destination row stay cached. A shrink or a 3-D filter can need
// more than four at once and then decodes some rows again.
constexpr UINT TRIANGLE_CACHED_ROWS = 4;

template <class T>
std::unique_ptr<T[]> allocate(size_t count)
{
    // A count of 0 still asks for one element, so a null result means only that memory ran out.
    // Numbers come back unset: callers must write them before reading.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

// ---- Helpers over one RGBA float pixel: the same products and sums on every path -----------------------------

#if defined(__SSE2__)
inline __m128 load4(const float* p) { return _mm_loadu_ps(p); }
// The unaligned forms are needed because the helpers take a pointer to any pixel of a row, and
// nothing here promises 16-byte alignment.
inline void store4(float* p, __m128 v) { _mm_storeu_ps(p, v); }
#endif

// out += w x a, per channel. Callers choose the instantiation once per row from simd_path.
template <bool SSE2>
inline void accumulate(float* out, const float* a, float w)
{
#if defined(__SSE2__)
    if constexpr (SSE2) {
        store4(out, _mm_add_ps(load4(out), _mm_mul_ps(_mm_set1_ps(w), load4(a))));
        return;
    }
#endif
    for (int c = 0; c < 4; ++c) out[c] += w * a[c];
}

template <bool SSE2>
void accumulate_row_on(float* out, const float* row, float w, UINT n)
{
    for (UINT x = 0; x < n; ++x) accumulate<SSE2>(out + 4 * x, row + 4 * x, w);
}

// Whole rows: out[i] += w x row[i] over n pixels.
void accumulate_row(float* out, const float* row, float w, UINT n)
{
    if (simd_path() >= SIMD_SSE2)
        accumulate_row_on<true>(out, row, w, n);
    else
        accumulate_row_on<false>(out, row, w, n);
}

// The column taps of a row, weights spread over the four channels so that the vector loops load them whole:
// weights of destination pixel x at w0[4x .. 4x + 3] and w1[4x .. 4x + 3].
struct ColumnTaps {
    std::unique_ptr<float[]> w0;
    std::unique_ptr<float[]> w1;
    std::unique_ptr<UINT[]> j0;
    std::unique_ptr<UINT[]> j1;
    // Destination pixels [regular_begin, regular_end) take neighbouring source pixels j0, j0 + 1, and j0 moves
    // on by regular_step from each to the next: all of a row but a wrapped or clamped edge pixel when the
    // source is a whole multiple of the destination (mip levels). Empty when there is no such run.
    UINT regular_begin = 0;
    UINT regular_end = 0;
    UINT regular_step = 0;

    bool build(UINT d, UINT s, bool clamp)
    {
        auto taps = allocate<LinearTap>(d);
        w0 = allocate<float>(static_cast<size_t>(d) * 4);
        w1 = allocate<float>(static_cast<size_t>(d) * 4);
        j0 = allocate<UINT>(d);
        j1 = allocate<UINT>(d);
        if (!taps || !w0 || !w1 || !j0 || !j1) return false;
        linear_taps(d, s, clamp, taps.get());
        for (UINT i = 0; i < d; ++i) {
            for (int c = 0; c < 4; ++c) {
                w0[4 * i + c] = taps[i].w0;
                w1[4 * i + c] = taps[i].w1;
            }
            j0[i] = taps[i].j0;
            j1[i] = taps[i].j1;
        }
        find_regular_run(d);
        return true;
    }

private:
    // The run starts at pixel 0 or, past an edge pixel, at 1; it needs two pixels to have a step.
    void find_regular_run(UINT d)
    {
        for (UINT begin = 0; begin < 2 && begin + 1 < d; ++begin) {
            const UINT step = j0[begin + 1] - j0[begin];
            if (j0[begin + 1] <= j0[begin]) continue;
            UINT end = begin;
            while (end < d && j1[end] == j0[end] + 1 && j0[end] == j0[begin] + step * (end - begin)) ++end;
            if (end - begin >= 2) {
                regular_begin = begin;
                regular_end = end;
                regular_step = step;
                return;
            }
        }
    }
};

#if defined(QV_TEXTURE_AVX2)
// Two destination pixels per step, the same products and sums as the loop below. Returns the pixels done.
QV_TARGET_AVX2 UINT horizontal_linear_avx2(const float* src, const ColumnTaps& taps, UINT n, float* out)
{
    // An odd n leaves its last pixel undone: n = 5 returns 4, and the caller's loop finishes from
    // there.
    UINT x = 0;
    for (; x + 2 <= n; x += 2) {
        // The low half serves destination pixel x and the high half x + 1. Their source columns
        // need not be neighbours, so each pixel is loaded on its own.
        const __m256 s0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + 4 * taps.j0[x])),
                                               _mm_loadu_ps(src + 4 * taps.j0[x + 1]), 1);
        const __m256 s1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + 4 * taps.j1[x])),
                                               _mm_loadu_ps(src + 4 * taps.j1[x + 1]), 1);
        // Eight floats from 4x on are the weights of pixels x and x + 1, which is what spreading
        // each weight over four channels is for.
        const __m256 w0 = _mm256_loadu_ps(&taps.w0[4 * x]);
        const __m256 w1 = _mm256_loadu_ps(&taps.w1[4 * x]);
        _mm256_storeu_ps(out + 4 * x, _mm256_add_ps(_mm256_mul_ps(w0, s0), _mm256_mul_ps(w1, s1)));
    }
    return x;
}

// The two stored pixels at j0 and j1, as 8 bytes in the low half of a register.
QV_TARGET_AVX2 inline __m128i tap_pair_8888(const uint8_t* row, UINT j0, UINT j1)
{
    if (j1 == j0 + 1) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * static_cast<size_t>(j0)));
    uint32_t a, b;
    std::memcpy(&a, row + 4 * static_cast<size_t>(j0), 4);
    std::memcpy(&b, row + 4 * static_cast<size_t>(j1), 4);
    return _mm_insert_epi32(_mm_cvtsi32_si128(static_cast<int>(a)), static_cast<int>(b), 1);
}

// Byte shuffles that widen one stored pixel (B, G, R, A bytes) of each 128-bit half to R, G, B, A integers: the
// pixel at byte `at` of the half; a zero for the alpha of X8 pixels, whose decoded alpha is 1.
template <bool HAS_ALPHA>
QV_TARGET_AVX2 inline __m256i widen_pixels(char at0, char at1)
{
    constexpr char Z = -1;  // a zero byte
    const char a0 = HAS_ALPHA ? static_cast<char>(at0 + 3) : Z, a1 = HAS_ALPHA ? static_cast<char>(at1 + 3) : Z;
    return _mm256_setr_epi8(static_cast<char>(at0 + 2), Z, Z, Z, static_cast<char>(at0 + 1), Z, Z, Z, at0, Z, Z, Z,
                            a0, Z, Z, Z, static_cast<char>(at1 + 2), Z, Z, Z, static_cast<char>(at1 + 1), Z, Z, Z,
                            at1, Z, Z, Z, a1, Z, Z, Z);
}

// Decodes widened pixels as the codec does: byte x 1/255, alpha 1 for X8.
template <bool HAS_ALPHA>
QV_TARGET_AVX2 inline __m256 decode_widened(__m256i pixels)
{
    const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(pixels), _mm256_set1_ps(1.0f / 255.0f));
    return HAS_ALPHA ? f : _mm256_or_ps(f, _mm256_set_ps(1.0f, 0, 0, 0, 1.0f, 0, 0, 0));
}

// Destination pixels x and x + 1 from the stored pixels of their taps, given as the 16 bytes (first tap of x,
// second tap of x, first tap of x + 1, second tap of x + 1) in both halves of a register: one byte shuffle per
// tap, then w0 x first + w1 x second per channel, as horizontal_linear blends the decoded row.
template <bool HAS_ALPHA>
QV_TARGET_AVX2 inline __m256 blend_two_8888(__m256i taps, const float* w0, const float* w1)
{
    const __m256 f0 = decode_widened<HAS_ALPHA>(_mm256_shuffle_epi8(taps, widen_pixels<HAS_ALPHA>(0, 8)));
    const __m256 f1 = decode_widened<HAS_ALPHA>(_mm256_shuffle_epi8(taps, widen_pixels<HAS_ALPHA>(4, 12)));
    return _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w0), f0), _mm256_mul_ps(_mm256_loadu_ps(w1), f1));
}

// One destination pixel the same way, its two taps in the low 8 bytes.
template <bool HAS_ALPHA>
QV_TARGET_AVX2 inline __m128 blend_one_8888(__m128i taps, const float* w0, const float* w1)
{
    const __m256i both = _mm256_broadcastsi128_si256(taps);
    const __m256 f0 = decode_widened<HAS_ALPHA>(_mm256_shuffle_epi8(both, widen_pixels<HAS_ALPHA>(0, 0)));
    const __m256 f1 = decode_widened<HAS_ALPHA>(_mm256_shuffle_epi8(both, widen_pixels<HAS_ALPHA>(4, 4)));
    return _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(w0), _mm256_castps256_ps128(f0)),
                      _mm_mul_ps(_mm_loadu_ps(w1), _mm256_castps256_ps128(f1)));
}

// Destination pixels [x, end) one by one, any taps.
template <bool HAS_ALPHA>
QV_TARGET_AVX2 void horizontal_linear_8888_pixels(const uint8_t* row, const ColumnTaps& taps, UINT x, UINT end,
                                                  float* __restrict out)
{
    for (; x < end; ++x) {
        const size_t w = 4 * static_cast<size_t>(x);
        _mm_storeu_ps(out + w, blend_one_8888<HAS_ALPHA>(tap_pair_8888(row, taps.j0[x], taps.j1[x]),
                                                         taps.w0.get() + w, taps.w1.get() + w));
    }
}

// The horizontal pass straight from stored A8R8G8B8 or X8R8G8B8 bytes, without the float row between. Over the
// run of regular taps two destination pixels a step: their four taps are one 16-byte load in a halving (each
// pair follows the last), two 8-byte loads otherwise; any other pixel on its own.
template <bool HAS_ALPHA>
QV_TARGET_AVX2 void horizontal_linear_8888_avx2(const uint8_t* row, const ColumnTaps& taps, UINT n,
                                                float* __restrict out)
{
    const UINT begin = std::min(taps.regular_begin, n);
    const UINT end = std::min(taps.regular_end, n);
    const float* w0 = taps.w0.get() + 4 * static_cast<size_t>(begin);
    const float* w1 = taps.w1.get() + 4 * static_cast<size_t>(begin);
    float* o = out + 4 * static_cast<size_t>(begin);
    const uint8_t* p = row + 4 * static_cast<size_t>(begin < end ? taps.j0[begin] : 0);
    const size_t step_bytes = 4 * static_cast<size_t>(taps.regular_step);
    UINT x = begin;
    constexpr UINT HALVING_STEP = 2;
    if (taps.regular_step == HALVING_STEP) {
        for (; x + 2 <= end; x += 2, p += 2 * step_bytes, w0 += 8, w1 += 8, o += 8) {
            const __m256i four = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            _mm256_storeu_ps(o, blend_two_8888<HAS_ALPHA>(four, w0, w1));
        }
    } else {
        for (; x + 2 <= end; x += 2, p += 2 * step_bytes, w0 += 8, w1 += 8, o += 8) {
            const __m128i four = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + step_bytes)));
            _mm256_storeu_ps(o, blend_two_8888<HAS_ALPHA>(_mm256_broadcastsi128_si256(four), w0, w1));
        }
    }
    // The edges last: a wrapped first pixel reads the row's far end, and the run reads the row in order from
    // its start, as the processor's prefetch expects.
    horizontal_linear_8888_pixels<HAS_ALPHA>(row, taps, 0, begin, out);
    horizontal_linear_8888_pixels<HAS_ALPHA>(row, taps, x, n, out);
}

// Takes eight floats, or two pixels, per step and returns the whole pixels done. For n = 5 there
// are 20 floats, the loop stops at 16 and 4 is returned, leaving one pixel to blend_rows.
QV_TARGET_AVX2 UINT blend_rows_avx2(float* out, const float* a, float w0, const float* b, float w1, UINT n)
{
    const __m256 v0 = _mm256_set1_ps(w0), v1 = _mm256_set1_ps(w1);
    UINT i = 0;
    for (; i + 8 <= 4 * n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_mul_ps(v0, _mm256_loadu_ps(a + i)),
                                                _mm256_mul_ps(v1, _mm256_loadu_ps(b + i))));
    return i / 4;
}
#endif

// Whole rows: out[i] = w0 x a[i] + w1 x b[i] over n pixels.
void blend_rows(float* out, const float* a, float w0, const float* b, float w1, UINT n)
{
    UINT x = 0;
    [[maybe_unused]] const qv::texture::SimdPath path = simd_path();
#if defined(QV_TEXTURE_AVX2)
    if (path >= SIMD_AVX2) x = blend_rows_avx2(out, a, w0, b, w1, n);
#endif
#if defined(__SSE2__)
    if (path >= SIMD_SSE2) {
        const __m128 v0 = _mm_set1_ps(w0), v1 = _mm_set1_ps(w1);
        for (; x < n; ++x)
            store4(out + 4 * x, _mm_add_ps(_mm_mul_ps(v0, load4(a + 4 * x)), _mm_mul_ps(v1, load4(b + 4 * x))));
    }
#endif
    for (; x < n; ++x)
        for (int c = 0; c < 4; ++c) out[4 * x + c] = w0 * a[4 * x + c] + w1 * b[4 * x + c];
}

void horizontal_linear(const float* src, const ColumnTaps& taps, UINT n, float* out)
{
    UINT x = 0;
    [[maybe_unused]] const qv::texture::SimdPath path = simd_path();
#if defined(QV_TEXTURE_AVX2)
    if (path >= SIMD_AVX2) x = horizontal_linear_avx2(src, taps, n, out);
#endif
#if defined(__SSE2__)
    for (; path >= SIMD_SSE2 && x < n; ++x) {
        const float* a = src + 4 * taps.j0[x];
        const float* b = src + 4 * taps.j1[x];
        store4(out + 4 * x, _mm_add_ps(_mm_mul_ps(load4(&taps.w0[4 * x]), load4(a)),
                                       _mm_mul_ps(load4(&taps.w1[4 * x]), load4(b))));
    }
#endif
    for (; x < n; ++x) {
        const float* w0 = &taps.w0[4 * x];
        const float* w1 = &taps.w1[4 * x];
        const float* a = src + 4 * taps.j0[x];
        const float* b = src + 4 * taps.j1[x];
        for (int c = 0; c < 4; ++c) out[4 * x + c] = w0[c] * a[c] + w1[c] * b[c];
    }
}

// Source pixels per destination pixel in 16.16, rounded down. The source size is widened first so
// the shift cannot lose its high bits. Rounding down keeps the last position inside the source: 4
// to 3 gives 262144 / 3 = 87381, and the third pixel starts at 174762, which is column 2.
// dest_size must not be 0.
inline UINT fixed_step(UINT source_size, UINT dest_size)
{
    return static_cast<UINT>((static_cast<uint64_t>(source_size) << FIXED_SHIFT) / dest_size);
}

// ---- Linear: two held source rows, horizontally resampled -----------------------------------------------------

class LinearRows {
public:
    // One scratch row at source width and two slots at destination width. It must succeed before
    // hold is called, since hold writes into these buffers without testing them.
    bool allocate_rows(UINT source_width, UINT dest_width)
    {
        decoded_ = allocate<float>(static_cast<size_t>(source_width) * 4);
        slot_[0] = allocate<float>(static_cast<size_t>(dest_width) * 4);
        slot_[1] = allocate<float>(static_cast<size_t>(dest_width) * 4);
        dest_width_ = dest_width;
        return decoded_ && slot_[0] && slot_[1];
    }

    // Makes slot 0 hold row r0 and slot 1 row r1 of slice z, exchanging or decoding only what is missing.
    HRESULT hold(PixelCodec& source, const ColumnTaps& column_taps, UINT z, UINT r0, UINT r1)
    {
        // The slots are labelled by row number alone, so a change of slice has to empty both;
        // otherwise row 5 of the old slice would pass for row 5 of the new one.
        if (slice_ != z) {
            row_[0] = row_[1] = NOT_HELD;
            slice_ = z;
        }
        // Reuses a row that sits in the wrong slot. Holding 3 and 4 and wanting 4 and 5, the swap
        // gives 4 and 3, and only row 5 is decoded. The second test covers moving the other way:
        // from 3 and 4 to 2 and 3.
        if (row_[0] != r0 && (row_[1] == r0 || row_[0] == r1)) swap_slots();
        if (row_[0] != r0) {
            const HRESULT hr = load(source, column_taps, z, r0, 0);
            if (FAILED(hr)) return hr;
        }
        if (row_[1] != r1) {
            // Clamping at an edge makes both taps the same row. Slot 0 already holds it at this
            // point, so it is copied rather than decoded and resampled again.
            if (r1 == r0) {
                std::memcpy(slot_[1].get(), slot_[0].get(), sizeof(float) * 4 * dest_width_);
                row_[1] = r1;
            } else {
                const HRESULT hr = load(source, column_taps, z, r1, 1);
                if (FAILED(hr)) return hr;
            }
        }
        return S_OK;
    }

    // Slot 0 goes with a tap's w0 and slot 1 with its w1. Fetch the pointers after each hold,
    // which may exchange the two buffers.
    const float* row(int slot) const { return slot_[slot].get(); }

private:
    void swap_slots()
    {
        std::swap(slot_[0], slot_[1]);
        std::swap(row_[0], row_[1]);
    }

    HRESULT load(PixelCodec& source, const ColumnTaps& column_taps, UINT z, UINT r, int slot)
    {
        row_[slot] = NOT_HELD;
#if defined(QV_TEXTURE_AVX2)
        const bool stored_8888 = source.format == D3DFMT_A8R8G8B8 || source.format == D3DFMT_X8R8G8B8;
        if (stored_8888 && !source.color_key_enabled && simd_path() >= SIMD_AVX2) {
            const uint8_t* stored = source.data + static_cast<size_t>(z) * source.slice_pitch +
                                    static_cast<size_t>(r) * source.row_pitch;
            if (source.format == D3DFMT_A8R8G8B8)
                horizontal_linear_8888_avx2<true>(stored, column_taps, dest_width_, slot_[slot].get());
            else
                horizontal_linear_8888_avx2<false>(stored, column_taps, dest_width_, slot_[slot].get());
            row_[slot] = r;
            return S_OK;
        }
#endif
        const HRESULT hr = source.decode_row(r, z, decoded_.get());
        if (FAILED(hr)) return hr;
        horizontal_linear(decoded_.get(), column_taps, dest_width_, slot_[slot].get());
        row_[slot] = r;
        return S_OK;
    }

    std::unique_ptr<float[]> decoded_;
    std::unique_ptr<float[]> slot_[2];
    // row_[i] is the source row whose resampled pixels are in slot_[i], within slice_. Exchanging
    // buffers without their labels would break this.
    UINT row_[2] = {NOT_HELD, NOT_HELD};
    UINT slice_ = NOT_HELD;
    UINT dest_width_ = 0;
};

// ---- Integer box halving --------------------------------------------------------------------------------------

struct IntegerField {
    uint32_t shift;
    uint32_t bits;
};

// shift counts from the lowest bit of the packed pixel. Only the first field_count fields are
// read; the {0, 0} entries after them are padding.
struct IntegerBoxLayout {
    D3DFORMAT format;
    uint32_t bytes;
    uint32_t field_count;
    IntegerField fields[4];
};

// Formats whose 2 x 2 mean can be taken on the stored fields; unused bits (X) come out 0.
constexpr IntegerBoxLayout INTEGER_BOX_LAYOUTS[] = {
    {D3DFMT_A8R8G8B8, 4, 4, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}},
    {D3DFMT_X8R8G8B8, 4, 3, {{0, 8}, {8, 8}, {16, 8}, {0, 0}}},
    {D3DFMT_R8G8B8, 3, 3, {{0, 8}, {8, 8}, {16, 8}, {0, 0}}},
    {D3DFMT_R5G6B5, 2, 3, {{0, 5}, {5, 6}, {11, 5}, {0, 0}}},
    {D3DFMT_X1R5G5B5, 2, 3, {{0, 5}, {5, 5}, {10, 5}, {0, 0}}},
    {D3DFMT_A1R5G5B5, 2, 4, {{0, 5}, {5, 5}, {10, 5}, {15, 1}}},
    {D3DFMT_A4R4G4B4, 2, 4, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}},
    {D3DFMT_X4R4G4B4, 2, 3, {{0, 4}, {4, 4}, {8, 4}, {0, 0}}},
    {D3DFMT_R3G3B2, 1, 3, {{0, 2}, {2, 3}, {5, 3}, {0, 0}}},
    {D3DFMT_A8R3G3B2, 2, 4, {{0, 2}, {2, 3}, {5, 3}, {8, 8}}},
    {D3DFMT_A8, 1, 1, {{0, 8}, {0, 0}, {0, 0}, {0, 0}}},
    {D3DFMT_L8, 1, 1, {{0, 8}, {0, 0}, {0, 0}, {0, 0}}},
    {D3DFMT_A8L8, 2, 2, {{0, 8}, {8, 8}, {0, 0}, {0, 0}}},
    {D3DFMT_A4L4, 1, 2, {{0, 4}, {4, 4}, {0, 0}, {0, 0}}},
};

// Null means the format has no integer path. box_integer_applies relies on that to turn such
// formats away before box_filter_integer is chosen.
const IntegerBoxLayout* integer_box_layout(D3DFORMAT format)
{
    for (const IntegerBoxLayout& layout : INTEGER_BOX_LAYOUTS)
        if (layout.format == format) return &layout;
    return nullptr;
}

// Copies exactly the pixel's bytes, so a 3-byte pixel at the end of a row is not overread and no
// alignment is needed. Starting from 0 leaves the unused high bits clear; bytes must not exceed 4.
inline uint32_t load_packed(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

// Averages each 2 x 2 block field by field without unpacking to floats. Both source rows must hold
// 2n pixels.
void box_row_generic(const IntegerBoxLayout& layout, const uint8_t* r0, const uint8_t* r1, uint8_t* out, UINT n)
{
    const uint32_t bytes = layout.bytes;
    for (UINT x = 0; x < n; ++x, r0 += 2 * bytes, r1 += 2 * bytes, out += bytes) {
        const uint32_t p[4] = {load_packed(r0, bytes), load_packed(r0 + bytes, bytes), load_packed(r1, bytes),
                               load_packed(r1 + bytes, bytes)};
        uint32_t v = 0;
        for (uint32_t f = 0; f < layout.field_count; ++f) {
            const uint32_t mask = (1u << layout.fields[f].bits) - 1;
            const uint32_t shift = layout.fields[f].shift;
            const uint32_t sum = ((p[0] >> shift) & mask) + ((p[1] >> shift) & mask) + ((p[2] >> shift) & mask) +
                                 ((p[3] >> shift) & mask);
            // Halves round up: fields 10, 11, 11, 13 sum to 45, and 47 >> 2 is 11, while a 1-bit
            // alpha set in two of four pixels gives 4 >> 2 = 1. Four full fields give back the
            // full value, so a mean cannot spill into the next field.
            v |= ((sum + BOX_ROUNDING) >> 2) << shift;
        }
        std::memcpy(out, &v, bytes);
    }
}

void box_row_8888(const uint8_t* r0, const uint8_t* r1, uint8_t* out, UINT n, bool keep_top_byte)
{
    UINT x = 0;
    const uint32_t keep = keep_top_byte ? 0xFFFFFFFFu : 0x00FFFFFFu;
#if defined(__SSE2__)
    const bool sse2 = simd_path() >= SIMD_SSE2;
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(BOX_ROUNDING);
    const __m128i keep_mask = _mm_set1_epi32(static_cast<int>(keep));
    for (; sse2 && x + 4 <= n; x += 4) {
        // Eight source pixels of each row make four destination pixels.
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 8 * x));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 8 * x + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 8 * x));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 8 * x + 16));
        const __m128i s01 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));  // px 0, 1
        const __m128i s23 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));  // px 2, 3
        const __m128i s45 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
        const __m128i s67 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
        const __m128i d01 = _mm_add_epi16(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
        const __m128i d23 = _mm_add_epi16(_mm_unpacklo_epi64(s45, s67), _mm_unpackhi_epi64(s45, s67));
        const __m128i q01 = _mm_srli_epi16(_mm_add_epi16(d01, two), 2);
        const __m128i q23 = _mm_srli_epi16(_mm_add_epi16(d23, two), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                         _mm_and_si128(_mm_packus_epi16(q01, q23), keep_mask));
    }
#endif
    for (; x < n; ++x) {
        for (int c = 0; c < 4; ++c) {
            const UINT sum = r0[8 * x + c] + r0[8 * x + 4 + c] + r1[8 * x + c] + r1[8 * x + 4 + c];
            out[4 * x + c] = static_cast<uint8_t>((sum + BOX_ROUNDING) >> 2);
        }
        if (!keep_top_byte) out[4 * x + 3] = 0;
    }
}

// ---- Triangle: tent integrals per axis -------------------------------------------------------------------------

struct TriangleWeight {
    UINT index;
    float weight;
};

// For every destination index t, the source indices and weights in weights[start[t] .. start[t + 1]).
struct TriangleAxis {
    // Has one entry more than there are destination indices, so that the last index also finds its
    // end at start[t + 1].
    std::unique_ptr<UINT[]> start;
    std::unique_ptr<TriangleWeight[]> weights;
};

// How far past an edge a tent reaches (j runs from floor(a - 1.5) to floor(b + 0.5)): the indices that wrapping
// or clamping can fold onto are this close to an edge.
constexpr long TRIANGLE_EDGE_REACH = 3;

// Integral over (-inf, u] of a unit tent centred on 0 (rising from -1, falling to +1).
double tent_cumulative(double u)
{
    // The area under the tent between two points is the difference of two calls. The pieces meet
    // at 0.5 for u = 0; for example u = -0.5 gives 0.125 and u = 0.5 gives 0.875.
    if (u <= -1.0) return 0.0;
    if (u < 0.0) return 0.5 * (u + 1.0) * (u + 1.0);
    if (u < 1.0) return 1.0 - 0.5 * (1.0 - u) * (1.0 - u);
    return 1.0;
}

// Gives each source pixel the share of its tent that lies inside the destination pixel's span. For
// s = 4, d = 2, t = 0 the span is 0 to 2, and j = -1, 0, 1, 2 weigh 0.0625, 0.4375, 0.4375,
// 0.0625, a sum of 1. Clamped, j = -1 joins pixel 0, which then has 0.5; wrapped, it becomes pixel
// 3.
bool build_triangle_axis(UINT d, UINT s, bool clamp, TriangleAxis& axis)
{
    // A span overlaps at most s / d + 3 tents, so all d lists together need no more than s + 3d
    // entries. This leaves room to spare, and the test before appending guards the bound.
    const size_t capacity = static_cast<size_t>(s) + 4 * static_cast<size_t>(d) + 8;
    axis.start = allocate<UINT>(static_cast<size_t>(d) + 1);
    axis.weights = allocate<TriangleWeight>(capacity);
    if (!axis.start || !axis.weights) return false;
    const double scale = static_cast<double>(s) / static_cast<double>(d);
    UINT count = 0;
    for (UINT t = 0; t < d; ++t) {
        axis.start[t] = count;
        const double a = t * scale;
        const double b = (t + 1) * scale;
        // The range is a little wider than the tents that can overlap the span; the extra ones
        // come out with weight 0 and are skipped below.
        const long first = static_cast<long>(std::floor(a - 1.5));
        const long last = static_cast<long>(std::floor(b + 0.5));
        const UINT begin = count;
        for (long j = first; j <= last; ++j) {
            const double centre = static_cast<double>(j) + 0.5;
            // The destination span in destination units: the tents' integral scaled by d / s.
            const double w = (tent_cumulative(b - centre) - tent_cumulative(a - centre)) / scale;
            if (w <= 0.0) continue;
            // Tents past an edge wrap to the opposite edge, or (clamped) add to the edge pixel.
            long index = j;
            // A tent with positive weight has j from -1 to s, so one step of s is enough. With s =
            // 4, j = -1 becomes 3 and j = 4 becomes 0 when wrapping, or 0 and 3 when clamping.
            if (index < 0) index = clamp ? 0 : index + static_cast<long>(s);
            if (index >= static_cast<long>(s)) index = clamp ? static_cast<long>(s) - 1 : index - static_cast<long>(s);
            if (index < 0) index = 0;
            if (index >= static_cast<long>(s)) index = static_cast<long>(s) - 1;
            // Only a tent moved over an edge can land on an index already listed, and it lands within
            // TRIANGLE_EDGE_REACH of an edge; elsewhere the indices are new, and searching them all would make
            // a large shrink quadratic in the source size.
            const bool near_edge = index < TRIANGLE_EDGE_REACH || index >= static_cast<long>(s) - TRIANGLE_EDGE_REACH;
            // Starting at count makes the search end at once and the entry is appended; starting
            // at begin looks only through this destination index's own list.
            UINT k = near_edge ? begin : count;
            while (k < count && axis.weights[k].index != static_cast<UINT>(index)) ++k;
            if (k < count) {
                axis.weights[k].weight = static_cast<float>(axis.weights[k].weight + w);
            } else if (count < capacity) {
                axis.weights[count++] = {static_cast<UINT>(index), static_cast<float>(w)};
            }
        }
        // Packs the list in place; kept never passes k, so no unread entry is overwritten. This
        // waits until the merging is over, so that contributions to one pixel are judged by their
        // sum. The freed tail is reused by the next index.
        UINT kept = begin;
        for (UINT k = begin; k < count; ++k)
            if (axis.weights[k].weight > TRIANGLE_MIN_WEIGHT) axis.weights[kept++] = axis.weights[k];
        count = kept;
    }
    axis.start[d] = count;
    return true;
}

// A few horizontally filtered source rows, least recently used replaced first.
class TriangleRows {
public:
    // Allocates the scratch row and all cache slots. As with LinearRows, this must succeed before
    // rows are asked for.
    bool allocate_rows(UINT source_width, UINT dest_width)
    {
        decoded_ = allocate<float>(static_cast<size_t>(source_width) * 4);
        dest_width_ = dest_width;
        for (UINT i = 0; i < TRIANGLE_CACHED_ROWS; ++i) {
            rows_[i] = allocate<float>(static_cast<size_t>(dest_width) * 4);
            if (!rows_[i]) return false;
        }
        return decoded_ != nullptr;
    }

    HRESULT get(PixelCodec& source, const TriangleAxis& columns, UINT z, UINT r, const float** out)
    {
        const uint64_t key = (static_cast<uint64_t>(z) << 32) | r;
        for (UINT i = 0; i < TRIANGLE_CACHED_ROWS; ++i) {
            if (valid_[i] && key_[i] == key) {
                used_[i] = ++clock_;
                *out = rows_[i].get();
                return S_OK;
            }
        }
        UINT victim = 0;
        for (UINT i = 0; i < TRIANGLE_CACHED_ROWS; ++i) {
            if (!valid_[i]) {
                victim = i;
                break;
            }
            if (used_[i] < used_[victim]) victim = i;
        }
        valid_[victim] = false;
        const HRESULT hr = source.decode_row(r, z, decoded_.get());
        if (FAILED(hr)) return hr;
        float* row = rows_[victim].get();
        if (simd_path() >= SIMD_SSE2)
            filter_columns<true>(columns, row);
        else
            filter_columns<false>(columns, row);
        key_[victim] = key;
        valid_[victim] = true;
        used_[victim] = ++clock_;
        *out = row;
        return S_OK;
    }

private:
    // The decoded row through the column tents into `row`.
    template <bool SSE2>
    void filter_columns(const TriangleAxis& columns, float* row) const
    {
        for (UINT x = 0; x < dest_width_; ++x) {
            float* p = row + 4 * x;
            p[0] = p[1] = p[2] = p[3] = 0.0f;
            for (UINT k = columns.start[x]; k < columns.start[x + 1]; ++k)
                accumulate<SSE2>(p, decoded_.get() + 4 * columns.weights[k].index, columns.weights[k].weight);
        }
    }

    std::unique_ptr<float[]> decoded_;
    std::unique_ptr<float[]> rows_[TRIANGLE_CACHED_ROWS];
    // Keys and use stamps mean something only where valid_ is true, so their starting zeros are
    // not mistaken for row 0 of slice 0.
    uint64_t key_[TRIANGLE_CACHED_ROWS] = {};
    uint64_t used_[TRIANGLE_CACHED_ROWS] = {};
    bool valid_[TRIANGLE_CACHED_ROWS] = {};
    // Goes up on each hit and each fill; a larger stamp in used_ means a more recent use.
    uint64_t clock_ = 0;
    UINT dest_width_ = 0;
};

}  // namespace

// ---- Point ------------------------------------------------------------------------------------------------------

HRESULT point_filter(PixelCodec& dest, PixelCodec& source)
{
    // An empty source has no row to decode, yet the steps would still point at row 0.
    if (source.width == 0 || source.height == 0 || source.depth == 0) return E_FAIL;
    auto columns = allocate<UINT>(dest.width);
    auto src_row = allocate<float>(static_cast<size_t>(source.width) * 4);
    auto dst_row = allocate<float>(static_cast<size_t>(dest.width) * 4);
    if (!columns || !src_row || !dst_row) return E_OUTOFMEMORY;

    const UINT step_x = fixed_step(source.width, dest.width);
    const UINT step_y = fixed_step(source.height, dest.height);
    const UINT step_z = fixed_step(source.depth, dest.depth);
    uint64_t acc = 0;
    // The column table is built once for all rows. It samples at the left edge of each destination
    // pixel, not its centre: 2 to 4 has step 32768 and columns 0, 0, 1, 1, while 4 to 2 takes 0
    // and 2.
    for (UINT x = 0; x < dest.width; ++x, acc += step_x) columns[x] = static_cast<UINT>(acc >> FIXED_SHIFT);

    UINT held_row = NOT_HELD, held_slice = NOT_HELD;
    uint64_t acc_z = 0;
    for (UINT z = 0; z < dest.depth; ++z, acc_z += step_z) {
        const UINT sz = static_cast<UINT>(acc_z >> FIXED_SHIFT);
        uint64_t acc_y = 0;
        for (UINT y = 0; y < dest.height; ++y, acc_y += step_y) {
            const UINT sy = static_cast<UINT>(acc_y >> FIXED_SHIFT);
            // When enlarging, successive destination rows often fall on the same source row, which
            // is then decoded once. The slice is compared too, since row numbers repeat in each
            // slice.
            if (sy != held_row || sz != held_slice) {
                held_row = NOT_HELD;
                const HRESULT hr = source.decode_row(sy, sz, src_row.get());
                if (FAILED(hr)) return hr;
                held_row = sy;
                held_slice = sz;
            }
            for (UINT x = 0; x < dest.width; ++x) std::memcpy(&dst_row[4 * x], &src_row[4 * columns[x]], sizeof(float) * 4);
            const HRESULT hr = dest.encode_row(y, z, dst_row.get());
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// ---- Box ----------------------------------------------------------------------------------------------------------

bool box_halves(const PixelCodec& dest, const PixelCodec& source, bool three_d)
{
    // Exactly half: an odd side (7 -> 3) would drop its last column or row, so it goes to the triangle filter.
    auto halves = [](UINT s, UINT d) { return (s >= 2 && 2 * d == s) || (s == 1 && d == 1); };
    // A side of 1 that stays 1 also counts, so the small end of a mip chain such as 8 x 1 to 4 x 1
    // passes; the float box filters then read the single row or column twice.
    if (!halves(source.width, dest.width) || !halves(source.height, dest.height)) return false;
    // The 2-D filter reads and writes slice 0 alone, so volumes are refused here unless the caller
    // asks for three dimensions.
    return three_d ? halves(source.depth, dest.depth) : (source.depth == 1 && dest.depth == 1);
}

// Sides of at least 2 are required because the integer path reads two rows and two columns without
// a case for 1. A colour key needs the decoded path. The halving itself is not tested here:
// box_halves must also have agreed.
bool box_integer_applies(const PixelCodec& dest, const PixelCodec& source)
{
    return dest.format == source.format && source.width >= 2 && source.height >= 2 && !source.color_key_enabled &&
           integer_box_layout(source.format) != nullptr;
}

// Works on the stored bytes of slice 0 directly, bypassing decode_row and encode_row. It relies on
// equal formats and exactly halved sides, since it reads source rows 2y and 2y + 1 for each
// destination row.
HRESULT box_filter_integer(PixelCodec& dest, PixelCodec& source)
{
    const IntegerBoxLayout* layout = integer_box_layout(source.format);
    if (!layout) return E_FAIL;
    for (UINT y = 0; y < dest.height; ++y) {
        const uint8_t* r0 = source.data + static_cast<size_t>(2 * y) * source.row_pitch;
        const uint8_t* r1 = r0 + source.row_pitch;
        uint8_t* out = dest.data + static_cast<size_t>(y) * dest.row_pitch;
        // Both 32-bit layouts share the byte routine; its last argument says whether the top byte
        // is alpha to average or X to clear.
        if (layout->format == D3DFMT_A8R8G8B8 || layout->format == D3DFMT_X8R8G8B8)
            box_row_8888(r0, r1, out, dest.width, layout->format == D3DFMT_A8R8G8B8);
        else
            box_row_generic(*layout, r0, r1, out, dest.width);
    }
    return S_OK;
}

// The float form of the 2 x 2 mean, for formats or sizes the integer path does not take. It
// decodes two source rows for each destination row.
HRESULT box_filter_2d(PixelCodec& dest, PixelCodec& source)
{
    auto a = allocate<float>(static_cast<size_t>(source.width) * 4);
    auto b = allocate<float>(static_cast<size_t>(source.width) * 4);
    auto out = allocate<float>(static_cast<size_t>(dest.width) * 4);
    if (!a || !b || !out) return E_OUTOFMEMORY;
    // With a single row or column the same samples are used twice, so dividing by 4 remains right:
    // 8 x 1 to 4 x 1 gives (2p + 2q) / 4, the mean of the pair.
    const bool one_row = source.height == 1;
    const bool one_column = source.width == 1;
    for (UINT y = 0; y < dest.height; ++y) {
        HRESULT hr = source.decode_row(one_row ? 0 : 2 * y, 0, a.get());
        if (SUCCEEDED(hr)) hr = source.decode_row(one_row ? 0 : 2 * y + 1, 0, b.get());
        if (FAILED(hr)) return hr;
        for (UINT x = 0; x < dest.width; ++x) {
            const float* a0 = &a[4 * (one_column ? 0 : 2 * x)];
            const float* a1 = &a[4 * (one_column ? 0 : 2 * x + 1)];
            const float* b0 = &b[4 * (one_column ? 0 : 2 * x)];
            const float* b1 = &b[4 * (one_column ? 0 : 2 * x + 1)];
            for (int c = 0; c < 4; ++c) out[4 * x + c] = BOX_2D_SCALE * (a0[c] + a1[c] + b0[c] + b1[c]);
        }
        hr = dest.encode_row(y, 0, out.get());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Averages 2 x 2 x 2 blocks. One allocation holds the four source rows that a destination row
// needs, two from each of two slices.
HRESULT box_filter_3d(PixelCodec& dest, PixelCodec& source)
{
    const size_t row_floats = static_cast<size_t>(source.width) * 4;
    auto rows = allocate<float>(row_floats * 4);
    auto out = allocate<float>(static_cast<size_t>(dest.width) * 4);
    if (!rows || !out) return E_OUTOFMEMORY;
    const bool one_row = source.height == 1;
    const bool one_column = source.width == 1;
    const bool one_slice = source.depth == 1;
    for (UINT z = 0; z < dest.depth; ++z) {
        for (UINT y = 0; y < dest.height; ++y) {
            for (UINT k = 0; k < 4; ++k) {
                // k / 2 picks the slice and k % 2 the row, so k = 0 to 3 gives the two rows of the
                // first slice, then the two of the second. An axis of size 1 repeats index 0,
                // which keeps the divisor of 8 valid.
                const UINT sz = one_slice ? 0 : 2 * z + (k / 2);
                const UINT sy = one_row ? 0 : 2 * y + (k % 2);
                const HRESULT hr = source.decode_row(sy, sz, rows.get() + k * row_floats);
                if (FAILED(hr)) return hr;
            }
            for (UINT x = 0; x < dest.width; ++x) {
                // Offsets in floats of the two source pixels, the same in all four rows.
                const UINT c0 = 4 * (one_column ? 0 : 2 * x);
                const UINT c1 = 4 * (one_column ? 0 : 2 * x + 1);
                for (int c = 0; c < 4; ++c) {
                    float sum = 0.0f;
                    for (UINT k = 0; k < 4; ++k) {
                        const float* r = rows.get() + k * row_floats;
                        sum += r[c0 + c];
                        sum += r[c1 + c];
                    }
                    out[4 * x + c] = BOX_3D_SCALE * sum;
                }
            }
            const HRESULT hr = dest.encode_row(y, z, out.get());
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// ---- Linear -------------------------------------------------------------------------------------------------------

void linear_taps(UINT d, UINT s, bool clamp, LinearTap* taps)
{
    // For d = 4, s = 2 the ratio is 0.5 and a runs -0.5, 0, 0.5, 1. Pixel 0 blends half of index
    // -1 with half of index 0, pixel 1 is index 0 alone, pixel 2 is half of 0 and half of 1, and
    // pixel 3 is index 1 alone. s must be at least 1.
    const float ratio = static_cast<float>(s) / static_cast<float>(d);
    for (UINT i = 0; i < d; ++i) {
        // Deliberately i x ratio - 0.5 rather than (i + 0.5) x ratio - 0.5: the game's textures rely on it.
        const float a = static_cast<float>(i) * ratio - 0.5f;
        const float f = std::floor(a);
        long j0 = static_cast<long>(f);
        long j1 = j0 + 1;
        const float frac = a - f;
        // a is never below -0.5, so j0 is at least -1, and j1 is at most s; one fold is enough at
        // each end. Wrapping sends -1 to s - 1 and s to 0, while clamping repeats the edge pixel.
        if (j0 < 0) j0 = clamp ? 0 : static_cast<long>(s) - 1;
        if (j1 >= static_cast<long>(s)) j1 = clamp ? static_cast<long>(s) - 1 : 0;
        taps[i] = {static_cast<UINT>(j0), static_cast<UINT>(j1), 1.0f - frac, frac};
    }
}

// Resamples horizontally first and keeps those rows in LinearRows, so each destination row costs
// one vertical blend plus whatever source rows are not yet held.
HRESULT linear_filter_2d(PixelCodec& dest, PixelCodec& source, DWORD filter)
{
    if (source.width == 0 || source.height == 0) return E_FAIL;
    ColumnTaps column_taps;
    auto row_taps = allocate<LinearTap>(dest.height);
    auto out = allocate<float>(static_cast<size_t>(dest.width) * 4);
    LinearRows rows;
    // The no-wrap bits are per axis: U governs columns here, V rows below. The taps clamp at the
    // edges when the bit is set and wrap around otherwise.
    if (!column_taps.build(dest.width, source.width, (filter & FILTER_NOWRAP_U) != 0) || !row_taps || !out ||
        !rows.allocate_rows(source.width, dest.width))
        return E_OUTOFMEMORY;
    linear_taps(dest.height, source.height, (filter & FILTER_NOWRAP_V) != 0, row_taps.get());
    for (UINT y = 0; y < dest.height; ++y) {
        const LinearTap& t = row_taps[y];
        HRESULT hr = rows.hold(source, column_taps, 0, t.j0, t.j1);
        if (FAILED(hr)) return hr;
        blend_rows(out.get(), rows.row(0), t.w0, rows.row(1), t.w1, dest.width);
        hr = dest.encode_row(y, 0, out.get());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Adds a blend between two slices to the 2-D scheme, keeping a separate pair of held rows for each
// slice so that moving down a slice does not empty either.
HRESULT linear_filter_3d(PixelCodec& dest, PixelCodec& source, DWORD filter)
{
    if (source.width == 0 || source.height == 0 || source.depth == 0) return E_FAIL;
    ColumnTaps column_taps;
    auto row_taps = allocate<LinearTap>(dest.height);
    auto slice_taps = allocate<LinearTap>(dest.depth);
    auto plane0 = allocate<float>(static_cast<size_t>(dest.width) * 4);
    auto plane1 = allocate<float>(static_cast<size_t>(dest.width) * 4);
    auto out = allocate<float>(static_cast<size_t>(dest.width) * 4);
    LinearRows rows0, rows1;
    if (!column_taps.build(dest.width, source.width, (filter & FILTER_NOWRAP_U) != 0) || !row_taps || !slice_taps ||
        !plane0 || !plane1 || !out ||
        !rows0.allocate_rows(source.width, dest.width) || !rows1.allocate_rows(source.width, dest.width))
        return E_OUTOFMEMORY;
    linear_taps(dest.height, source.height, (filter & FILTER_NOWRAP_V) != 0, row_taps.get());
    linear_taps(dest.depth, source.depth, (filter & FILTER_NOWRAP_W) != 0, slice_taps.get());
    for (UINT z = 0; z < dest.depth; ++z) {
        const LinearTap& s = slice_taps[z];
        for (UINT y = 0; y < dest.height; ++y) {
            const LinearTap& t = row_taps[y];
            // rows0 follows the slice of weight s.w0 and rows1 that of s.w1, both with the same
            // two row taps. Sharing one object would change its slice on each call and decode the
            // rows again.
            HRESULT hr = rows0.hold(source, column_taps, s.j0, t.j0, t.j1);
            if (SUCCEEDED(hr)) hr = rows1.hold(source, column_taps, s.j1, t.j0, t.j1);
            if (FAILED(hr)) return hr;
            // Blends vertically within each slice, then between the two slices.
            blend_rows(plane0.get(), rows0.row(0), t.w0, rows0.row(1), t.w1, dest.width);
            blend_rows(plane1.get(), rows1.row(0), t.w0, rows1.row(1), t.w1, dest.width);
            blend_rows(out.get(), plane0.get(), s.w0, plane1.get(), s.w1, dest.width);
            hr = dest.encode_row(y, z, out.get());
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// ---- Triangle -----------------------------------------------------------------------------------------------------

HRESULT triangle_filter(PixelCodec& dest, PixelCodec& source, DWORD filter, bool three_d)
{
    if (source.width == 0 || source.height == 0 || source.depth == 0) return E_FAIL;
    TriangleAxis columns, rows_axis, slices;
    if (!build_triangle_axis(dest.width, source.width, (filter & FILTER_NOWRAP_U) != 0, columns) ||
        !build_triangle_axis(dest.height, source.height, (filter & FILTER_NOWRAP_V) != 0, rows_axis))
        return E_OUTOFMEMORY;
    if (three_d) {
        if (!build_triangle_axis(dest.depth, source.depth, (filter & FILTER_NOWRAP_W) != 0, slices))
            return E_OUTOFMEMORY;
    } else {
        // One slice of weight exactly 1: the 2-D filter.
        slices.start = allocate<UINT>(2);
        slices.weights = allocate<TriangleWeight>(1);
        if (!slices.start || !slices.weights) return E_OUTOFMEMORY;
        slices.start[0] = 0;
        slices.start[1] = 1;
        slices.weights[0] = {0, 1.0f};
    }
    const UINT dest_depth = three_d ? dest.depth : 1;
    auto out = allocate<float>(static_cast<size_t>(dest.width) * 4);
    TriangleRows cache;
    if (!out || !cache.allocate_rows(source.width, dest.width)) return E_OUTOFMEMORY;
    for (UINT z = 0; z < dest_depth; ++z) {
        for (UINT y = 0; y < dest.height; ++y) {
            std::memset(out.get(), 0, sizeof(float) * 4 * dest.width);
            for (UINT ks = slices.start[z]; ks < slices.start[z + 1]; ++ks) {
                for (UINT kr = rows_axis.start[y]; kr < rows_axis.start[y + 1]; ++kr) {
                    const float w = slices.weights[ks].weight * rows_axis.weights[kr].weight;
                    const float* row = nullptr;
                    const HRESULT hr =
                        cache.get(source, columns, slices.weights[ks].index, rows_axis.weights[kr].index, &row);
                    if (FAILED(hr)) return hr;
                    accumulate_row(out.get(), row, w, dest.width);
                }
            }
            const HRESULT hr = dest.encode_row(y, z, out.get());
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

}  // namespace filter_detail
