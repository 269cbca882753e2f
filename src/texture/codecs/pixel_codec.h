// Pixel-format codecs: one PixelCodec per format turns the stored rows of a box of pixels into rows of four
// floats R, G, B, A (0..1, signed formats -1..1) and back, with rounding or ordered dither and the colour key.
#pragma once

#include <cstdint>
#include <memory>

#include "d3d8/types.h"

// The region of a PixelBox to convert, in pixels of its surface (front 0, back 1 for 2-D).
struct PixelRegion {
    UINT left = 0;
    UINT top = 0;
    UINT right = 0;
    UINT bottom = 0;
    UINT front = 0;
    UINT back = 1;
};

// One side of a conversion. Filled by the caller of blit_pixels; dither is set by blit_pixels itself.
struct PixelBox {
    void* pixels = nullptr;  // pixel (0, 0) of the surface or memory block
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT row_pitch = 0;
    UINT slice_pitch = 0;  // 0 for 2-D
    // Size of the whole surface; read only on the destination side, by the block encoders.
    UINT width = 0;
    UINT height = 0;
    UINT depth = 1;
    PixelRegion box;
    bool dither = false;
    D3DCOLOR color_key = 0;  // 0 for none; source side only
    const PALETTEENTRY* palette = nullptr;  // 256 entries, or none
};

enum CodecKind : uint32_t {
    CODEC_KIND_COLOUR = 0,
    CODEC_KIND_SIGNED = 1,
};

constexpr UINT PALETTE_SIZE = 256;
constexpr UINT DITHER_SIZE = 4;

// The per-format converter. Fields are written once by the codec's constructor and read by the filters.
class PixelCodec {
public:
    virtual ~PixelCodec();
    // Row y and slice z counted inside the box; `out` holds box-width pixels of four floats.
    virtual HRESULT decode_row(UINT y, UINT z, float* out) = 0;
    virtual HRESULT encode_row(UINT y, UINT z, const float* in) = 0;

    PixelCodec(const PixelCodec&) = delete;
    PixelCodec& operator=(const PixelCodec&) = delete;

    D3DFORMAT format = D3DFMT_UNKNOWN;
    CodecKind kind = CODEC_KIND_COLOUR;
    bool whole_bytes = true;    // false for the block and pair formats
    bool color_key_enabled = false;
    bool palettised = false;
    uint8_t* data = nullptr;    // the box's first pixel (its first block or pair for DXT and YUV)
    float color_key[4] = {};    // R, G, B, A
    // Quantisation offsets by (row mod 4, (slice mod 4) + (column mod 4)): each row stored twice side by side.
    float offsets[DITHER_SIZE][2 * DITHER_SIZE] = {};
    float palette[PALETTE_SIZE][4] = {};
    PixelRegion box;            // relative to `data`
    UINT row_pitch = 0;
    UINT slice_pitch = 0;
    UINT width = 0;             // of the box
    UINT height = 0;
    UINT depth = 0;
    UINT bytes_per_row = 0;
    UINT bytes_per_pixel = 0;   // bytes per block or pair for DXT and YUV

protected:
    PixelCodec() = default;
    // Fills the fields shared by every format; `bytes_per_pixel` is the size of one stored pixel.
    void init(const PixelBox& source, CodecKind codec_kind, UINT pixel_bytes);
    // Replaces exact colour-key matches by transparent black (colour formats only).
    void apply_color_key(float* row) const;
};

// A new codec for the box's format, or null when the format has none or memory is short.
std::unique_ptr<PixelCodec> make_pixel_codec(const PixelBox& box);

// True when the format has a codec.
bool has_pixel_codec(D3DFORMAT format);

// While a row is encoded the floating-point rounding mode is the one the arithmetic assumes, and conversions
// truncate toward zero; the caller's mode is kept in one process-wide slot and restored afterwards.
class EncodeRoundingScope {
public:
    EncodeRoundingScope();
    ~EncodeRoundingScope();
    EncodeRoundingScope(const EncodeRoundingScope&) = delete;
    EncodeRoundingScope& operator=(const EncodeRoundingScope&) = delete;
};
