// Shared by the image fuzz targets: reads every byte a decoded picture claims to hold, so that a record
// pointing past its buffer (or past the caller's bytes) is caught by the address sanitizer at once.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "texture/decode_image.h"
#include "texture/fit.h"

namespace fuzz_support {

// Bytes of one stored row (or one row of 4 x 4 blocks) of a picture `width` pixels wide.
inline size_t row_bytes(D3DFORMAT format, LONG width)
{
    switch (format) {
    case D3DFMT_DXT1:
        return 8 * (size_t)((width + 3) / 4);
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return 16 * (size_t)((width + 3) / 4);
    default:
        return (size_t)width * find_format_info(format).bits_per_pixel / 8;
    }
}

inline size_t stored_rows(D3DFORMAT format, LONG height)
{
    switch (format) {
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return (size_t)((height + 3) / 4);
    default:
        return (size_t)height;
    }
}

// Sums every pixel byte and palette entry of the record and of its level and face chains.
inline unsigned touch_picture(const DecodedImage* image)
{
    unsigned sum = 0;
    for (const DecodedImage* face = image; face; face = face->next_face) {
        for (const DecodedImage* level = face; level; level = level->next_level) {
            if (level->right <= 0 || level->bottom <= 0 || !level->pixels) {
                std::abort();  // a reader that succeeds must describe a real picture
            }
            const size_t bytes = row_bytes(level->format, level->right);
            for (size_t y = 0; y < stored_rows(level->format, level->bottom); ++y) {
                const BYTE* row = level->pixels + (ptrdiff_t)y * level->pitch;
                for (size_t x = 0; x < bytes; ++x) {
                    sum += row[x];
                }
            }
            if (level->palette) {
                for (UINT i = 0; i < qv::texture::PALETTE_SIZE; ++i) {
                    sum += level->palette[i].peRed + level->palette[i].peFlags;
                }
            }
        }
    }
    return sum;
}

}  // namespace fuzz_support
