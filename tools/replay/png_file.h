// PNG files of 8-bit RGB pictures, through libpng.
// Pictures in and out as tightly packed rows; failures come back as a message, never as a crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screenshot/rgb_picture.h"

namespace qv::replay {

// Presented X8R8G8B8 rows become RGB pictures through the platform's one conversion.
using RgbImage = platform::RgbPicture;
using platform::rgb_from_xrgb;

bool write_png_rgb(const std::string& path, const RgbImage& image, std::string& error);
// Writes 8-bit RGBA rows (width * 4 bytes a row).
bool write_png_rgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                    std::string& error);
// Reads any PNG, converted to 8-bit RGB (alpha composed over black).
bool read_png_rgb(const std::string& path, RgbImage& image, std::string& error);

}  // namespace qv::replay
