// The benchmarks' test pictures and the files made from them, all deterministic: the same bytes on every run.
// In: a size; out: RGBA bytes (R, G, B, A per pixel, rows top first) and encoded files in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::bench {

// A picture as most libraries take it: R, G, B, A bytes per pixel, rows top first, no padding.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// A photo-like picture: layered value noise for texture, soft gradients, a few sharp-edged shapes and fine grain;
// alpha is a smooth field of its own (or 255 everywhere when opaque).
RgbaPicture make_photo_picture(int width, int height, bool opaque);

// The same pixels in the little-endian A8R8G8B8 layout (bytes B, G, R, A).
std::vector<uint8_t> to_bgra(const RgbaPicture& picture);

// Encoded files. PNG and JPEG are written by libpng and libjpeg; the simple formats by the writers here.
std::vector<uint8_t> encode_png_rgba(const RgbaPicture& picture);
std::vector<uint8_t> encode_jpeg_rgb(const RgbaPicture& picture, int quality);
std::vector<uint8_t> encode_bmp_24_bottom_up(const RgbaPicture& picture);
std::vector<uint8_t> encode_tga_32_bottom_up(const RgbaPicture& picture);
std::vector<uint8_t> encode_ppm_p6(const RgbaPicture& picture);
// One level of DXT5 blocks (made by libsquish) behind a DDS header; width and height multiples of 4.
std::vector<uint8_t> encode_dds_dxt5(const RgbaPicture& picture);

// Offset of the pixel data in a DDS file.
constexpr size_t DDS_HEADER_BYTES = 128;

}  // namespace qv::bench
