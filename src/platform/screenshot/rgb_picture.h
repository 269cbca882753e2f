// Presented pictures as 8-bit RGB: the X8R8G8B8 rows a backend is handed (any pitch) packed into R, G, B bytes,
// the layout PNG files and image tools want. One conversion for screenshots and the replay's captures.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::platform {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * 3 bytes a row, top row first
};

// Copies X8R8G8B8 rows (pitch in bytes) into an RGB picture; the X byte is dropped.
RgbPicture rgb_from_xrgb(const uint32_t* pixels, int width, int height, int pitch_bytes);

}  // namespace qv::platform
