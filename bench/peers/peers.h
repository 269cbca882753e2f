// The comparison peers a user would pick instead of our library: stb_image, stb_image_resize, libpng and
// libjpeg called directly, and libsquish. In: encoded bytes or RGBA pixels; out: pixels or blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv::peers {

// Decoded rows in a buffer of the decoder's own (not zeroed first, as a user of the library would allocate it).
struct Pixels {
    std::unique_ptr<uint8_t[]> bytes;
    int width = 0;
    int height = 0;
    size_t pitch = 0;
    explicit operator bool() const { return bytes != nullptr; }
};

// stb_image from memory, asking for `channels` per pixel; empty on failure.
Pixels stb_decode(const uint8_t* file, size_t size, int channels);
// The same without keeping the pixels: stb's own allocation is freed at once (what the timing measures).
bool stb_decode_and_free(const uint8_t* file, size_t size, int channels);

// stb_image_resize with the triangle filter on its float pipeline, wrapping at the edges, no alpha weighting:
// 8-bit RGBA rows in and out.
bool stb_resize_triangle(const uint8_t* source, int source_width, int source_height, int source_pitch,
                         uint8_t* dest, int dest_width, int dest_height, int dest_pitch);

// libpng over a memory reader, colour rows as B, G, R, A (the A8R8G8B8 layout); empty on failure.
Pixels libpng_decode_bgra(const uint8_t* file, size_t size);

// libjpeg over a memory source with its default RGB output, rows repacked as B, G, R, 0 (the X8R8G8B8 layout).
Pixels libjpeg_decode_bgrx(const uint8_t* file, size_t size);

enum class DxtKind { Dxt1, Dxt5 };

// libsquish with its range fit (its fast mode): RGBA rows in, DXT blocks out.
std::vector<uint8_t> squish_compress(const uint8_t* rgba, int width, int height, DxtKind kind);
// libsquish's decoder: DXT blocks in, RGBA rows out.
std::vector<uint8_t> squish_decompress(const uint8_t* blocks, int width, int height, DxtKind kind);

}  // namespace qv::peers
