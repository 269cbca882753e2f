// Codecs of the packed RGB and alpha formats (R8G8B8 to X4R4G4B4): fields decode as c x (1 / (2^n - 1)) and
// encode as q(v, 2^n - 1). The SSE2 and AVX2 row loops, taken on the library's vector path, give the plain bits.
#include <cstring>
#include <new>

#include "codec_internal.h"

#include "cpu_features.h"
#include "simd_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(QV_TEXTURE_AVX2)
#include <immintrin.h>
#endif

namespace {

using codec_detail::quantise_unsigned;
using qv::texture::simd_path;
using qv::texture::SIMD_AVX2;
using qv::texture::SIMD_SSE2;

// One channel of a packed pixel: its lowest bit and width (width 0: the format lacks the channel).
struct Field {
    uint32_t shift;
    uint32_t bits;
};

// Channels in R, G, B, A order; an absent channel decodes as 1.
struct PackedLayout {
    D3DFORMAT format;
    uint32_t bytes;
    Field channel[4];
};

// Shifts count from the least significant bit of the pixel read as a little-endian integer. In
// R5G6B5 the stored value 0x0400 has green (0x0400 >> 5) & 63 = 32, which decodes to 32/63, about
// 0.508, while red and blue are 0.
constexpr PackedLayout PACKED_LAYOUTS[] = {
    {D3DFMT_R8G8B8, 3, {{16, 8}, {8, 8}, {0, 8}, {0, 0}}},
    {D3DFMT_A8R8G8B8, 4, {{16, 8}, {8, 8}, {0, 8}, {24, 8}}},
    {D3DFMT_X8R8G8B8, 4, {{16, 8}, {8, 8}, {0, 8}, {0, 0}}},
    {D3DFMT_R5G6B5, 2, {{11, 5}, {5, 6}, {0, 5}, {0, 0}}},
    {D3DFMT_X1R5G5B5, 2, {{10, 5}, {5, 5}, {0, 5}, {0, 0}}},
    {D3DFMT_A1R5G5B5, 2, {{10, 5}, {5, 5}, {0, 5}, {15, 1}}},
    {D3DFMT_A4R4G4B4, 2, {{8, 4}, {4, 4}, {0, 4}, {12, 4}}},
    {D3DFMT_R3G3B2, 1, {{5, 3}, {2, 3}, {0, 2}, {0, 0}}},
    {D3DFMT_A8, 1, {{0, 0}, {0, 0}, {0, 0}, {0, 8}}},
    {D3DFMT_A8R3G3B2, 2, {{5, 3}, {2, 3}, {0, 2}, {8, 8}}},
    {D3DFMT_X4R4G4B4, 2, {{8, 4}, {4, 4}, {0, 4}, {0, 0}}},
};

// 1 / (2^n - 1) as single-precision constants, by field width.
float field_reciprocal(uint32_t bits)
{
    // The default case serves 8-bit fields and also width 0, whose result goes unused because the
    // loops test the channel's mask first. A layout with a width not listed here needs its own
    // case, or it would be scaled by 1/255.
    switch (bits) {
    case 1: return 1.0f;
    case 2: return 1.0f / 3.0f;
    case 3: return 1.0f / 7.0f;
    case 4: return 1.0f / 15.0f;
    case 5: return 1.0f / 31.0f;
    case 6: return 1.0f / 63.0f;
    default: return 1.0f / 255.0f;
    }
}

inline uint32_t load_pixel(const uint8_t* p, uint32_t bytes)
{
    // The zero start matters: a copy of one to three bytes leaves the upper bytes of v as they
    // are, and they must not carry stray bits into the shifted fields. Copying exactly the pixel's
    // size also keeps the last 24-bit pixel of a row from reading a byte too far, and works at any
    // alignment.
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);  // little-endian storage, little-endian host
    return v;
}

// Writes the low bytes of v and nothing more, so storing a 24-bit pixel leaves the first byte of
// its neighbour intact.
inline void store_pixel(uint8_t* p, uint32_t v, uint32_t bytes) { std::memcpy(p, &v, bytes); }

