// Image recognition and decoding: a file's bytes in, a DecodedImage out (rows of one Direct3D pixel format,
// an optional palette, and for DDS files the stored mip levels and cube faces). Readers never read past the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "texture/texture.h"

// One decoded picture (one mip level of one face). Written by the reader that accepted the file; read by the
// loader. Records whose pixels are not owned point into the caller's bytes, which must outlive them.
struct DecodedImage {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    const BYTE* pixels = nullptr;     // first byte of the top row
    INT pitch = 0;                    // bytes from one row to the next (DXT: one row of 4 x 4 blocks)
    LONG left = 0, top = 0, right = 0, bottom = 0;  // source rectangle: (0, 0, width, height)
    PALETTEENTRY* palette = nullptr;  // 256 entries for D3DFMT_P8, else null; peFlags is alpha
    BOOL owns_pixels = FALSE;         // pixels were allocated by the reader and are freed with the record
    BOOL owns_palette = FALSE;
    DecodedImage* next_level = nullptr;  // next smaller stored mip level of the same face (owned)
    DecodedImage* next_face = nullptr;   // next cube face (owned)

    DecodedImage() = default;
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
    ~DecodedImage() { reset(); }

    // Frees what the record owns and both chains, and returns it to the state of a new record.
    void reset();
    // 1 + the length of the next_level chain.
    UINT level_count() const;
    // 1 + the length of the next_face chain.
    UINT face_count() const;
};

// Tries the seven readers in order; TEXERR_UNRECOGNISED_IMAGE when none accepts the bytes. Fills a non-null
// info on success. `image` must be a new (or reset) record.
HRESULT decode_image(DecodedImage* image, const void* data, UINT size, ImageInfo* info);

// The readers, in detection order. Each takes a new record and the bytes; on failure the record may hold
// partial allocations, which reset() frees (decode_image does that).
HRESULT read_bmp_file(DecodedImage* image, const void* data, UINT size);
HRESULT read_ppm(DecodedImage* image, const void* data, UINT size);
HRESULT read_dds(DecodedImage* image, const void* data, UINT size);
HRESULT read_jpeg(DecodedImage* image, const void* data, UINT size);
HRESULT read_png(DecodedImage* image, const void* data, UINT size);
HRESULT read_tga(DecodedImage* image, const void* data, UINT size);
HRESULT read_dib(DecodedImage* image, const void* data, UINT size);

// read_png that also copies the library's error message of a failed read ("read error" for data cut short).
constexpr size_t PNG_MESSAGE_SIZE = 128;
HRESULT read_png_diagnosed(DecodedImage* image, const void* data, UINT size, char* message, size_t message_size);

// The reader's name for tools ("bmp", "ppm", "dds", "jpeg", "png", "tga", "dib"); decode_image_with_reader
// reports which one accepted the bytes (null when none did).
HRESULT decode_image_with_reader(DecodedImage* image, const void* data, UINT size, ImageInfo* info,
                                 const char** reader_name);

namespace qv::texture {

// Largest width or height any reader accepts, and the largest decoded picture in bytes: a header may
// promise any size, but nothing is allocated beyond these.
constexpr size_t MAX_IMAGE_DIMENSION = 16384;
constexpr size_t MAX_IMAGE_BYTES = size_t(1) << 28;

// Whether a picture of this size may be decoded at all: each side from 1 to MAX_IMAGE_DIMENSION.
bool dimensions_ok(int64_t width, int64_t height);
// pitch x rows when that is within MAX_IMAGE_BYTES, else 0 (callers have checked dimensions_ok, so the
// product cannot overflow).
size_t image_bytes(size_t pitch, size_t rows);

// Allocates a zeroed, owned pixel buffer of `bytes` bytes for the record; null when it cannot be had.
BYTE* allocate_pixels(DecodedImage* image, size_t bytes);
// The same without zeroing, for readers that write every byte before they succeed (zeroing a large picture
// first costs as much as filling it).
BYTE* allocate_pixels_unset(DecodedImage* image, size_t bytes);
// Allocates an owned 256-entry palette, every entry 0xFF in all four bytes; null when it cannot be had.
PALETTEENTRY* allocate_palette(DecodedImage* image);

// Sets the rectangle (0, 0, width, height) every reader reports.
inline void set_picture_size(DecodedImage* image, LONG width, LONG height)
{
    image->left = 0;
    image->top = 0;
    image->right = width;
    image->bottom = height;
}

constexpr UINT PALETTE_SIZE = 256;
constexpr BYTE OPAQUE_ALPHA = 255;

}  // namespace qv::texture
