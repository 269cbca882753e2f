// Codecs of the luminance formats L8, A8L8 and A4L4: luminance decodes into R, G and B alike and encodes as
// 0.2125 R + 0.7154 G + 0.0721 B (the weights of ITU-R BT.709).
#include <cstring>
#include <new>

#include "codec_internal.h"

namespace {

using codec_detail::quantise_unsigned;

constexpr float WEIGHT_R = 0.2125f;
constexpr float WEIGHT_G = 0.7154f;
constexpr float WEIGHT_B = 0.0721f;

// Luminance and alpha widths and positions of one format.
struct LuminanceLayout {
    D3DFORMAT format;
    uint32_t bytes;
    uint32_t l_bits;
    uint32_t a_shift;
    uint32_t a_bits;  // 0: opaque
};

constexpr LuminanceLayout LUMINANCE_LAYOUTS[] = {
    {D3DFMT_L8, 1, 8, 0, 0},
    {D3DFMT_A8L8, 2, 8, 8, 8},
    {D3DFMT_A4L4, 1, 4, 4, 4},
};

inline float luminance_of(const float* rgba) { return WEIGHT_R * rgba[0] + WEIGHT_G * rgba[1] + WEIGHT_B * rgba[2]; }

class LuminanceCodec : public PixelCodec {
public:
    LuminanceCodec(const PixelBox& source, const LuminanceLayout& layout) : layout_(layout)
    {
        init(source, CODEC_KIND_COLOUR, layout.bytes);
        l_mask_ = (1u << layout.l_bits) - 1;
        a_mask_ = layout.a_bits ? (1u << layout.a_bits) - 1 : 0;
        l_scale_ = layout.l_bits == 8 ? 1.0f / 255.0f : 1.0f / 15.0f;
        a_scale_ = layout.a_bits == 8 ? 1.0f / 255.0f : 1.0f / 15.0f;
        // Each stored value's float, made once with the same product the row loop would make for it: a
        // whole picture's rows (16384 wide, thousands of them for a mip chain) then cost a lookup a pixel.
        for (uint32_t v = 0; v < VALUES; ++v) {
            l_values_[v] = static_cast<float>(v & l_mask_) * l_scale_;
            a_values_[v] = a_mask_ ? static_cast<float>(v & a_mask_) * a_scale_ : 1.0f;
        }
    }

    HRESULT decode_row(UINT y, UINT z, float* out) override
    {
        const uint8_t* src = row_address(y, z);
        float* const first = out;
        if (layout_.bytes == 1) {
            const uint32_t a_shift = layout_.a_shift;
            for (UINT x = 0; x < width; ++x, out += 4) {
                const uint32_t v = src[x];
                out[0] = out[1] = out[2] = l_values_[v & l_mask_];
                out[3] = a_values_[(v >> a_shift) & (VALUES - 1)];
            }
        } else {
            for (UINT x = 0; x < width; ++x, src += 2, out += 4) {
                out[0] = out[1] = out[2] = l_values_[src[0]];
                out[3] = a_values_[src[1]];
            }
        }
        apply_color_key(first);
        return S_OK;
    }

    HRESULT encode_row(UINT y, UINT z, const float* in) override
    {
        EncodeRoundingScope rounding;
        uint8_t* dst = row_address(y, z);
        const float* row_offsets = &offsets[y % DITHER_SIZE][z % DITHER_SIZE];
        const float l_max = static_cast<float>(l_mask_);
        const float a_max = static_cast<float>(a_mask_);
        for (UINT x = 0; x < width; ++x, dst += layout_.bytes, in += 4) {
            const float d = row_offsets[x % DITHER_SIZE];
            uint32_t v = quantise_unsigned(luminance_of(in), l_max, d);
            if (a_mask_) v |= quantise_unsigned(in[3], a_max, d) << layout_.a_shift;
            std::memcpy(dst, &v, layout_.bytes);
        }
        return S_OK;
    }

private:
    uint8_t* row_address(UINT y, UINT z) const
    {
        return data + static_cast<size_t>(z) * slice_pitch + static_cast<size_t>(y) * row_pitch;
    }

    LuminanceLayout layout_;
    uint32_t l_mask_ = 0;
    uint32_t a_mask_ = 0;
    float l_scale_ = 0.0f;
    float a_scale_ = 0.0f;
    static constexpr uint32_t VALUES = 256;  // every value a stored byte can hold
    float l_values_[VALUES] = {};
    float a_values_[VALUES] = {};  // 1.0 for every value of a format without alpha
};

}  // namespace

namespace codec_detail {

std::unique_ptr<PixelCodec> make_luminance_codec(const PixelBox& box)
{
    for (const LuminanceLayout& layout : LUMINANCE_LAYOUTS)
        if (layout.format == box.format)
            return std::unique_ptr<PixelCodec>(new (std::nothrow) LuminanceCodec(box, layout));
    return nullptr;
}

}  // namespace codec_detail