#if defined(QV_TEXTURE_AVX2)
// Two pixels per 256-bit step; the same multiply by 1/255 as the scalar rule. Returns the pixels done.
QV_TARGET_AVX2 UINT decode_8888_avx2(const uint8_t* src, float* out, UINT width, bool has_alpha)
{
    const __m256 mul = _mm256_set1_ps(1.0f / 255.0f);
    // With alpha, everything is kept and zero is ORed in, which changes nothing. Without it, the
    // fourth float of both pixels is cleared and then ORed with the bits of 1.0, so whatever sits
    // in the unused byte has no effect. The set intrinsics list the highest lane first, hence the
    // leading 0 and 1.0 for alpha.
    const __m256 keep = has_alpha ? _mm256_castsi256_ps(_mm256_set1_epi32(-1))
                                  : _mm256_castsi256_ps(_mm256_set_epi32(0, -1, -1, -1, 0, -1, -1, -1));
    const __m256 alpha_one = has_alpha ? _mm256_setzero_ps() : _mm256_set_ps(1.0f, 0, 0, 0, 1.0f, 0, 0, 0);
    UINT x = 0;
    for (; x + 4 <= width; x += 4, src += 16, out += 16) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        // Widens the low eight bytes, two pixels, to 32-bit integers and swaps the first and third
        // of each pixel: stored bytes 10, 20, 30, 255 (B, G, R, A) become 30, 20, 10, 255.
        const __m256i p01 = _mm256_shuffle_epi32(_mm256_cvtepu8_epi32(px), _MM_SHUFFLE(3, 0, 1, 2));
        const __m256i p23 = _mm256_shuffle_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(px, 8)), _MM_SHUFFLE(3, 0, 1, 2));
        _mm256_storeu_ps(out, _mm256_or_ps(_mm256_and_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(p01), mul), keep), alpha_one));
        _mm256_storeu_ps(out + 8,
                         _mm256_or_ps(_mm256_and_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(p23), mul), keep), alpha_one));
    }
    // A multiple of 4; the caller moves its pointers by this count and converts the remaining
    // pixels itself.
    return x;
}

// Four pixels per step: v x 255 + d, held in 0..255, truncated, packed back to B, G, R, A.
QV_TARGET_AVX2 UINT encode_8888_avx2(uint8_t* dst, const float* in, UINT width, const float* row_offsets, bool has_alpha)
{
    const __m256 scale = _mm256_set1_ps(255.0f);
    const __m256 lo = _mm256_setzero_ps();
    const __m256 hi = _mm256_set1_ps(255.0f);
    // One offset fills a whole 128-bit lane, so the four channels of a pixel share it. Four
    // offsets suffice because x advances by 4, the period of the dither pattern.
    const __m256 d01 = _mm256_setr_m128(_mm_set1_ps(row_offsets[0]), _mm_set1_ps(row_offsets[1]));
    const __m256 d23 = _mm256_setr_m128(_mm_set1_ps(row_offsets[2]), _mm_set1_ps(row_offsets[3]));
    const __m128i alpha_clear = has_alpha ? _mm_set1_epi32(-1) : _mm_set1_epi32(0x00FFFFFF);
    UINT x = 0;
    for (; x + 4 <= width; x += 4, dst += 16, in += 16) {
        __m256 t01 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(in), scale), d01);
        __m256 t23 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(in + 8), scale), d23);
        // The clamp has to precede the integer conversion, which yields 0x80000000 for values out
        // of range. Operand order counts too: max returns its second operand when the first is a
        // NaN, so a NaN ends up as 0.
        t01 = _mm256_min_ps(_mm256_max_ps(t01, lo), hi);
        t23 = _mm256_min_ps(_mm256_max_ps(t23, lo), hi);
        // Truncation makes the offset decide the rounding: 0.5 x 255 = 127.5 becomes 128 with an
        // offset of 0.5 and 127 with an offset of 0.25.
        const __m256i q01 = _mm256_shuffle_epi32(_mm256_cvttps_epi32(t01), _MM_SHUFFLE(3, 0, 1, 2));
        const __m256i q23 = _mm256_shuffle_epi32(_mm256_cvttps_epi32(t23), _MM_SHUFFLE(3, 0, 1, 2));
        // packs works within lanes: (p0, p2 | p1, p3) order is undone by the final permute.
        const __m256i words = _mm256_packs_epi32(q01, q23);            // p0 p2 | p1 p3 as 16-bit
        const __m256i bytes = _mm256_packus_epi16(words, words);       // p0 p2 p0 p2 | p1 p3 p1 p3
        // Seen as 32-bit elements, p0 and p2 are elements 0 and 1 and p1 and p3 are elements 4 and
        // 5, so the indices 0, 4, 1, 5 restore pixel order in the low half. The upper half is not
        // stored.
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_and_si128(_mm256_castsi256_si128(ordered), alpha_clear));
    }
    return x;
}
#endif

