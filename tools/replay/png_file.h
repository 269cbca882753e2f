// PNG files of 8-bit RGB pictures, through libpng; also the conversion of presented X8R8G8B8 rows into RGB.
// Pictures in and out as tightly packed rows; failures come back as a message, never as a crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::replay {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * 3 bytes a row, top row first
};

// Copies X8R8G8B8 rows (as presented, pitch in bytes) into an RGB picture.
RgbImage rgb_from_xrgb(const uint32_t* pixels, int width, int height, int pitch_bytes);

bool write_png_rgb(const std::string& path, const RgbImage& image, std::string& error);
// Writes 8-bit RGBA rows (width * 4 bytes a row).
bool write_png_rgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                    std::string& error);
// Reads any PNG, converted to 8-bit RGB (alpha composed over black).
bool read_png_rgb(const std::string& path, RgbImage& image, std::string& error);

}  // namespace qv::replay
