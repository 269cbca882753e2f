// Codecs of the palettised formats P8 and A8P8: an index decodes as its palette entry's floats; encoding picks
// the nearest entry by squared distance over R, G, B, A (the first of equal distances).
#include <new>

#include "codec_internal.h"

namespace {

using codec_detail::quantise_unsigned;

constexpr float BYTE_MAX = 255.0f;
constexpr float BYTE_RECIPROCAL = 1.0f / 255.0f;

// A stored pixel is an index byte, followed in A8P8 by an alpha byte. Rows are converted against
// the float palette that init fills in the base class.
class PaletteCodec : public PixelCodec {
public:
    explicit PaletteCodec(const PixelBox& source)
    {
        with_alpha_ = source.format == D3DFMT_A8P8;
        init(source, CODEC_KIND_COLOUR, with_alpha_ ? 2 : 1);
        palettised = true;
    }

    HRESULT decode_row(UINT y, UINT z, float* out) override
    {
        const uint8_t* src = row_address(y, z);
        float* p = out;
        for (UINT x = 0; x < width; ++x, p += 4) {
            const float* entry = palette[src[x * bytes_per_pixel]];
            p[0] = entry[0];
            p[1] = entry[1];
            p[2] = entry[2];
            // A8P8 takes alpha from the pixel's second byte and ignores the entry's own: a byte of
            // 51 becomes 0.2.
            p[3] = with_alpha_ ? static_cast<float>(src[x * 2 + 1]) * BYTE_RECIPROCAL : entry[3];
        }
        apply_color_key(out);
        return S_OK;
    }

    HRESULT encode_row(UINT y, UINT z, const float* in) override
    {
        EncodeRoundingScope rounding;
        uint8_t* dst = row_address(y, z);
        // Starting at column z % 4 shifts the pattern from slice to slice; adding x % 4 reaches
        // column 6 at most, inside the doubled row that init fills. Only alpha uses these offsets,
        // as the index is chosen without dithering.
        const float* row_offsets = &offsets[y % DITHER_SIZE][z % DITHER_SIZE];
        for (UINT x = 0; x < width; ++x, in += 4) {
            dst[x * bytes_per_pixel] = nearest_entry(in);
            if (with_alpha_)
                dst[x * 2 + 1] = static_cast<uint8_t>(quantise_unsigned(in[3], BYTE_MAX, row_offsets[x % DITHER_SIZE]));
        }
        return S_OK;
    }

private:
    // Alpha counts in the distance for A8P8 too, although that format also stores it separately.
    // The strict comparison keeps the lowest index among equals, so without a palette, where init
    // makes the entries identical, the result is 0.
    uint8_t nearest_entry(const float* rgba) const
    {
        UINT best = 0;
        float best_distance = 0.0f;
        for (UINT i = 0; i < PALETTE_SIZE; ++i) {
            float distance = 0.0f;
            for (int c = 0; c < 4; ++c) {
                const float diff = rgba[c] - palette[i][c];
                distance += diff * diff;
            }
            if (i == 0 || distance < best_distance) {
                best = i;
                best_distance = distance;
            }
        }
        return static_cast<uint8_t>(best);
    }

    uint8_t* row_address(UINT y, UINT z) const
    {
        return data + static_cast<size_t>(z) * slice_pitch + static_cast<size_t>(y) * row_pitch;
    }

    bool with_alpha_ = false;
};

}  // namespace

namespace codec_detail {

// Null means either another format, which sends make_pixel_codec on to the next family, or a
// failed allocation.
std::unique_ptr<PixelCodec> make_palette_codec(const PixelBox& box)
{
    if (box.format != D3DFMT_P8 && box.format != D3DFMT_A8P8) return nullptr;
    return std::unique_ptr<PixelCodec>(new (std::nothrow) PaletteCodec(box));
}

}  // namespace codec_detail