// Converts rows for any layout in the table. The constructor turns the field widths into masks and
// factors, and the row methods find the row and pick a loop: a dedicated one for the two 32-bit
// formats, a table-driven one for the rest. The vector loops handle groups of four pixels and
// leave x and the pointers where the scalar loop carries on. A mask of 0 marks an absent channel.
class PackedCodec : public PixelCodec {
public:
    PackedCodec(const PixelBox& source, const PackedLayout& layout) : layout_(layout)
    {
        init(source, CODEC_KIND_COLOUR, layout.bytes);
        for (int c = 0; c < 4; ++c) {
            const uint32_t bits = layout.channel[c].bits;
            // A 5-bit field gives mask 31, encode factor 31.0 and decode factor 1/31; an absent
            // one gives mask 0.
            mask_[c] = bits ? (1u << bits) - 1 : 0;
            max_[c] = static_cast<float>(mask_[c]);
            reciprocal_[c] = field_reciprocal(bits);
        }
    }

    HRESULT decode_row(UINT y, UINT z, float* out) override
    {
        const uint8_t* src = row_address(y, z);
        switch (layout_.format) {
        case D3DFMT_A8R8G8B8: decode_8888(src, out, true); break;
        case D3DFMT_X8R8G8B8: decode_8888(src, out, false); break;
        default: decode_generic(src, out); break;
        }
        // Runs after the whole row is decoded, as it works on the finished floats. The helpers
        // advance their own copies of the pointer, so `out` still points at the first pixel.
        apply_color_key(out);
        return S_OK;
    }

    HRESULT encode_row(UINT y, UINT z, const float* in) override
    {
        // Must stay alive until the row is written, because the multiply and add before each
        // truncation depend on the rounding mode. Its destructor restores the caller's mode on
        // return.
        EncodeRoundingScope rounding;
        uint8_t* dst = row_address(y, z);
        // The slice shifts the starting column of the pattern. With z % 4 = 3 and x % 4 = 2 the
        // read lands on index 5; the highest index reached is 3 + 3 = 6, inside the doubled row of
        // 8, so no second modulo is needed.
        const float* row_offsets = &offsets[y % DITHER_SIZE][z % DITHER_SIZE];
        switch (layout_.format) {
        case D3DFMT_A8R8G8B8: encode_8888(dst, in, row_offsets, true); break;
        case D3DFMT_X8R8G8B8: encode_8888(dst, in, row_offsets, false); break;
        default: encode_generic(dst, in, row_offsets); break;
        }
        return S_OK;
    }

private:
    uint8_t* row_address(UINT y, UINT z) const
    {
        // Widening to size_t before multiplying keeps the offsets of large volumes from wrapping
        // at 32 bits on a 64-bit build. The box's left and top are not added, since `data` already
        // points at the box's first pixel.
        return data + static_cast<size_t>(z) * slice_pitch + static_cast<size_t>(y) * row_pitch;
    }

