// Texture formats of the software device: how a level of each format is laid out in memory, and how its texels
// decode to A8R8G8B8 for sampling. In: a D3DFORMAT and level bytes; out: sizes, pitches and decoded rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d8/types.h"

namespace qv::d3d8 {

// Memory layout of one format. Block formats store 4 x 4 texel blocks of block_bytes each.
struct FormatLayout {
    D3DFORMAT format;
    uint8_t bytes_per_texel;  // 0 for block formats
    uint8_t block_bytes;      // 0 for texel formats
};

// The layout of a texture format, or null for a format no texture can have (depth, index, unknown).
const FormatLayout* find_format_layout(D3DFORMAT format);

constexpr int BLOCK_SIZE = 4;
constexpr uint32_t ROW_ALIGNMENT = 4;

// Bytes between rows of a level (a row of blocks for block formats); rows are DWORD-aligned.
uint32_t level_pitch(const FormatLayout& layout, uint32_t width);
// Rows of memory of a level (rows of blocks for block formats).
uint32_t level_rows(const FormatLayout& layout, uint32_t height);

// Decodes a whole level into A8R8G8B8 texels, `width` per row, rows packed. Channels a format lacks read as
// 0 (colour) and 255 (alpha); luminance fills red, green and blue.
void decode_level(const FormatLayout& layout, const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height,
                  uint32_t* out);

}  // namespace qv::d3d8
