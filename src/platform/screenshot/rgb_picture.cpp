// X8R8G8B8 in memory is B, G, R, X: each pixel is read whole (rows need not be aligned) and written R, G, B.
// Nothing is rounded or filtered, so a picture saved twice gives the same bytes.
#include "screenshot/rgb_picture.h"

#include <cstddef>
#include <cstring>

namespace qv::platform {

namespace {
constexpr int RGB_BYTES = 3;
constexpr int XRGB_BYTES = 4;
}  // namespace

RgbPicture rgb_from_xrgb(const uint32_t* pixels, int width, int height, int pitch_bytes)
{
    RgbPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * height * RGB_BYTES);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(pixels);
    uint8_t* out = picture.pixels.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = base + static_cast<ptrdiff_t>(y) * pitch_bytes;
        for (int x = 0; x < width; ++x) {
            uint32_t p;
            std::memcpy(&p, row + static_cast<size_t>(x) * XRGB_BYTES, sizeof p);
            *out++ = static_cast<uint8_t>(p >> 16);
            *out++ = static_cast<uint8_t>(p >> 8);
            *out++ = static_cast<uint8_t>(p);
        }
    }
    return picture;
}

}  // namespace qv::platform