    void decode_generic(const uint8_t* src, float* out) const
    {
        UINT x = 0;
#if defined(__SSE2__)
        // Three-byte pixels stay on the scalar loop: four of them take 12 bytes, which none of the
        // loads below fits.
        if (layout_.bytes != 3 && simd_path() >= SIMD_SSE2) {
            const __m128i zero = _mm_setzero_si128();
            for (; x + 4 <= width; x += 4, src += 4 * layout_.bytes, out += 16) {
                // Four stored pixels widened to 32 bits each.
                __m128i v;
                if (layout_.bytes == 2) {
                    // Reads exactly eight bytes, four pixels, so the load does not run past the
                    // pixels being converted. Interleaving with zero extends them without a sign.
                    v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)), zero);
                } else if (layout_.bytes == 1) {
                    int32_t four;
                    std::memcpy(&four, src, 4);
                    v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
                } else {
                    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
                }
                __m128 channel[4];
                for (int c = 0; c < 4; ++c) {
                    // For A8 this sets R, G and B to 1.0 and leaves alpha as the one channel read
                    // from memory.
                    if (!mask_[c]) {
                        channel[c] = _mm_set1_ps(1.0f);
                        continue;
                    }
                    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(layout_.channel[c].shift));
                    // Shifting before masking lets one mask, counted from bit 0, serve a field at
                    // any position. The result is at most 255, so the signed conversion to float
                    // that follows is exact.
                    const __m128i field = _mm_and_si128(_mm_srl_epi32(v, shift), _mm_set1_epi32(static_cast<int>(mask_[c])));
                    channel[c] = _mm_mul_ps(_mm_cvtepi32_ps(field), _mm_set1_ps(reciprocal_[c]));
                }
                // Turns four registers holding one channel of four pixels into four registers
                // holding R, G, B, A of one pixel, the order the float row needs.
                _MM_TRANSPOSE4_PS(channel[0], channel[1], channel[2], channel[3]);
                _mm_storeu_ps(out, channel[0]);
                _mm_storeu_ps(out + 4, channel[1]);
                _mm_storeu_ps(out + 8, channel[2]);
                _mm_storeu_ps(out + 12, channel[3]);
            }
        }
#endif
        // Takes the last zero to three pixels after a vector loop, or the whole row when that loop
        // did not run.
        for (; x < width; ++x, src += layout_.bytes, out += 4) {
            const uint32_t v = load_pixel(src, layout_.bytes);
            for (int c = 0; c < 4; ++c)
                out[c] = mask_[c] ? static_cast<float>((v >> layout_.channel[c].shift) & mask_[c]) * reciprocal_[c]
                                  : 1.0f;
        }
    }

    void encode_generic(uint8_t* dst, const float* in, const float* row_offsets) const
    {
        UINT x = 0;
#if defined(__SSE2__)
        if (layout_.bytes != 3 && simd_path() >= SIMD_SSE2) {
            const __m128 d = _mm_loadu_ps(row_offsets);  // the offsets of columns x .. x + 3, x a multiple of 4
            const __m128 zero = _mm_setzero_ps();
            for (; x + 4 <= width; x += 4, dst += 4 * layout_.bytes, in += 16) {
                __m128 channel[4] = {_mm_loadu_ps(in), _mm_loadu_ps(in + 4), _mm_loadu_ps(in + 8), _mm_loadu_ps(in + 12)};
                _MM_TRANSPOSE4_PS(channel[0], channel[1], channel[2], channel[3]);
                __m128i v = _mm_setzero_si128();
                for (int c = 0; c < 4; ++c) {
                    // Skipped channels leave their bits 0, so the top bit of X1R5G5B5 is stored as
                    // 0.
                    if (!mask_[c]) continue;
                    const __m128 m = _mm_set1_ps(max_[c]);
                    __m128 t = _mm_add_ps(_mm_mul_ps(channel[c], m), d);
                    // Holding the value at the field's maximum keeps it from spilling into the
                    // next field. Red 1.2 in five bits gives 1.2 x 31 + 0.5 = 37.7; unclamped, 37
                    // would need a sixth bit and, in X1R5G5B5, set bit 15.
                    t = _mm_min_ps(_mm_max_ps(t, zero), m);
                    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(layout_.channel[c].shift));
                    v = _mm_or_si128(v, _mm_sll_epi32(_mm_cvttps_epi32(t), shift));
                }
                if (layout_.bytes == 2) {
                    // Unsigned 16-bit packing through the signed pack: shift into range and back.
                    const __m128i bias = _mm_set1_epi32(0x8000);
                    // The signed pack would saturate 0xF800 (63488) to 32767. Subtracting 0x8000
                    // first gives 0x7800, which fits, and flipping the top bit afterwards brings
                    // back 0xF800.
                    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_sub_epi32(v, bias));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_xor_si128(packed, _mm_set1_epi16(-0x8000)));
                } else if (layout_.bytes == 1) {
                    // Values are at most 255 here, so neither pack saturates, and the four pixels
                    // end up in the low 32 bits.
                    const __m128i words = _mm_packs_epi32(v, v);
                    const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
                    std::memcpy(dst, &four, 4);
                } else {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
                }
            }
        }
