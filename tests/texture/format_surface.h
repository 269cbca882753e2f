// Memory for a whole surface of any pixel format the codecs know, for tests that run every format: rows padded,
// slices stacked, a guard area after the last slice, the pixels filled from a generator seeded by the format.
#pragma once

#include <cstdint>
#include <vector>

#include "texture/blit.h"
#include "texture/codecs/dxt_encode.h"
#include "texture/fit.h"
#include "texture/texture.h"

namespace qv::texture_test {

// Every format with a codec.
inline const D3DFORMAT CODEC_FORMATS[] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,    D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2,  D3DFMT_X4R4G4B4, D3DFMT_A8P8,
    D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,      D3DFMT_V8U8,     D3DFMT_L6V5U5,
    D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_W11V11U10, D3DFMT_YUY2,     D3DFMT_UYVY,
    D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,      D3DFMT_DXT5};

constexpr uint8_t GUARD = 0x5A;
constexpr UINT ROW_PADDING = 8;
constexpr UINT GUARD_BYTES = 64;

// The constructor sizes the rows and fills the memory, box() lends a view of it, and
// outside_untouched() checks afterwards that a codec kept to its rows. A box points into this
// object's vector, so the surface must outlive it.
struct FormatSurface {
    UINT width, height, depth, pitch, rows, row_bytes, slice_pitch;
    D3DFORMAT format;
    std::vector<uint8_t> memory;

    FormatSurface(D3DFORMAT f, UINT w, UINT h, UINT d = 1) : width(w), height(h), depth(d), format(f)
    {
        // Rows here are rows of 4 x 4 blocks, partial blocks rounded up: 5 x 5 in DXT1 gives 2
        // blocks of 8 bytes, so 16 bytes a row and 2 rows.
        if (is_dxt_format(f)) {
            row_bytes = (w + 3) / 4 * static_cast<UINT>(dxt_block_bytes(f));
            rows = (h + 3) / 4;
        } else if (is_yuv_format(f)) {
            // Two pixels share four bytes, so an odd width still needs a whole pair: width 5 takes
            // 3 pairs, 12 bytes.
            row_bytes = (w + 1) / 2 * 4;
            rows = h;
        } else {
            row_bytes = w * find_format_info(f).bits_per_pixel / 8;
            rows = h;
        }
        pitch = row_bytes + ROW_PADDING;
        slice_pitch = pitch * rows;
        // Everything starts as GUARD and the fill below writes only row_bytes of each row, which
        // leaves padding and tail marked.
        memory.assign(static_cast<size_t>(slice_pitch) * d + GUARD_BYTES, GUARD);
        uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(f);
        for (UINT z = 0; z < d; ++z)
            for (UINT y = 0; y < rows; ++y)
                for (UINT i = 0; i < row_bytes; ++i) {
                    // A xorshift step: the same format and size give the same bytes on every run,
                    // and the state carries on across rows and slices, so they differ.
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    memory[static_cast<size_t>(z) * slice_pitch + y * pitch + i] = static_cast<uint8_t>(state >> 24);
                }
    }

    PixelBox box(const PALETTEENTRY* palette = nullptr, D3DCOLOR key = 0)
    {
        PixelBox b;
        b.pixels = memory.data();
        b.format = format;
        b.row_pitch = pitch;
        // A single slice reports a slice pitch of 0.
        b.slice_pitch = depth > 1 ? slice_pitch : 0;
        b.width = width;
        b.height = height;
        b.depth = depth;
        // The region is in pixels even for DXT, where rows counts blocks.
        b.box = PixelRegion{0, 0, width, height, 0, depth};
        b.color_key = key;
        b.palette = palette;
        return b;
    }

    // Every padding byte and the guard area still hold GUARD.
    bool outside_untouched() const
    {
        for (UINT z = 0; z < depth; ++z)
            for (UINT y = 0; y < rows; ++y)
                for (UINT i = row_bytes; i < pitch; ++i)
                    if (memory[static_cast<size_t>(z) * slice_pitch + y * pitch + i] != GUARD) return false;
        // The tail begins after the last slice's final row padding.
        for (size_t i = static_cast<size_t>(slice_pitch) * depth; i < memory.size(); ++i)
            if (memory[i] != GUARD) return false;
        return true;
    }
};

}  // namespace qv::texture_test
