// Codecs of the six signed (bump-map) formats: two's-complement components decode as c / M into -1..1 and
// encode as q(v, M), held inside the field; luminance components stay unsigned. No colour key applies.
#include <cstring>
#include <new>

#include "codec_internal.h"

namespace {

using codec_detail::quantise;

// One component in the stored 32 bits; bits 0 means the channel is absent and decodes as `absent`.
struct SignedField {
    uint32_t shift;
    uint32_t bits;
    bool is_signed;
    // M is 2^(n-1) for a signed component of n bits and 2^n - 1 for luminance: 16 for a signed
    // 5-bit field, 63 for a 6-bit luminance.
    float scale;   // M
    float absent;  // value of a missing channel
};

struct SignedLayout {
    D3DFORMAT format;
    uint32_t bytes;
    SignedField channel[4];  // R, G, B, A
};

// The scale of an absent channel never reaches a result, because both row loops skip fields of
// zero bits.
constexpr SignedField NO_BLUE = {0, 0, false, 1.0f, 0.0f};
constexpr SignedField NO_ALPHA = {0, 0, false, 1.0f, 1.0f};

// Luminance travels in the alpha slot of the float row. The top byte of X8L8V8U8 belongs to no
// field, so it is ignored on decoding and written as zero.
constexpr SignedLayout SIGNED_LAYOUTS[] = {
    {D3DFMT_V8U8, 2, {{0, 8, true, 128.0f, 0}, {8, 8, true, 128.0f, 0}, NO_BLUE, NO_ALPHA}},
    {D3DFMT_L6V5U5, 2, {{0, 5, true, 16.0f, 0}, {5, 5, true, 16.0f, 0}, NO_BLUE, {10, 6, false, 63.0f, 0}}},
    {D3DFMT_X8L8V8U8, 4, {{0, 8, true, 128.0f, 0}, {8, 8, true, 128.0f, 0}, NO_BLUE, {16, 8, false, 255.0f, 0}}},
    {D3DFMT_Q8W8V8U8, 4,
     {{0, 8, true, 128.0f, 0}, {8, 8, true, 128.0f, 0}, {16, 8, true, 128.0f, 0}, {24, 8, true, 128.0f, 0}}},
    {D3DFMT_V16U16, 4, {{0, 16, true, 32768.0f, 0}, {16, 16, true, 32768.0f, 0}, NO_BLUE, NO_ALPHA}},
    {D3DFMT_W11V11U10, 4,
     {{0, 10, true, 512.0f, 0}, {10, 11, true, 1024.0f, 0}, {21, 11, true, 1024.0f, 0}, NO_ALPHA}},
};

// The reciprocals 1 / M as single-precision constants.
float reciprocal_of(float scale)
{
    // A layout with a new M needs its own line here, since an unlisted value gets 1 / 32768. The
    // scale 1 of absent channels ends there too, without effect.
    if (scale == 16.0f) return 1.0f / 16.0f;
    if (scale == 63.0f) return 1.0f / 63.0f;
    if (scale == 128.0f) return 1.0f / 128.0f;
    if (scale == 255.0f) return 1.0f / 255.0f;
    if (scale == 512.0f) return 1.0f / 512.0f;
    if (scale == 1024.0f) return 1.0f / 1024.0f;
    return 1.0f / 32768.0f;
}

// The constructor derives each channel's mask, reciprocal and integer limits from the layout;
// decode_row and encode_row then run one scalar loop for all the formats.
class SignedCodec : public PixelCodec {
public:
    SignedCodec(const PixelBox& source, const SignedLayout& layout) : layout_(layout)
    {
        init(source, CODEC_KIND_SIGNED, layout.bytes);
        for (int c = 0; c < 4; ++c) {
            const SignedField& f = layout.channel[c];
            // The separate case for 32 bits avoids a shift by the full width of the type, which is
            // undefined in C++.
            mask_[c] = f.bits ? (f.bits == 32 ? 0xFFFFFFFFu : (1u << f.bits) - 1) : 0;
            reciprocal_[c] = reciprocal_of(f.scale);
            if (f.is_signed) {
                // Two's complement reaches one step further down than up: 8 bits give -128..127.
                // Encoding 1.0 scales to 128, is held at 127 and decodes as 127 / 128, whereas
                // -1.0 survives exactly. A signed field needs at least one bit for these shifts.
                lo_[c] = -static_cast<float>(1u << (f.bits - 1));
                hi_[c] = static_cast<float>((1u << (f.bits - 1)) - 1);
            } else {
                lo_[c] = 0.0f;
                hi_[c] = static_cast<float>(mask_[c]);
            }
        }
    }

    HRESULT decode_row(UINT y, UINT z, float* out) override
    {
        const uint8_t* src = row_address(y, z);
        for (UINT x = 0; x < width; ++x, src += layout_.bytes, out += 4) {
            uint32_t v = 0;
            std::memcpy(&v, src, layout_.bytes);
            for (int c = 0; c < 4; ++c) {
                const SignedField& f = layout_.channel[c];
                if (!f.bits) {
                    out[c] = f.absent;
                    continue;
                }
                int32_t value = static_cast<int32_t>((v >> f.shift) & mask_[c]);
                // Sign extension by subtraction: in an 8-bit field 0xFF has its top bit set, so
                // 255 - 256 = -1, which decodes as -1 / 128.
                if (f.is_signed && (value & (1 << (f.bits - 1)))) value -= 1 << f.bits;
                out[c] = static_cast<float>(value) * reciprocal_[c];
            }
        }
        return S_OK;
    }

    HRESULT encode_row(UINT y, UINT z, const float* in) override
    {
        EncodeRoundingScope rounding;
        uint8_t* dst = row_address(y, z);
        const float* row_offsets = &offsets[y % DITHER_SIZE][z % DITHER_SIZE];
        for (UINT x = 0; x < width; ++x, dst += layout_.bytes, in += 4) {
            const float d = row_offsets[x % DITHER_SIZE];
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c) {
                const SignedField& f = layout_.channel[c];
                if (!f.bits) continue;
                const int q = quantise(in[c], f.scale, d, lo_[c], hi_[c]);
                // The mask cuts off the sign bits above the field. For q = -1 they would otherwise
                // set every bit of the channels stored higher up.
                v |= (static_cast<uint32_t>(q) & mask_[c]) << f.shift;
            }
            std::memcpy(dst, &v, layout_.bytes);
        }
        return S_OK;
    }

private:
    uint8_t* row_address(UINT y, UINT z) const
    {
        return data + static_cast<size_t>(z) * slice_pitch + static_cast<size_t>(y) * row_pitch;
    }

    SignedLayout layout_;
    uint32_t mask_[4] = {};
    float reciprocal_[4] = {};
    float lo_[4] = {};
    float hi_[4] = {};
};

}  // namespace

namespace codec_detail {

std::unique_ptr<PixelCodec> make_signed_codec(const PixelBox& box)
{
    for (const SignedLayout& layout : SIGNED_LAYOUTS)
        if (layout.format == box.format)
            return std::unique_ptr<PixelCodec>(new (std::nothrow) SignedCodec(box, layout));
    return nullptr;
}

}  // namespace codec_detail