#endif
        for (; x < width; ++x, dst += layout_.bytes, in += 4) {
            // x continues from the vector loop, so the tail keeps the same column phase of the
            // dither pattern.
            const float d = row_offsets[x % DITHER_SIZE];
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c)
                if (mask_[c]) v |= quantise_unsigned(in[c], max_[c], d) << layout_.channel[c].shift;
            store_pixel(dst, v, layout_.bytes);
        }
    }

    void decode_8888(const uint8_t* src, float* out, bool has_alpha) const
    {
        constexpr float scale = 1.0f / 255.0f;
        UINT x = 0;
        // Read once for the whole row; a build without either vector block has no use for it,
        // hence the attribute.
        [[maybe_unused]] const qv::texture::SimdPath path = simd_path();
#if defined(QV_TEXTURE_AVX2)
        if (path >= SIMD_AVX2) {
            x = decode_8888_avx2(src, out, width, has_alpha);
            // A pixel is four bytes in memory and four floats in the row, so both pointers move by
            // 4 * x. Fewer than four pixels then remain, and the SSE2 loop below ends at once.
            src += 4 * x;
            out += 4 * x;
        }
#endif
#if defined(__SSE2__)
        const __m128 mul = _mm_set1_ps(scale);
        const __m128i zero = _mm_setzero_si128();
        const __m128 rgb_mask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
        const __m128 alpha_one = has_alpha ? _mm_setzero_ps() : _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
        const __m128 keep = has_alpha ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : rgb_mask;
        // The path test sits in the loop condition, so when vector code is not selected x stays
        // put and the scalar loop converts the row.
        for (; path >= SIMD_SSE2 && x + 4 <= width; x += 4, src += 16, out += 16) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i lo = _mm_unpacklo_epi8(px, zero);
            const __m128i hi = _mm_unpackhi_epi8(px, zero);
            // Stored B, G, R, A; the float row is R, G, B, A.
            const __m128i p0 = _mm_shuffle_epi32(_mm_unpacklo_epi16(lo, zero), _MM_SHUFFLE(3, 0, 1, 2));
            const __m128i p1 = _mm_shuffle_epi32(_mm_unpackhi_epi16(lo, zero), _MM_SHUFFLE(3, 0, 1, 2));
            const __m128i p2 = _mm_shuffle_epi32(_mm_unpacklo_epi16(hi, zero), _MM_SHUFFLE(3, 0, 1, 2));
            const __m128i p3 = _mm_shuffle_epi32(_mm_unpackhi_epi16(hi, zero), _MM_SHUFFLE(3, 0, 1, 2));
            _mm_storeu_ps(out + 0, _mm_or_ps(_mm_and_ps(_mm_mul_ps(_mm_cvtepi32_ps(p0), mul), keep), alpha_one));
            _mm_storeu_ps(out + 4, _mm_or_ps(_mm_and_ps(_mm_mul_ps(_mm_cvtepi32_ps(p1), mul), keep), alpha_one));
            _mm_storeu_ps(out + 8, _mm_or_ps(_mm_and_ps(_mm_mul_ps(_mm_cvtepi32_ps(p2), mul), keep), alpha_one));
            _mm_storeu_ps(out + 12, _mm_or_ps(_mm_and_ps(_mm_mul_ps(_mm_cvtepi32_ps(p3), mul), keep), alpha_one));
        }
