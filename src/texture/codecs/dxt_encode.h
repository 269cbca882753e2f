// S3TC (DXT1 to DXT5) block compression and decompression of single 4 x 4 blocks of 8-bit RGBA pixels.
// Used by the DXT codec and by tools that write DDS files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d8/types.h"

constexpr unsigned DXT_BLOCK_PIXELS = 4;  // a block is 4 x 4 pixels

// Bytes of one block: 8 for DXT1, 16 for DXT2 to DXT5, 0 for other formats.
size_t dxt_block_bytes(D3DFORMAT format);

// Compresses 16 pixels (row-major, bytes R, G, B, A, straight alpha) into one block of `format`. DXT1 keeps
// pixels of alpha below 128 transparent; DXT2 and DXT4 store the colour premultiplied by alpha.
void compress_dxt_block(const uint8_t rgba[64], D3DFORMAT format, uint8_t* out);

// Decodes one block into 16 pixels (row-major R, G, B, A) as stored: DXT2 and DXT4 colour stays premultiplied.
void decompress_dxt_block(const uint8_t* block, D3DFORMAT format, uint8_t rgba[64]);
