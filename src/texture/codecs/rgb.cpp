// Codecs of the packed RGB and alpha formats (R8G8B8 to X4R4G4B4): fields decode as c x (1 / (2^n - 1)) and
// encode as q(v, 2^n - 1). The 32-bit formats have SSE2 row loops that give the same bits as the scalar rule.
#include <cstring>
#include <new>

#include "codec_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using codec_detail::quantise_unsigned;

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
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);  // little-endian storage, little-endian host
    return v;
}

inline void store_pixel(uint8_t* p, uint32_t v, uint32_t bytes) { std::memcpy(p, &v, bytes); }

class PackedCodec : public PixelCodec {
public:
    PackedCodec(const PixelBox& source, const PackedLayout& layout) : layout_(layout)
    {
        init(source, CODEC_KIND_COLOUR, layout.bytes);
        for (int c = 0; c < 4; ++c) {
            const uint32_t bits = layout.channel[c].bits;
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
        apply_color_key(out);
        return S_OK;
    }

    HRESULT encode_row(UINT y, UINT z, const float* in) override
    {
        EncodeRoundingScope rounding;
        uint8_t* dst = row_address(y, z);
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
        return data + static_cast<size_t>(z) * slice_pitch + static_cast<size_t>(y) * row_pitch;
    }

    void decode_generic(const uint8_t* src, float* out) const
    {
        for (UINT x = 0; x < width; ++x, src += layout_.bytes, out += 4) {
            const uint32_t v = load_pixel(src, layout_.bytes);
            for (int c = 0; c < 4; ++c)
                out[c] = mask_[c] ? static_cast<float>((v >> layout_.channel[c].shift) & mask_[c]) * reciprocal_[c]
                                  : 1.0f;
        }
    }

    void encode_generic(uint8_t* dst, const float* in, const float* row_offsets) const
    {
        for (UINT x = 0; x < width; ++x, dst += layout_.bytes, in += 4) {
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
#if defined(__SSE2__)
        const __m128 mul = _mm_set1_ps(scale);
        const __m128i zero = _mm_setzero_si128();
        const __m128 rgb_mask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
        const __m128 alpha_one = has_alpha ? _mm_setzero_ps() : _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
        const __m128 keep = has_alpha ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : rgb_mask;
        for (; x + 4 <= width; x += 4, src += 16, out += 16) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i lo = _mm_unpacklo_epi8(px, zero);
            const __m128i hi = _mm_unpackhi_epi8(px, zero);
            __m128i p[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                            _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
            for (int i = 0; i < 4; ++i) {
                // Stored B, G, R, A; the float row is R, G, B, A.
                const __m128i rgba = _mm_shuffle_epi32(p[i], _MM_SHUFFLE(3, 0, 1, 2));
                __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(rgba), mul);
                f = _mm_or_ps(_mm_and_ps(f, keep), alpha_one);
                _mm_storeu_ps(out + 4 * i, f);
            }
        }
#endif
        for (; x < width; ++x, src += 4, out += 4) {
            out[0] = static_cast<float>(src[2]) * scale;
            out[1] = static_cast<float>(src[1]) * scale;
            out[2] = static_cast<float>(src[0]) * scale;
            out[3] = has_alpha ? static_cast<float>(src[3]) * scale : 1.0f;
        }
    }

    void encode_8888(uint8_t* dst, const float* in, const float* row_offsets, bool has_alpha) const
    {
        constexpr float byte_max = 255.0f;
        UINT x = 0;
#if defined(__SSE2__)
        const __m128 scale = _mm_set1_ps(byte_max);
        const __m128 lo = _mm_setzero_ps();
        const __m128 hi = _mm_set1_ps(byte_max);
        const __m128 d[4] = {_mm_set1_ps(row_offsets[0]), _mm_set1_ps(row_offsets[1]),
                             _mm_set1_ps(row_offsets[2]), _mm_set1_ps(row_offsets[3])};
        const __m128i alpha_clear = has_alpha ? _mm_set1_epi32(-1) : _mm_set1_epi32(0x00FFFFFF);
        for (; x + 4 <= width; x += 4, dst += 16, in += 16) {
            __m128i q[4];
            for (int i = 0; i < 4; ++i) {
                __m128 t = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(in + 4 * i), scale), d[i]);
                t = _mm_min_ps(_mm_max_ps(t, lo), hi);
                // R, G, B, A to the stored B, G, R, A.
                q[i] = _mm_shuffle_epi32(_mm_cvttps_epi32(t), _MM_SHUFFLE(3, 0, 1, 2));
            }
            const __m128i packed =
                _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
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
    uint32_t mask_[4] = {};
    float max_[4] = {};
    float reciprocal_[4] = {};
};

}  // namespace

namespace codec_detail {

std::unique_ptr<PixelCodec> make_rgb_codec(const PixelBox& box)
{
    for (const PackedLayout& layout : PACKED_LAYOUTS)
        if (layout.format == box.format) return std::unique_ptr<PixelCodec>(new (std::nothrow) PackedCodec(box, layout));
    return nullptr;
}

}  // namespace codec_detail