#endif
        for (; x < width; ++x, src += 4, out += 4) {
            out[0] = static_cast<float>(src[2]) * scale;
            out[1] = static_cast<float>(src[1]) * scale;
            out[2] = static_cast<float>(src[0]) * scale;
            // The X format's fourth byte is ignored and alpha is 1, matching the mask and OR of
            // the vector loops.
            out[3] = has_alpha ? static_cast<float>(src[3]) * scale : 1.0f;
        }
    }

    void encode_8888(uint8_t* dst, const float* in, const float* row_offsets, bool has_alpha) const
    {
        constexpr float byte_max = 255.0f;
        UINT x = 0;
        [[maybe_unused]] const qv::texture::SimdPath path = simd_path();
#if defined(QV_TEXTURE_AVX2)
        if (path >= SIMD_AVX2) {
            // The count returned is a multiple of 4, so the next pixel again starts at
            // row_offsets[0].
            x = encode_8888_avx2(dst, in, width, row_offsets, has_alpha);
            dst += 4 * x;
            in += 4 * x;
        }
#endif
#if defined(__SSE2__)
        const __m128 scale = _mm_set1_ps(byte_max);
        const __m128 lo = _mm_setzero_ps();
        const __m128 hi = _mm_set1_ps(byte_max);
        // Here an offset belongs to a pixel, not a channel: the registers hold whole R, G, B, A
        // pixels, unlike the transposed ones of encode_generic, where one register carries the
        // offsets of four columns.
        const __m128 d[4] = {_mm_set1_ps(row_offsets[0]), _mm_set1_ps(row_offsets[1]),
                             _mm_set1_ps(row_offsets[2]), _mm_set1_ps(row_offsets[3])};
        const __m128i alpha_clear = has_alpha ? _mm_set1_epi32(-1) : _mm_set1_epi32(0x00FFFFFF);
        for (; path >= SIMD_SSE2 && x + 4 <= width; x += 4, dst += 16, in += 16) {
            __m128i q[4];
            for (int i = 0; i < 4; ++i) {
                __m128 t = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(in + 4 * i), scale), d[i]);
                t = _mm_min_ps(_mm_max_ps(t, lo), hi);
                // R, G, B, A to the stored B, G, R, A.
                q[i] = _mm_shuffle_epi32(_mm_cvttps_epi32(t), _MM_SHUFFLE(3, 0, 1, 2));
            }
            // With 128-bit registers the two packs keep pixel order, so no permute is needed as in
            // the AVX2 loop. The clamp to 0..255 above means neither pack changes a value.
            const __m128i packed =
                _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
            // For the X format the mask clears the top byte of each pixel, so the unused byte is
            // written as 0 whatever alpha came in.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_and_si128(packed, alpha_clear));
        }
#endif
        for (; x < width; ++x, dst += 4, in += 4) {
            const float d = row_offsets[x % DITHER_SIZE];
            dst[0] = static_cast<uint8_t>(quantise_unsigned(in[2], byte_max, d));
            dst[1] = static_cast<uint8_t>(quantise_unsigned(in[1], byte_max, d));
            dst[2] = static_cast<uint8_t>(quantise_unsigned(in[0], byte_max, d));
            dst[3] = has_alpha ? static_cast<uint8_t>(quantise_unsigned(in[3], byte_max, d)) : 0;
        }
    }

    PackedLayout layout_;
    // Zero marks a channel the format lacks; the generic loops test this before using the other
    // two arrays, whose entries for such a channel have no meaning.
    uint32_t mask_[4] = {};
    float max_[4] = {};
    float reciprocal_[4] = {};
};

}  // namespace

namespace codec_detail {

std::unique_ptr<PixelCodec> make_rgb_codec(const PixelBox& box)
{
    // A null result means either that no layout matches or that the allocation failed; in the
    // second case the non-throwing new skips the constructor.
    for (const PackedLayout& layout : PACKED_LAYOUTS)
        if (layout.format == box.format) return std::unique_ptr<PixelCodec>(new (std::nothrow) PackedCodec(box, layout));
    return nullptr;
}

}  // namespace codec_detail
