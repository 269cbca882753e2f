// Small writers for the image files the game reads: BMP (24-bit, and 32-bit with an alpha bit-field
// mask), bare bitmap, PPM, run-length TGA, DDS, and PNG and JPEG through libpng and libjpeg. Pixels in, bytes out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::assets {

// 8-bit B, G, R, A bytes per pixel, top row first, no row padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

using Bytes = std::vector<uint8_t>;

// "BM" file, 40-byte header, 24 bits per pixel, bottom-up rows (alpha dropped).
Bytes encode_bmp24(const Image& image);
// "BM" file, 108-byte header, compression 3 with the masks A8R8G8B8, 32 bits per pixel, bottom-up rows.
Bytes encode_bmp32_alpha(const Image& image);
// A bitmap information header (40 bytes) and 24-bit bottom-up rows, without the "BM" file header.
Bytes encode_bare_dib24(const Image& image);
// Binary "P6" with maximum value 255 (alpha dropped).
Bytes encode_ppm(const Image& image);
// Type 10 (run-length true colour), 32 bits per pixel with 8 alpha bits, rows stored top first;
// packets never cross the end of a row.
Bytes encode_tga_rle32(const Image& image);
// DDS with every given level stored; the levels must halve down from the first. The pixel data is DXT5
// blocks made by the texture library's encoder, or uncompressed A8R8G8B8.
Bytes encode_dds(const std::vector<Image>& levels, bool dxt5);
// PNG through libpng: 8-bit RGB, or RGBA when alpha is set. Fails only on a library error.
bool encode_png(const Image& image, bool alpha, Bytes& out, std::string& error);
// An icon file ("ICO", type 1) with one entry per PNG, of the given sizes (square, 1 to 256 pixels), in order.
Bytes encode_ico(const std::vector<Bytes>& pngs, const std::vector<int>& sizes);
// Baseline JPEG through libjpeg with the integer transform, at the given quality (1..100).
bool encode_jpeg(const Image& image, int quality, Bytes& out, std::string& error);

// The picture and its smaller levels down to 1 x 1, each the alpha-weighted 2 x 2 mean of the one above.
std::vector<Image> mip_chain(const Image& image);

}  // namespace qv::assets
