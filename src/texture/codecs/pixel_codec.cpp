// The codec base: fields shared by every format, the colour key, the quantisation tables, the one saved
// rounding mode, and make_pixel_codec, which asks each format family in turn.
#include "pixel_codec.h"

#include <cfenv>

#include "codec_internal.h"

namespace {

// Ordered-dither ranks k of the 4 x 4 pattern; the offset is (k + 0.5) / 16.
constexpr int DITHER_RANK[DITHER_SIZE][DITHER_SIZE] = {
    {15, 7, 13, 5},
    {3, 11, 1, 9},
    {12, 4, 14, 6},
    {0, 8, 2, 10},
};
constexpr float ROUND_TO_NEAREST_OFFSET = 0.5f;
constexpr float DITHER_LEVELS = 16.0f;
constexpr float BYTE_RECIPROCAL = 1.0f / 255.0f;

// The process-wide slot for the caller's rounding mode, and how many encode scopes are open.
int saved_rounding_mode = FE_TONEAREST;
int open_rounding_scopes = 0;

}  // namespace

// Scopes may nest: only the outermost saves the caller's mode, since an inner one would overwrite
// it with the mode already set here.
EncodeRoundingScope::EncodeRoundingScope()
{
    if (open_rounding_scopes++ == 0) {
        saved_rounding_mode = std::fegetround();
        // The arithmetic of the encoders assumes round-to-nearest; the conversions themselves truncate.
        if (saved_rounding_mode != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
}

// The caller's mode returns only when the last open scope closes, so an inner scope ending early
// leaves the outer one still rounding to nearest.
EncodeRoundingScope::~EncodeRoundingScope()
{
    if (--open_rounding_scopes == 0 && saved_rounding_mode != FE_TONEAREST) std::fesetround(saved_rounding_mode);
}

PixelCodec::~PixelCodec() = default;

// Derived constructors call this before any row is converted. It expects a box that passed
// box_is_valid: the extents are unsigned differences and would wrap if the edges were reversed.
void PixelCodec::init(const PixelBox& source, CodecKind codec_kind, UINT pixel_bytes)
{
    format = source.format;
    kind = codec_kind;
    bytes_per_pixel = pixel_bytes;
    row_pitch = source.row_pitch;
    slice_pitch = source.slice_pitch;
    width = source.box.right - source.box.left;
    height = source.box.bottom - source.box.top;
    depth = source.box.back - source.box.front;
    box = PixelRegion{0, 0, width, height, 0, depth};
    bytes_per_row = width * pixel_bytes;
    // Moves data to the box's first pixel, so row and slice numbers then count from the box's
    // corner. With front 0, top 4, left 8, a row pitch of 256 and 2 bytes per pixel, it advances 4
    // * 256 + 8 * 2 = 1040 bytes.
    data = static_cast<uint8_t*>(source.pixels) + static_cast<size_t>(source.box.front) * source.slice_pitch +
           static_cast<size_t>(source.box.top) * source.row_pitch +
           static_cast<size_t>(source.box.left) * pixel_bytes;

    // A key of 0 means no key. Otherwise it is packed as A, R, G, B from the top byte down and
    // unpacked in R, G, B, A order: 0xFF00FF00 is opaque green.
    color_key_enabled = source.color_key != 0 && codec_kind == CODEC_KIND_COLOUR;
    color_key[0] = static_cast<float>((source.color_key >> 16) & 0xFF) * BYTE_RECIPROCAL;
    color_key[1] = static_cast<float>((source.color_key >> 8) & 0xFF) * BYTE_RECIPROCAL;
    color_key[2] = static_cast<float>(source.color_key & 0xFF) * BYTE_RECIPROCAL;
    color_key[3] = static_cast<float>((source.color_key >> 24) & 0xFF) * BYTE_RECIPROCAL;

    // Each row holds the pattern twice so that encoders can start at column z % 4 and add x % 4
    // without wrapping. Rank 15 gives 15.5 / 16 = 0.96875 and rank 0 gives 0.03125; without
    // dithering, the constant 0.5 rounds to nearest once the conversion truncates.
    for (UINT r = 0; r < DITHER_SIZE; ++r)
        for (UINT c = 0; c < 2 * DITHER_SIZE; ++c)
            offsets[r][c] = source.dither
                                ? (static_cast<float>(DITHER_RANK[r][c % DITHER_SIZE]) + 0.5f) / DITHER_LEVELS
                                : ROUND_TO_NEAREST_OFFSET;

    for (UINT i = 0; i < PALETTE_SIZE; ++i) {
        if (source.palette) {
            palette[i][0] = static_cast<float>(source.palette[i].peRed) * BYTE_RECIPROCAL;
            palette[i][1] = static_cast<float>(source.palette[i].peGreen) * BYTE_RECIPROCAL;
            palette[i][2] = static_cast<float>(source.palette[i].peBlue) * BYTE_RECIPROCAL;
            // peFlags serves as the entry's alpha here.
            palette[i][3] = static_cast<float>(source.palette[i].peFlags) * BYTE_RECIPROCAL;
        } else {
            palette[i][0] = palette[i][1] = palette[i][2] = palette[i][3] = 1.0f;
        }
    }
}

// Turns pixels equal to the key into transparent black. The match is exact on all four channels,
// so alpha must be decoded before the call; the key uses the same byte-times-reciprocal product as
// palette entries, which makes equal bytes compare equal.
void PixelCodec::apply_color_key(float* row) const
{
    if (!color_key_enabled) return;
    for (UINT x = 0; x < width; ++x) {
        float* p = row + 4 * x;
        if (p[0] == color_key[0] && p[1] == color_key[1] && p[2] == color_key[2] && p[3] == color_key[3])
            p[0] = p[1] = p[2] = p[3] = 0.0f;
    }
}

namespace codec_detail {

// Equal edges pass, so an empty box is valid and yields a codec whose row loops do nothing.
bool box_is_valid(const PixelBox& box)
{
    return box.pixels != nullptr && box.box.left <= box.box.right && box.box.top <= box.box.bottom &&
           box.box.front <= box.box.back;
}

}  // namespace codec_detail

std::unique_ptr<PixelCodec> make_pixel_codec(const PixelBox& box)
{
    using namespace codec_detail;
    if (!box_is_valid(box)) return nullptr;
    using Factory = std::unique_ptr<PixelCodec> (*)(const PixelBox&);
    constexpr Factory FAMILIES[] = {make_rgb_codec,    make_luminance_codec, make_palette_codec,
                                    make_signed_codec, make_yuv_codec,       make_dxt_codec};
    // A family returns null for formats it does not handle, so the first codec returned ends the
    // search.
    for (Factory make : FAMILIES) {
        std::unique_ptr<PixelCodec> codec = make(box);
        if (codec) return codec;
    }
    return nullptr;
}

// Answers from the format alone, without building a codec. make_pixel_codec can still return null
// for a listed format when the box is invalid or allocation fails. The list is separate from the
// families' own tables, so a format added there needs a case here too.
bool has_pixel_codec(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R8G8B8: case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_R3G3B2:
    case D3DFMT_A8: case D3DFMT_A8R3G3B2: case D3DFMT_X4R4G4B4: case D3DFMT_A8P8: case D3DFMT_P8:
    case D3DFMT_L8: case D3DFMT_A8L8: case D3DFMT_A4L4: case D3DFMT_V8U8: case D3DFMT_L6V5U5:
    case D3DFMT_X8L8V8U8: case D3DFMT_Q8W8V8U8: case D3DFMT_V16U16: case D3DFMT_W11V11U10:
    case D3DFMT_YUY2: case D3DFMT_UYVY: case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3:
    case D3DFMT_DXT4: case D3DFMT_DXT5:
        return true;
    default:
        return false;
    }
}
